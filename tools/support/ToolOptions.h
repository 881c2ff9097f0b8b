#pragma once
// The tools' command lines, read with CLI11: the one place that turns a parse
// into an exit status, so every tool answers --help and a bad option alike.
// Main thread only.
#include <CLI/CLI.hpp>

#include <cstdint>
#include <string>

namespace circuitcast {

class ToolOptions {
 public:
  /// Parses argv into `app`. Returns -1 when the tool goes on; otherwise the
  /// status to exit with: 0 after --help (the help on standard output), or
  /// `usageError` after a bad command line (the reason, prefixed with the
  /// tool's name, on standard error).
  static int Parse(CLI::App& app, int argc, char** argv, int usageError);

  /// Reads `text` as a server address by the one host:port rule; on a bad
  /// address prints why (prefixed with the tool's name) and returns false.
  static bool ServerAddress(const CLI::App& app, const std::string& text, const std::string& defaultHost,
                            std::uint16_t defaultPort, std::string& host, std::uint16_t& port);
};

}  // namespace circuitcast
