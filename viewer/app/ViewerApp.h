#pragma once
// The application object of the viewer: creates and shows the main frame. The
// frame reads the command line itself, so the toolkit's own command-line
// handling (wxApp::OnInit) is deliberately not run. User-interface thread only.
#include <wx/app.h>

namespace circuitcast {

class ViewerApp : public wxApp {
 public:
  /// Creates the main frame (owned by the toolkit as top window), shows it and
  /// returns true; start-up failures are reported and start-up goes on.
  bool OnInit() override;
  int OnExit() override;
};

}  // namespace circuitcast
