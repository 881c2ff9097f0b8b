/*
 * Builds and shows the main frame with the raw command line, as top window.
 */
#include "ViewerApp.h"

#include "MainFrame.h"

namespace circuitcast {

bool ViewerApp::OnInit() {
  MainFrame* frame = new MainFrame(argc, argv);
  frame->Show(true);
  SetTopWindow(frame);
  return true;
}

int ViewerApp::OnExit() { return wxApp::OnExit(); }

}  // namespace circuitcast
