#pragma once
// Feeds the viewer's session model from a recording file instead of a results
// server: the history, its analytics and the outline end up as a live viewer
// had them when a given sample was the newest it had received, so every
// display draws a replay by its live rules. Moving forward feeds the samples
// in between one by one (the analytics see every sample, as live); moving back
// starts the history again and feeds the recording from its start. Which
// session time to show, and when, is the caller's (the replay's pace).
//
// Owned by the main frame while a recording is open; user-interface thread
// only, like the session it fills. No toolkit.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "RecordingReader.h"

namespace circuitcast {

class TimingHistory;
class ViewerSession;

class RecordingFeed {
 public:
  /// Forward moves up to this many session seconds step back through the
  /// samples one seek at a time; longer ones read the recording through.
  static constexpr double kStepSeconds = 30.0;

  /// What one move did.
  struct Moved {
    std::size_t samples = 0;        // fed to the history
    bool restarted = false;         // the history was started again (a new session to downstream viewers)
    bool identitiesChanged = false; // the car identities differ from the last ones fed
  };

  /// Opens `path`; null with the reader's "<path>: <what is wrong>" in `error`.
  static std::unique_ptr<RecordingFeed> Open(const std::string& path, std::string& error);

  const RecordingReader::Summary& Info() const { return reader_->Info(); }
  const std::string& Path() const { return reader_->Path(); }
  /// Session times of the first and last samples (equal for one sample).
  double FirstTime() const;
  double LastTime() const;
  /// Session time of the newest sample fed; negative before the first move.
  double Position() const { return position_; }

  /// Makes `session` hold every sample at or before `time` (clamped to the
  /// recording), the newest being the one at or before it. False with the
  /// reason in `error` when the file turns out damaged; what was fed stays.
  bool MoveTo(double time, ViewerSession& session, Moved& moved, std::string& error);

  /// Gives the session's outline the recording's track name and, when it had
  /// another, the stored outline. False with the reason in `error` for a
  /// damaged outline; a recording without one leaves the outline not ready.
  bool LoadTrack(ViewerSession& session, std::string& error);

 private:
  explicit RecordingFeed(std::unique_ptr<RecordingReader> reader) : reader_(std::move(reader)) {}
  /// Stores one sample as the results client stores an UpdateData and the
  /// identities then in effect as a VehicleInfo, and lets the analytics see it.
  void Feed(const RecordedSample& sample, std::span<const VehicleInfoRecord> identities, ViewerSession& session,
            Moved& moved);

  std::unique_ptr<RecordingReader> reader_;
  TimingHistory* history_ = nullptr;  // the history this feed started; another one means start again
  std::uint64_t generation_ = 0;      // its generation in the session
  double position_ = -1.0;
  std::vector<VehicleInfoRecord> identities_;  // the last ones fed
};

}  // namespace circuitcast
