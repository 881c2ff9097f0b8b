// The session model: the outline's name following the history's track, and
// the followed car going with the data it belongs to.
#include "ViewerSession.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace circuitcast {
namespace {

void SetTrack(TimingHistory& history, const std::string& name) {
  std::memset(history.sessionInfo.trackName, 0, sizeof history.sessionInfo.trackName);
  std::memcpy(history.sessionInfo.trackName, name.data(),
              std::min(name.size(), sizeof history.sessionInfo.trackName));
}

TEST(ViewerSessionTest, OutlineIsRenamedAndAskedForOnlyWhenTheTrackChanges) {
  ViewerSession session;
  EXPECT_FALSE(session.AdoptTrackName()) << "no history, nothing to follow";

  TimingHistory& history = session.StartHistory();
  SetTrack(history, "Monza");
  EXPECT_TRUE(session.AdoptTrackName());
  EXPECT_EQ(session.Strip().name, "Monza");
  EXPECT_FALSE(session.Strip().IsReady());

  session.Strip().SetReady(true);
  EXPECT_FALSE(session.AdoptTrackName()) << "same name";
  EXPECT_TRUE(session.Strip().IsReady());

  SetTrack(history, "Spa");
  EXPECT_TRUE(session.AdoptTrackName());
  EXPECT_EQ(session.Strip().name, "Spa");
  EXPECT_FALSE(session.Strip().IsReady());

  // A name filling its whole field has no NUL: it is read to the field's end.
  SetTrack(history, std::string(64, 'T'));
  EXPECT_TRUE(session.AdoptTrackName());
  EXPECT_EQ(session.Strip().name, std::string(64, 'T'));
}

TEST(ViewerSessionTest, FollowedCarGoesWithItsData) {
  ViewerSession session;
  session.StartHistory();
  session.FollowCar(7);
  EXPECT_EQ(session.FollowedCar(), 7);
  session.StartHistory();
  EXPECT_EQ(session.FollowedCar(), -1) << "a new connection's history";
  session.FollowCar(3);
  session.DropHistory();
  EXPECT_EQ(session.FollowedCar(), -1);
  EXPECT_EQ(session.History(), nullptr);
  EXPECT_EQ(session.Connection(), ConnectionState::kDisconnected);
}

}  // namespace
}  // namespace circuitcast
