#include "ViewerSession.h"

#include <cstring>
#include <string>

namespace circuitcast {

TimingHistory& ViewerSession::StartHistory() {
  DropHistory();
  history_ = std::make_unique<TimingHistory>();
  ++generation_;
  return *history_;
}

void ViewerSession::DropHistory() {
  // The followed slot and the laps belong to the data that goes.
  followedCar_ = -1;
  highlightedCar_ = -1;
  analytics_.Reset();
  history_.reset();
  ++generation_;
}

void ViewerSession::ObserveNewestSample() {
  if (history_) analytics_.Observe(*history_);
}

bool ViewerSession::AdoptTrackName() {
  if (!history_) return false;
  // The name field need not end in a NUL.
  const char* field = history_->sessionInfo.trackName;
  const std::string name(field, strnlen(field, sizeof history_->sessionInfo.trackName));
  if (strip_.HasName() && strip_.name == name) return false;
  strip_.SetName(name.c_str());
  strip_.SetReady(false);
  return true;
}

}  // namespace circuitcast
