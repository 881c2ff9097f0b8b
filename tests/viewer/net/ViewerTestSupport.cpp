/*
 * Gives the viewer tests their shared machinery: a bounded way to run the toolkit's events, a
 * per-test working directory, capture of message boxes, a main frame that can be built, poked with
 * menu, timer and update-UI events and torn down, and the byte images of server replies. Every
 * reply builder ends in Message, which puts a 4-byte header (16-bit total length low byte first,
 * then type, then change mask) before the body. Status, Cars and Session make record values that
 * the reply builders copy byte for byte with memcpy. A TempWorkDir should exist before MakeFrame,
 * since the frame's files and LogLines both use the current directory.
 */
#include "ViewerTestSupport.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/statusbr.h>
#include <wx/weakref.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <sstream>

#include "MessageBuilder.h"
#include "UserMessage.h"

namespace circuitcast::testing {

// ----------------------------------------------------------------------------
// event loop
// ----------------------------------------------------------------------------

namespace {
// Waits up to waitMs for one event when a loop is active, then runs queued events and idle work;
// with no active loop only the last two steps happen.
void RunOnce(unsigned long waitMs) {
  if (wxEventLoopBase* loop = wxEventLoopBase::GetActive()) loop->DispatchTimeout(waitMs);
  wxTheApp->ProcessPendingEvents();
  wxTheApp->ProcessIdle();
}
}  // namespace

// `done` is tested before any step, so a condition that already holds returns true at once; the
// deadline is checked only between steps, so a step can run past it by its 10 ms wait plus handler
// time.
bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    RunOnce(10);
  }
  return true;
}

// Several zero-wait rounds, so events that handlers post in one round are handled in the next;
// this never blocks.
void PumpPending() {
  for (int round = 0; round < 5; ++round) RunOnce(0);
}

// ----------------------------------------------------------------------------
// files
// ----------------------------------------------------------------------------

TempWorkDir::TempWorkDir() : previous_(std::filesystem::current_path()) {
  // The process id and a counter keep names apart across parallel test processes and across
  // fixtures in one process, e.g. "circuitcast-viewer-1234-0" then "-1".
  static std::atomic<int> counter{0};
  const std::string name = "circuitcast-viewer-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
  path_ = std::filesystem::temp_directory_path() / name;
  // Clears anything left under the same name by an earlier process with the same id;
  // create_directories and current_path throw on failure.
  std::filesystem::remove_all(path_);
  std::filesystem::create_directories(path_);
  std::filesystem::current_path(path_);
}

// The error_code overloads keep the destructor from throwing; the old directory is restored first
// so the temporary one is no longer current when it is removed.
TempWorkDir::~TempWorkDir() {
  std::error_code ignored;
  std::filesystem::current_path(previous_, ignored);
  std::filesystem::remove_all(path_, ignored);
}

// Binary mode, so line endings are returned as stored; a file that cannot be opened inserts
// nothing and gives an empty string.
std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Reads the file anew on every call; a final newline adds no empty line, and a "\r" before a
// newline stays in the line.
std::vector<std::string> LogLines() {
  std::vector<std::string> lines;
  std::istringstream in(ReadFile("Circuitcast.log"));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Needs the whole line to match exactly; a line that merely contains `line` does not count.
bool LogHas(const std::string& line) {
  for (const std::string& l : LogLines())
    if (l == line) return true;
  return false;
}

MessageBoxRecorder::MessageBoxRecorder() {
  // The handler captures this recorder, so it must stay in place while set; the destructor's reset
  // keeps UserMessage from calling into a recorder that is gone.
  UserMessage::SetHandler([this](const wxString& text, const wxString& caption) { boxes.emplace_back(text, caption); });
}

MessageBoxRecorder::~MessageBoxRecorder() { UserMessage::SetHandler(nullptr); }

// ----------------------------------------------------------------------------
// frame
// ----------------------------------------------------------------------------

void TestFrame::RequestUserAttention(int) { ++attentionRequests; }

TestFrame* MakeFrame(const std::vector<std::string>& arguments, bool stopTimers) {
  // The parser keeps pointers into argv for the frame's construction only.
  std::vector<wxString> texts(arguments.begin(), arguments.end());
  std::vector<wxChar*> argv;
  // Owns the wide-character copies that argv points into; it must live until the TestFrame
  // constructor returns.
  std::vector<std::vector<wxChar>> storage;
  for (const wxString& t : texts) {
    // The + 1 copies the terminating NUL, so each entry is a C string.
    storage.emplace_back(t.wc_str(), t.wc_str() + t.length() + 1);
  }
  // Pointers are taken only after every copy is stored, so growth of `storage` cannot leave one
  // dangling.
  for (auto& s : storage) argv.push_back(s.data());
  // A null entry ends argv, while argc passed below counts only the real arguments.
  argv.push_back(nullptr);
  auto* frame = new TestFrame(static_cast<int>(texts.size()), argv.data());
  if (stopTimers) {
    frame->DataTimer()->Stop();
    // The animation timer may be absent; the data timer is assumed to exist.
    if (frame->AnimationTimer()) frame->AnimationTimer()->Stop();
  }
  return frame;
}

void DestroyFrame(MainFrame* frame) {
  if (!frame) return;
  // Destroy defers the deletion to idle time; the weak reference turns null once the window is
  // actually deleted, which ends the pump, or it gives up quietly after 5 s.
  const wxWeakRef<wxWindow> alive(frame);
  frame->Destroy();
  PumpUntil([&] { return !alive; }, std::chrono::milliseconds(5000));
}

void SendCommand(MainFrame* frame, int id) {
  // Sent as a menu selection through the frame's own handlers, with the frame as event object.
  wxCommandEvent event(wxEVT_COMMAND_MENU_SELECTED, id);
  event.SetEventObject(frame);
  frame->ProcessWindowEvent(event);
}

void FireTimer(MainFrame* frame, int id) {
  // Any id other than ID_DATA_TIMER picks the animation timer; ASSERT_NE in a void function
  // returns early when it is missing.
  wxTimer* timer = id == ID_DATA_TIMER ? frame->DataTimer() : frame->AnimationTimer();
  ASSERT_NE(timer, nullptr);
  wxTimerEvent event(*timer);
  frame->ProcessWindowEvent(event);
}

wxString StatusAfterTick(MainFrame* frame) {
  // The status text is set on every tick of either timer.
  FireTimer(frame, ID_DATA_TIMER);
  // Field 1 is the second field of the status bar.
  return frame->GetStatusBar()->GetStatusText(1);
}

std::pair<bool, bool> UpdateUi(MainFrame* frame, int id) {
  wxUpdateUIEvent event(id);
  event.SetEventObject(frame);
  frame->ProcessWindowEvent(event);
  // A handler that never calls Enable counts as enabled and one that never calls Check as
  // unchecked; one that calls only Check(true) gives (true, true).
  return {!event.GetSetEnabled() || event.GetEnabled(), event.GetSetChecked() && event.GetChecked()};
}

// ----------------------------------------------------------------------------
// wire bytes
// ----------------------------------------------------------------------------

std::vector<std::uint8_t> Message(std::uint8_t type, std::uint8_t changeMask, const std::vector<std::uint8_t>& body) {
  // The length counts the 4 header bytes too: a 4-byte body gives 8, written as 08 00.
  const std::size_t length = body.size() + 4;
  std::vector<std::uint8_t> bytes(length);
  bytes[0] = static_cast<std::uint8_t>(length);
  bytes[1] = static_cast<std::uint8_t>(length >> 8);
  bytes[2] = type;
  bytes[3] = changeMask;
  std::copy(body.begin(), body.end(), bytes.begin() + 4);
  return bytes;
}

std::vector<std::uint8_t> HandshakeReply(std::uint16_t version, std::uint8_t result) {
  // Body is the version low byte first, the result byte, then a zero; Downstream::Handshake reads
  // the result at body index 2.
  return Message(kHandshakeInfo, 0,
                 {static_cast<std::uint8_t>(version), static_cast<std::uint8_t>(version >> 8), result, 0});
}

std::vector<std::uint8_t> SessionInfoReply(const SessionInfoRecord& info, std::uint8_t changeMask) {
  MessageBuilder::Buffer buffer;
  // Built by the product's own MessageBuilder; only the first n bytes of its buffer form the
  // message.
  const std::size_t n = MessageBuilder::SessionInfoReply(changeMask, info, buffer);
  return {buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n)};
}

std::vector<std::uint8_t> UpdateDataReply(const SessionStatusRecord& status,
                                          const std::vector<VehicleUpdateRecord>& records, std::uint8_t changeMask) {
  // Records go in as their raw in-memory bytes, status first; the second copy is skipped when
  // there are no records.
  std::vector<std::uint8_t> body(sizeof status + records.size() * sizeof(VehicleUpdateRecord));
  std::memcpy(body.data(), &status, sizeof status);
  if (!records.empty()) std::memcpy(body.data() + sizeof status, records.data(), records.size() * sizeof records[0]);
  return Message(kUpdateData, changeMask, body);
}

std::vector<std::uint8_t> VehicleInfoReply(std::size_t count, std::uint8_t changeMask) {
  std::vector<VehicleInfoRecord> records(count);
  for (std::size_t i = 0; i < count; ++i) {
    records[i].slot = static_cast<std::uint8_t>(i);
    // snprintf cuts the name to the field's size and always ends it with NUL; count 3 gives
    // "Driver 0" to "Driver 2" in slots 0 to 2.
    std::snprintf(records[i].driverName, sizeof records[i].driverName, "Driver %zu", i);
  }
  std::vector<std::uint8_t> body(count * sizeof(VehicleInfoRecord));
  if (count) std::memcpy(body.data(), records.data(), body.size());
  return Message(kVehicleInfo, changeMask, body);
}

SessionStatusRecord Status(float time, std::uint8_t count, std::uint8_t valid) {
  // Value-initialised, so every field not set below is zero.
  SessionStatusRecord status{};
  status.valid = valid;
  status.currentTime = time;
  status.vehicleCount = count;
  status.bestLapTime = -1.0f;
  return status;
}

std::vector<VehicleUpdateRecord> Cars(std::size_t count) {
  // Cars(3) gives slots 0, 1, 2, places 1, 2, 3, x 0, 10, 20 and lap distances 0, 100, 200.
  std::vector<VehicleUpdateRecord> cars(count);
  for (std::size_t i = 0; i < count; ++i) {
    cars[i].slot = static_cast<std::uint8_t>(i);
    cars[i].place = static_cast<std::uint8_t>(i + 1);
    cars[i].posX = 10.0f * static_cast<float>(i);
    cars[i].lapDistance = 100.0f * static_cast<float>(i);
  }
  return cars;
}

SessionInfoRecord Session(const char* track, float lapLength) {
  SessionInfoRecord info{};
  // The track name is cut to the field's size; the session number is always 7.
  std::snprintf(info.trackName, sizeof info.trackName, "%s", track);
  info.sessionNumber = 7;
  info.lapDistance = lapLength;
  return info;
}

}  // namespace circuitcast::testing
