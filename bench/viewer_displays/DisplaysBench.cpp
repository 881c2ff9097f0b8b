// Cost of one frame of the displays, drawn into a memory bitmap, beside the
// cost of only clearing that bitmap. The track map and the scanner are drawn
// about 30 times a second (a 33 ms budget); the standings once per reply.
// Run under an X server: xvfb-run -a ./viewer_displays_bench
#include <benchmark/benchmark.h>
#include <wx/app.h>
#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/init.h>
#include <wx/log.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include <wx/frame.h>

#include "DisplayClock.h"
#include "ScannerCanvas.h"
#include "StandingsModel.h"
#include "StandingsWindow.h"
#include "TimingHistory.h"
#include "TrackMapCanvas.h"
#include "ViewerSession.h"

namespace circuitcast {
namespace {

constexpr int kCars = 60;
constexpr int kMapWidth = 1280;
constexpr int kMapHeight = 800;

/// An oval of 500 stations, each a pair of edge points: 1,000 points per
/// segment, segment 0 the wide edges and segment 1 the road.
void BuildOval(TrackStrip& strip) {
  strip.SetSegmentCount(2);
  const double halfWidths[2] = {12.0, 6.0};
  for (int s = 0; s < 2; ++s) {
    StripSegment& segment = strip.segments[s];
    segment.Resize(1000);
    for (int k = 0; k < 500; ++k) {
      const double a = 2.0 * M_PI * (k % 499) / 499.0;  // the last station repeats the first
      const double cx = 600.0 * std::cos(a);
      const double cz = 300.0 * std::sin(a);
      const double nx = std::cos(a) / 600.0;
      const double nz = std::sin(a) / 300.0;
      const double n = std::hypot(nx, nz);
      segment.points[2 * k] = {static_cast<float>(cx + halfWidths[s] * nx / n),
                               static_cast<float>(cz + halfWidths[s] * nz / n)};
      segment.points[2 * k + 1] = {static_cast<float>(cx - halfWidths[s] * nx / n),
                                   static_cast<float>(cz - halfWidths[s] * nz / n)};
    }
  }
  strip.ComputeBounds();
  strip.SetReady(true);
}

/// A race of 60 cars spread round the oval, places in the place table.
void BuildRace(TimingHistory& history) {
  history.Grow(kCars);
  std::strcpy(history.sessionInfo.trackName, "Benchmark Oval");
  history.sessionInfo.sessionNumber = 7;
  history.sessionInfo.maxLaps = 30;
  history.sessionInfo.lapDistance = 2900.0f;
  history.sessionStatus.valid = 1;
  history.sessionStatus.currentTime = 1000.0f;
  history.sessionStatus.vehicleCount = kCars;
  history.sessionStatus.bestLapTime = 83.456f;
  history.sessionStatus.bestLapSlot = 0;
  for (int j = 0; j < kCars; ++j) {
    VehicleInfoRecord& info = history.vehicleInfo[j];
    info.slot = static_cast<std::uint8_t>(j);
    std::snprintf(info.driverName, sizeof info.driverName, "Driver Number %d", j);
    VehicleUpdateRecord& car = history.vehicleUpdates[j];
    car = VehicleUpdateRecord{};
    car.slot = static_cast<std::uint8_t>(j);
    car.place = static_cast<std::uint8_t>(kCars - j);
    car.flags = VehicleFlags::Make(static_cast<std::uint8_t>(j % 3), 0, j % 10 == 0, j % 2 == 0);
    const double a = 2.0 * M_PI * j / kCars;
    car.posX = static_cast<float>(600.0 * std::cos(a));
    car.posZ = static_cast<float>(300.0 * std::sin(a));
    car.heading = static_cast<float>(a);
    car.lapDistance = static_cast<float>(2900.0 * j / kCars);
    car.laps = static_cast<std::int16_t>(12 - j / 20);
    car.timeBehindLeader = 1.5f * (kCars - 1 - j);
    car.bestLapTime = 83.456f + 0.1f * j;
    car.lastLapTime = 84.0f + 0.1f * j;
    car.sector1 = 30.0f;
    car.sector2 = 60.0f;
  }
  history.IndexPlaces();
}

struct Scene {
  Scene() {
    frame = new wxFrame(nullptr, wxID_ANY, "viewer_displays_bench", wxDefaultPosition, wxSize(1400, 1000));
    BuildRace(session.StartHistory());
    clock.Set(997.0);
    BuildOval(session.Strip());
    map = new TrackMapCanvas(frame, session, clock);
    map->SetClientSize(kMapWidth, kMapHeight);
    scanner = new ScannerCanvas(frame, session, clock);
    scanner->SetClientSize(kMapWidth, 150);
    standings = new StandingsWindow(frame, session, wxID_ANY, wxDefaultPosition, wxSize(600, 900), wxTAB_TRAVERSAL,
                                    "panel");
  }

  ViewerSession session;
  DisplayClock clock;
  wxFrame* frame;
  TrackMapCanvas* map;
  ScannerCanvas* scanner;
  StandingsWindow* standings;
};

Scene& TheScene() {
  static Scene scene;
  return scene;
}

void BM_ClearBaseline(benchmark::State& state) {
  wxBitmap bitmap(kMapWidth, kMapHeight, 24);
  wxMemoryDC dc(bitmap);
  for (auto _ : state) {
    dc.SetBackground(wxBrush(*wxLIGHT_GREY, wxBRUSHSTYLE_SOLID));
    dc.Clear();
  }
}
BENCHMARK(BM_ClearBaseline)->Unit(benchmark::kMillisecond);

void BM_TrackMapFrame(benchmark::State& state) {
  Scene& scene = TheScene();
  scene.map->SetShowVehicleNumber(state.range(0) != 0);
  wxBitmap bitmap(kMapWidth, kMapHeight, 24);
  wxMemoryDC dc(bitmap);
  for (auto _ : state) scene.map->OnDraw(dc);
  state.SetLabel(scene.map->ShowVehicleNumber() ? "numbers" : "outlines");
}
BENCHMARK(BM_TrackMapFrame)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// Following a car: the view moves every frame (a car at 80 m/s, 30 frames a
// second), so the cached road is copied from a larger layer and drawn again
// whenever the view would leave it; that redraw is in the mean.
void BM_TrackMapFollowing(benchmark::State& state) {
  Scene& scene = TheScene();
  scene.map->SetShowVehicleNumber(true);
  VehicleUpdateRecord& car = scene.session.History()->vehicleUpdates[0];
  const VehicleUpdateRecord kept = car;
  scene.session.FollowCar(car.slot);
  wxBitmap bitmap(kMapWidth, kMapHeight, 24);
  wxMemoryDC dc(bitmap);
  double angle = 0.0;
  for (auto _ : state) {
    angle += 80.0 / 30.0 / 450.0;  // about 450 m of radius on the oval
    car.posX = static_cast<float>(600.0 * std::cos(angle));
    car.posZ = static_cast<float>(300.0 * std::sin(angle));
    scene.map->OnDraw(dc);
  }
  scene.session.FollowCar(-1);
  car = kept;
}
BENCHMARK(BM_TrackMapFollowing)->Unit(benchmark::kMillisecond);

// One whole frame of the two animated displays, the figure held against 10 %
// of the 33 ms budget.
void BM_MapAndScannerFrame(benchmark::State& state) {
  Scene& scene = TheScene();
  scene.map->SetShowVehicleNumber(state.range(0) != 0);
  wxBitmap mapBitmap(kMapWidth, kMapHeight, 24);
  wxBitmap scannerBitmap(kMapWidth, 150, 24);
  wxMemoryDC mapDc(mapBitmap);
  wxMemoryDC scannerDc(scannerBitmap);
  for (auto _ : state) {
    scene.map->OnDraw(mapDc);
    scene.scanner->OnDraw(scannerDc);
  }
  state.SetLabel(scene.map->ShowVehicleNumber() ? "numbers" : "outlines");
}
BENCHMARK(BM_MapAndScannerFrame)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_ScannerFrame(benchmark::State& state) {
  Scene& scene = TheScene();
  wxBitmap bitmap(kMapWidth, 150, 24);
  wxMemoryDC dc(bitmap);
  for (auto _ : state) scene.scanner->OnDraw(dc);
}
BENCHMARK(BM_ScannerFrame)->Unit(benchmark::kMillisecond);

// The whole rebuild (texts, then the list control), beside building the texts
// alone: what the toolkit-free model costs of it.
void BM_StandingsRebuild60(benchmark::State& state) {
  Scene& scene = TheScene();
  for (auto _ : state) scene.standings->UpdateTimings(*scene.session.History(), scene.clock.Seconds());
}
BENCHMARK(BM_StandingsRebuild60)->Unit(benchmark::kMillisecond);

void BM_StandingsModel60(benchmark::State& state) {
  Scene& scene = TheScene();
  for (auto _ : state) {
    StandingsModel model = StandingsModel::Build(*scene.session.History(), scene.clock.Seconds());
    benchmark::DoNotOptimize(model);
  }
}
BENCHMARK(BM_StandingsModel60)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace circuitcast

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  wxApp::SetInstance(new wxApp());
  if (!wxEntryStart(argc, argv)) {
    std::fprintf(stderr, "cannot start the toolkit: is DISPLAY set (run under xvfb-run)?\n");
    return 1;
  }
  delete wxLog::SetActiveTarget(new wxLogStderr());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  wxEntryCleanup();
  return 0;
}
