#include "../ProgramFolder.h"

namespace circuitcast {

// A relative name: the current directory, which a service unit sets.
std::string ProgramFolder::Beside(const std::string& name) { return name; }

}  // namespace circuitcast
