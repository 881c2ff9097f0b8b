// Test entry point for the display tests: starts the real toolkit (an X server
// is needed, e.g. xvfb-run) around the Google Test run. Listing the tests needs
// no display, so discovery at build time works without one.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/log.h>

#include <cstdio>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();

  wxApp::SetInstance(new wxApp());
  if (!wxEntryStart(argc, argv)) {
    std::fprintf(stderr, "cannot start the toolkit: is DISPLAY set (run under xvfb-run)?\n");
    return 1;
  }
  // Log messages would otherwise open modal boxes that nobody closes.
  delete wxLog::SetActiveTarget(new wxLogStderr());
  wxInitAllImageHandlers();
  const int result = RUN_ALL_TESTS();
  wxEntryCleanup();
  return result;
}
