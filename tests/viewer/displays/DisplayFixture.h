#pragma once
// The displays are built with what they draw: each test gives them a session
// model with a fresh timing history built from a few cars, and a display clock.
#include <gtest/gtest.h>

#include "DisplayClock.h"
#include "HistoryBuilder.h"
#include "ViewerSession.h"

namespace circuitcast::testing {

/// A session with a fresh history and a running display clock.
class SessionFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    history = &session.StartHistory();
    clock.Set(97.0);
  }

  ViewerSession session;
  DisplayClock clock;
  TimingHistory* history = nullptr;
};

}  // namespace circuitcast::testing
