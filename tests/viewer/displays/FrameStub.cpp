// Stands in for the application's definition of the main frame pointer when
// the tests are built without the application library; it stays null.
#include "MyFrame.h"

namespace circuitcast {
MyFrame* mainFrame = nullptr;
}  // namespace circuitcast
