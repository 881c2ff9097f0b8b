#pragma once
// A plain top-level window that parents the canvases of tests that need no
// main frame. Created on first use, lives until the process ends.
#include <wx/frame.h>

namespace circuitcast::testing {

inline wxFrame* TestHost() {
  static wxFrame* host = new wxFrame(nullptr, wxID_ANY, "display tests", wxDefaultPosition, wxSize(1200, 700));
  return host;
}

}  // namespace circuitcast::testing
