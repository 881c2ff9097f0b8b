// Entry point of the Circuitcast viewer program.
#include "MyApp.h"

wxIMPLEMENT_APP(circuitcast::MyApp);
