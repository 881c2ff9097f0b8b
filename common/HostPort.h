#pragma once
// A server address as people type it: "host", "host:port", "[v6]", "[v6]:port"
// or ":port". One rule for every program that takes one: the port follows the
// only colon, an IPv6 literal goes in brackets, a missing part takes the
// caller's default. Plain value; any thread.
#include <cstdint>
#include <string>
#include <string_view>

namespace circuitcast {

struct HostPort {
  std::string host;  // without brackets
  std::uint16_t port = 0;

  /// Parses `text`; false (with `error` saying why) for a port that is not a
  /// number from 1 to 65535, an unclosed bracket, text after the bracket that
  /// is not ":port", or an IPv6 literal without brackets.
  static bool Parse(std::string_view text, const std::string& defaultHost, std::uint16_t defaultPort, HostPort& out,
                    std::string& error);

  /// "host:port", with the host in brackets when it holds a colon.
  std::string ToString() const;
};

}  // namespace circuitcast
