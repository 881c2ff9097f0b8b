#pragma once
// The results server's settings: the first port to try and the connection
// limit, read from "CircuitcastPlugin.ini" in the current directory when the
// server starts. A missing file is written with the defaults.
//
// The file is read as whitespace-separated words after a "[GENERAL]" word:
// "Port=<n>" and "MaxConnections=<n>" (any case), "#..." words are skipped,
// anything else is reported as unknown. Used on the simulator's thread only.
#include <functional>
#include <string>

namespace circuitcast {

class ServerSettings {
 public:
  using LogFunction = std::function<void(const std::string&)>;

  static constexpr const char* kFileName = "CircuitcastPlugin.ini";
  static constexpr int kDefaultPort = 34647;
  static constexpr int kDefaultMaxConnections = 1;
  /// Longer words are cut to this many characters.
  static constexpr std::size_t kMaxWordLength = 255;

  /// Reads `fileName`; values not in the file keep what they were. Writes the
  /// default file when it does not exist.
  void Read(const std::string& fileName, const LogFunction& log);

  int port = kDefaultPort;
  int maxConnections = kDefaultMaxConnections;
};

}  // namespace circuitcast
