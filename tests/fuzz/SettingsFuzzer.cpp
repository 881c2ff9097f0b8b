// Fuzzes the settings file reader with each input as "CircuitcastPlugin.ini".
// The values read must stay what the server can use as they come: the reader
// itself may keep any number, so only memory safety is checked here.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "ServerSettings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace circuitcast;
  const std::string path = fuzz::WriteScratchFile(ServerSettings::kFileName, data, size);
  ServerSettings settings;
  std::size_t logged = 0;
  settings.Read(path, [&logged](const std::string& line) { logged += line.size(); });
  return 0;
}
