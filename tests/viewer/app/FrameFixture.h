#pragma once
// Each frame test starts in a fresh working directory (the frame reads and
// writes "Circuitcast.ini" and "Circuitcast.log" there), with message boxes
// recorded and the system's display counter.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "DisplayCounter.h"
#include "MainFrame.h"
#include "ViewerTestSupport.h"

namespace circuitcast::testing {

class FrameFixture : public ::testing::Test {
 protected:
  ~FrameFixture() override {
    DestroyFrame(frame);
    DisplayCounter::SetSource(nullptr, 0);
  }

  void WriteConfig(const std::string& text) { std::ofstream("Circuitcast.ini", std::ios::binary) << text; }
  std::string Config() { return ReadFile("Circuitcast.ini"); }
  /// Destroys the frame (saving the configuration) and forgets it.
  void CloseFrame() {
    DestroyFrame(frame);
    frame = nullptr;
  }

  TempWorkDir dir;
  MessageBoxRecorder boxes;
  TestFrame* frame = nullptr;
};

}  // namespace circuitcast::testing
