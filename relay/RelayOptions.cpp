#include "RelayOptions.h"

#include <CLI/CLI.hpp>
#include <charconv>

namespace circuitcast {

bool RelayOptions::SplitHostPort(const std::string& text, std::string& host, std::uint16_t& port,
                                 std::string& error) {
  std::string portText;
  if (!text.empty() && text.front() == '[') {
    const std::size_t close = text.find(']');
    if (close == std::string::npos) {
      error = "'" + text + "': an IPv6 address in brackets needs its closing ']'";
      return false;
    }
    host = text.substr(1, close - 1);
    const std::string rest = text.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') {
        error = "'" + text + "': expected ':port' after ']'";
        return false;
      }
      portText = rest.substr(1);
      if (portText.empty()) {
        error = "'" + text + "': the port after ':' is missing";
        return false;
      }
    }
  } else {
    const std::size_t colon = text.rfind(':');
    if (colon != std::string::npos && text.find(':') != colon) {
      error = "'" + text + "': write an IPv6 address in brackets, as [::1]:34647";
      return false;
    }
    host = text.substr(0, colon);
    if (colon != std::string::npos) {
      portText = text.substr(colon + 1);
      if (portText.empty()) {
        error = "'" + text + "': the port after ':' is missing";
        return false;
      }
    }
  }
  if (host.empty()) {
    error = "'" + text + "': the host is missing";
    return false;
  }
  if (!portText.empty()) {
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), value);
    if (ec != std::errc() || end != portText.data() + portText.size() || value == 0 || value > 65535) {
      error = "'" + text + "': the port must be a number from 1 to 65535";
      return false;
    }
    port = static_cast<std::uint16_t>(value);
  }
  return true;
}

RelayOptions::Parse RelayOptions::FromCommandLine(int argc, const char* const* argv, RelayOptions& options,
                                                  std::string& message) {
  CLI::App app{
      "circuitcast-relay: follows one results server (the plug-in or another relay) and serves its live\n"
      "timing to desktop viewers over the binary protocol and to browsers over HTTP.",
      "circuitcast-relay"};
  std::string upstream = options.upstreamHost + ":" + std::to_string(options.upstreamPort);
  app.add_option("--upstream", upstream, "Results server to follow, host:port ([v6]:port; port 34647 when left out)")
      ->capture_default_str();
  app.add_option("--bind", options.bind, "Local address both ports listen on")->capture_default_str();
  app.add_option("--port", options.port, "Port for binary viewers (0: any free port)")->capture_default_str();
  app.add_option("--http", options.http, "Port for the web page and its API (0: any free port)")
      ->capture_default_str();
  app.add_option("--max-viewers", options.maxViewers,
                 "Binary viewers served; more are told the server is full in their handshake")
      ->check(CLI::Range(0, 1000000))
      ->capture_default_str();
  app.add_option("--max-web", options.maxWeb, "Open HTTP and WebSocket connections")
      ->check(CLI::Range(1, 1000000))
      ->capture_default_str();
  app.add_option("--log", options.logPath, "Log file (also written to standard error)")->capture_default_str();
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    message = app.help();
    return Parse::kExitOk;
  } catch (const CLI::ParseError& e) {
    message = e.what();
    return Parse::kError;
  }
  std::string host;
  std::uint16_t port = 34647;
  std::string error;
  if (!SplitHostPort(upstream, host, port, error)) {
    message = "--upstream " + error;
    return Parse::kError;
  }
  options.upstreamHost = host;
  options.upstreamPort = port;
  return Parse::kRun;
}

}  // namespace circuitcast
