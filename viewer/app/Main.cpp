// Entry point of the Circuitcast viewer program.
#include "ViewerApp.h"

wxIMPLEMENT_APP(circuitcast::ViewerApp);
