#pragma once
// Who may publish to this relay: the token, compared in constant time (both
// sides hashed first, so neither the content nor the length leaks through the
// time taken), and the failed attempts of each address, so a guesser is held
// off: kMaxFailures failures within kWindow block that address for kWindow.
// The table of addresses is bounded (the oldest entry goes first).
//
// Owned by the IngestServer; I/O thread only.
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

namespace circuitcast {

class IngestGate {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr int kMaxFailures = 5;
  static constexpr std::chrono::seconds kWindow{60};
  static constexpr std::size_t kMaxAddresses = 4096;

  /// Reads the token from `path` (its first line, surrounding white space
  /// dropped). False with the reason in `error` when it cannot be read or is
  /// shorter than 16 characters.
  static bool ReadToken(const std::string& path, std::string& token, std::string& error);

  explicit IngestGate(const std::string& token);

  enum class Verdict { kAccepted, kWrongToken, kMissingToken, kBlocked };
  /// Judges one attempt from `address` carrying `presented` (empty: none).
  Verdict Check(const std::string& address, const std::string& presented, Clock::time_point now = Clock::now());

 private:
  struct Failures {
    int count = 0;
    Clock::time_point first;
    Clock::time_point blockedUntil;
  };
  static std::array<std::uint8_t, 32> Digest(const std::string& text);

  std::array<std::uint8_t, 32> digest_;
  std::map<std::string, Failures> failures_;
};

}  // namespace circuitcast
