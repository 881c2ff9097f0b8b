/*
 * Turns typed server addresses into a host and port and prints them back. Parse takes either a
 * bracketed host or text split at its single colon, fills an empty host or a missing port from the
 * caller's defaults, and checks any given port with ParsePort. Everything is built in a local
 * value, so `out` is changed only when Parse returns true. ToString puts the brackets back
 * whenever the host holds a colon.
 */
#include "HostPort.h"

namespace circuitcast {

namespace {

// The five-digit cap keeps `value` below 100000, so the unsigned sum cannot overflow. "65536"
// passes the digit loop but fails the range check, and "0" fails it too. `port` is written only on
// success.
bool ParsePort(std::string_view text, std::uint16_t& port) {
  // Digits only: no sign, no spaces, no hexadecimal; at most five of them.
  if (text.empty() || text.size() > 5) return false;
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value < 1 || value > 65535) return false;
  port = static_cast<std::uint16_t>(value);
  return true;
}

}  // namespace

bool HostPort::Parse(std::string_view text, const std::string& defaultHost, std::uint16_t defaultPort, HostPort& out,
                     std::string& error) {
  std::string_view host = text;
  std::string_view port;
  bool hasPort = false;
  // "[::1]:34647" gives host "::1" and port text "34647"; "[::1]" alone keeps the default port.
  if (!text.empty() && text.front() == '[') {
    const auto close = text.find(']');
    if (close == std::string_view::npos) {
      error = "no closing bracket in " + std::string(text);
      return false;
    }
    host = text.substr(1, close - 1);
    if (host.empty()) {
      error = "no address between the brackets in " + std::string(text);
      return false;
    }
    const std::string_view rest = text.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') {
        error = "only :port may follow the bracket in " + std::string(text);
        return false;
      }
      port = rest.substr(1);
      hasPort = true;
    }
  } else {
    // ":80" leaves an empty host that later takes the default; "host:" sets hasPort with empty
    // port text, which ParsePort rejects.
    const auto colon = text.find(':');
    if (colon != std::string_view::npos) {
      // Splitting at the first or the last colon would both be guesses.
      if (text.find(':', colon + 1) != std::string_view::npos) {
        error = "an IPv6 address goes in brackets, as in [::1]:34647, not " + std::string(text);
        return false;
      }
      host = text.substr(0, colon);
      port = text.substr(colon + 1);
      hasPort = true;
    }
  }
  HostPort parsed;
  parsed.host = host.empty() ? defaultHost : std::string(host);
  parsed.port = defaultPort;
  if (hasPort && !ParsePort(port, parsed.port)) {
    error = "bad port in " + std::string(text) + " (a number from 1 to 65535)";
    return false;
  }
  out = std::move(parsed);
  return true;
}

std::string HostPort::ToString() const {
  const std::string p = std::to_string(port);
  // "::1" with port 80 prints as "[::1]:80", the bracketed form Parse accepts.
  return host.find(':') == std::string::npos ? host + ":" + p : "[" + host + "]:" + p;
}

}  // namespace circuitcast
