#pragma once
// Helpers shared by the viewer's connection and application tests: a bounded
// drive of the toolkit's event loop, a fresh working directory per test (the
// viewer writes "Circuitcast.ini" and "Circuitcast.log" there), a recorder for
// message boxes, a main frame made for tests and wire bytes of crafted replies.
#include <wx/string.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "MainFrame.h"
#include "TimingData.h"

namespace circuitcast::testing {

/// Runs the toolkit's events in steps of at most 10 ms until `done` holds or
/// `timeout` has passed; returns whether `done` held.
bool PumpUntil(const std::function<bool()>& done,
               std::chrono::milliseconds timeout = std::chrono::milliseconds(10000));
/// Runs the events that are ready now, including queued ones and idle work.
void PumpPending();

/// A fresh empty directory, the current one while the object lives.
class TempWorkDir {
 public:
  TempWorkDir();
  ~TempWorkDir();
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path previous_;
  std::filesystem::path path_;
};

/// Records the texts of message boxes instead of showing them.
class MessageBoxRecorder {
 public:
  MessageBoxRecorder();
  ~MessageBoxRecorder();
  /// (text, caption) of every box, in order.
  std::vector<std::pair<wxString, wxString>> boxes;
};

std::string ReadFile(const std::filesystem::path& path);
/// The lines of "Circuitcast.log" in the current directory.
std::vector<std::string> LogLines();
bool LogHas(const std::string& line);

/// The main frame with the hooks tests need: it counts the requests for the
/// user's attention instead of flashing the window.
class TestFrame : public MainFrame {
 public:
  using MainFrame::MainFrame;
  void RequestUserAttention(int flags) override;
  int attentionRequests = 0;
};

/// Builds a frame from the given arguments (the program name first) in the
/// current directory. Timers are stopped so that only the test asks for data.
TestFrame* MakeFrame(const std::vector<std::string>& arguments = {"Circuitcast"}, bool stopTimers = true);
/// Closes the frame the way the toolkit does and runs events until it is gone.
void DestroyFrame(MainFrame* frame);
/// Sends the frame a menu command, as a click would.
void SendCommand(MainFrame* frame, int id);
/// Delivers one tick of the frame's timer with identifier `id`.
void FireTimer(MainFrame* frame, int id);
/// Text of status field 1 after one data timer tick.
wxString StatusAfterTick(MainFrame* frame);
/// Runs the update-UI handler of `id`; (enabled, checked).
std::pair<bool, bool> UpdateUi(MainFrame* frame, int id);

// Wire bytes of replies.
std::vector<std::uint8_t> Message(std::uint8_t type, std::uint8_t changeMask, const std::vector<std::uint8_t>& body);
std::vector<std::uint8_t> HandshakeReply(std::uint16_t version, std::uint8_t result);
std::vector<std::uint8_t> SessionInfoReply(const SessionInfoRecord& info, std::uint8_t changeMask = 0);
std::vector<std::uint8_t> UpdateDataReply(const SessionStatusRecord& status,
                                          const std::vector<VehicleUpdateRecord>& records,
                                          std::uint8_t changeMask = 0);
std::vector<std::uint8_t> VehicleInfoReply(std::size_t count, std::uint8_t changeMask = 0);

/// A valid status block for `count` cars at `time` seconds.
SessionStatusRecord Status(float time, std::uint8_t count, std::uint8_t valid = 1);
/// `count` cars in places 1..count, car i at x = 10 i.
std::vector<VehicleUpdateRecord> Cars(std::size_t count);
SessionInfoRecord Session(const char* track, float lapLength = 4000.0f);

}  // namespace circuitcast::testing
