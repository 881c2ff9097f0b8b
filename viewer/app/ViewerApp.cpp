#include "MyApp.h"

#include "MyFrame.h"

namespace circuitcast {

bool MyApp::OnInit() {
  MyFrame* frame = new MyFrame(argc, argv);
  frame->Show(true);
  SetTopWindow(frame);
  return true;
}

int MyApp::OnExit() { return wxApp::OnExit(); }

}  // namespace circuitcast
