#include "ToolOptions.h"

#include <iostream>

#include "HostPort.h"

namespace circuitcast {

int ToolOptions::Parse(CLI::App& app, int argc, char** argv, int usageError) {
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::cout << app.help();
    return 0;
  } catch (const CLI::ParseError& e) {
    std::cerr << app.get_name() << ": " << e.what() << "\nRun with --help for the options.\n";
    return usageError;
  }
  // -1 is never used as an exit status, so it can mean "go on".
  return -1;
}

bool ToolOptions::ServerAddress(const CLI::App& app, const std::string& text, const std::string& defaultHost,
                                std::uint16_t defaultPort, std::string& host, std::uint16_t& port) {
  HostPort parsed;
  std::string error;
  // On failure, `host` and `port` are left as the caller set them.
  if (!HostPort::Parse(text, defaultHost, defaultPort, parsed, error)) {
    std::cerr << app.get_name() << ": " << error << "\n";
    return false;
  }
  host = parsed.host;
  port = parsed.port;
  return true;
}

}  // namespace circuitcast
