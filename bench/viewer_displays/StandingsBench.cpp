// Cost of one standings update after a reply with 60 cars whose gaps, laps and
// places change, painted at once, beside filling a plain report list with the
// same 60 rows once (the cheapest full rebuild the toolkit offers). Linked into
// viewer_displays_bench, which starts the toolkit; run under an X server.
#include <benchmark/benchmark.h>
#include <wx/frame.h>
#include <wx/listctrl.h>

#include <cstdio>
#include <cstring>

#include "StandingsModel.h"
#include "StandingsWindow.h"
#include "TimingHistory.h"
#include "ViewerSession.h"

namespace circuitcast {
namespace {

constexpr int kStandingsCars = 60;

struct StandingsScene {
  StandingsScene() {
    frame = new wxFrame(nullptr, wxID_ANY, "standings_bench", wxDefaultPosition, wxSize(1000, 1200));
    TimingHistory& history = session.StartHistory();
    history.Grow(kStandingsCars);
    std::strcpy(history.sessionInfo.trackName, "Benchmark Oval");
    history.sessionInfo.sessionNumber = 7;
    history.sessionInfo.lapDistance = 2900.0f;
    history.sessionStatus.valid = 1;
    history.sessionStatus.vehicleCount = kStandingsCars;
    for (int j = 0; j < kStandingsCars; ++j) {
      VehicleInfoRecord& info = history.vehicleInfo[j];
      info.slot = static_cast<std::uint8_t>(j);
      std::snprintf(info.driverName, sizeof info.driverName, "Driver Number %d", j);
    }
    standings = new StandingsWindow(frame, session, wxID_ANY, wxDefaultPosition, wxSize(900, 1100), wxTAB_TRAVERSAL,
                                    "panel");
    frame->Show();
  }

  /// The next reply: every car a little further on, two cars swapping places.
  void NextSample() {
    TimingHistory& history = *session.History();
    ++tick;
    history.sessionStatus.currentTime = 1000.0f + static_cast<float>(tick);
    for (int j = 0; j < kStandingsCars; ++j) {
      VehicleUpdateRecord& car = history.vehicleUpdates[j];
      car.slot = static_cast<std::uint8_t>(j);
      car.place = static_cast<std::uint8_t>(j + 1);
      car.laps = static_cast<std::int16_t>(10 + tick / 90);
      car.lapDistance = static_cast<float>((tick * 32 + 2900 - j * 40) % 2900);
      car.timeBehindLeader = 1.5f * static_cast<float>(j) + 0.001f * static_cast<float>(tick % 7);
      car.lastLapTime = 84.0f + 0.01f * static_cast<float>((j + tick / 90) % 50);
      car.bestLapTime = 83.5f + 0.01f * static_cast<float>(j);
      car.sector1 = 30.0f;
      car.sector2 = 60.0f;
      car.flags = VehicleFlags::Make(static_cast<std::uint8_t>((tick / 30) % 3), 0, false, false);
    }
    const int a = tick % kStandingsCars, b = (tick + 1) % kStandingsCars;
    std::swap(history.vehicleUpdates[a].place, history.vehicleUpdates[b].place);
    history.AppendSample();
  }

  ViewerSession session;
  wxFrame* frame = nullptr;
  StandingsWindow* standings = nullptr;
  int tick = 0;
};

StandingsScene& TheStandingsScene() {
  static StandingsScene scene;
  return scene;
}

// What a reply costs the viewer: the analytics take the sample, the model is
// built, the changed rows are repainted (Update paints now, not later).
void BM_StandingsUpdate60(benchmark::State& state) {
  StandingsScene& scene = TheStandingsScene();
  for (auto _ : state) {
    state.PauseTiming();
    scene.NextSample();
    state.ResumeTiming();
    scene.session.ObserveNewestSample();
    scene.standings->UpdateTimings(*scene.session.History(), 1000.0 + scene.tick);
    scene.standings->List().Update();
  }
}
BENCHMARK(BM_StandingsUpdate60)->Unit(benchmark::kMillisecond);

// Baseline: the same 60 rows of 11 cells put once into a plain report list.
void BM_StandingsFillListOnce60(benchmark::State& state) {
  StandingsScene& scene = TheStandingsScene();
  scene.NextSample();
  const StandingsModel model = StandingsModel::Build(*scene.session.History(), 1000.0 + scene.tick);
  auto* list = new wxListCtrl(scene.frame, wxID_ANY, wxPoint(0, 0), wxSize(900, 1100), wxLC_REPORT);
  for (std::size_t column = 0; column < StandingsModel::kColumnCount; ++column)
    list->InsertColumn(static_cast<long>(column), StandingsModel::Headings(model.mode)[column]);
  for (auto _ : state) {
    list->DeleteAllItems();
    for (const StandingsModel::Row& row : model.rows) {
      const StandingsModel::CellTexts cells = row.Cells(model.mode);
      const long item = list->InsertItem(list->GetItemCount(), wxString::FromUTF8(cells[0]));
      for (std::size_t column = 1; column < cells.size(); ++column)
        list->SetItem(item, static_cast<long>(column), wxString::FromUTF8(cells[column]));
    }
    list->Update();
  }
  list->Destroy();
}
BENCHMARK(BM_StandingsFillListOnce60)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace circuitcast
