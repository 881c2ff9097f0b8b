// Test entry point of the viewer's connection and application tests: starts the
// real toolkit (an X server is needed, e.g. xvfb-run) with an active event loop
// that the tests drive in bounded steps. Listing the tests needs no display.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/init.h>
#include <wx/log.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

class TestApp : public wxApp {
 public:
  // The test binary's arguments are Google Test's, not the viewer's.
  bool OnInit() override { return true; }
};

// A failed toolkit assertion would open a dialog that nobody can close under
// a virtual X server; it fails the running test instead.
void FailOnAssert(const wxString& file, int line, const wxString& func, const wxString& cond,
                  const wxString& msg) {
  ADD_FAILURE() << "wx assertion " << cond.utf8_str().data() << " in " << func.utf8_str().data() << " at "
                << file.utf8_str().data() << ":" << line << ": " << msg.utf8_str().data();
}

}  // namespace

int main(int argc, char** argv) {
  // Kept for a restart: Google Test takes its own flags out of argv.
  std::vector<char*> original(argv, argv + argc);
  original.push_back(nullptr);

  ::testing::InitGoogleTest(&argc, argv);
  if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();

  wxApp::SetInstance(new TestApp());
  if (!wxEntryStart(argc, argv)) {
    // A virtual X server shared by parallel test programs resets when its last
    // client leaves and refuses connections meanwhile. The toolkit cannot be
    // started twice in one process, so the program starts afresh, a bounded
    // number of times.
    const char* triesText = std::getenv("CIRCUITCAST_TEST_DISPLAY_TRIES");
    const int tries = triesText ? std::atoi(triesText) : 0;
    if (tries < 25) {
      setenv("CIRCUITCAST_TEST_DISPLAY_TRIES", std::to_string(tries + 1).c_str(), 1);
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      execv("/proc/self/exe", original.data());
    }
    std::fprintf(stderr, "cannot start the toolkit: is DISPLAY set (run under xvfb-run)?\n");
    return 1;
  }
  wxTheApp->CallOnInit();
  wxSetAssertHandler(FailOnAssert);
  // Toolkit errors go to the test output, never to a modal log window.
  delete wxLog::SetActiveTarget(new wxLogStderr);
  int result = 1;
  {
    wxGUIEventLoop loop;
    wxEventLoopActivator activate(&loop);
    result = RUN_ALL_TESTS();
  }
  wxTheApp->OnExit();
  wxEntryCleanup();
  return result;
}
