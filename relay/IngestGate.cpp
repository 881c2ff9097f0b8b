/*
 * Reads the publisher token from a file and judges each attempt against the token's SHA-256
 * digest, keeping a bounded record of failures for each address. Check first refuses an address
 * that is still blocked, then compares digests with CRYPTO_memcmp. A match clears that address's
 * record, and a miss counts against it.
 */
#include "IngestGate.h"

#include <openssl/crypto.h>
#include <openssl/sha.h>

#include <algorithm>
#include <fstream>

namespace circuitcast {

bool IngestGate::ReadToken(const std::string& path, std::string& token, std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = "--token " + path + ": cannot be read";
    return false;
  }
  std::string line;
  std::getline(in, line);
  const auto space = [](unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!line.empty() && space(static_cast<unsigned char>(line.back()))) line.pop_back();
  std::size_t start = 0;
  while (start < line.size() && space(static_cast<unsigned char>(line[start]))) ++start;
  token = line.substr(start);
  if (token.size() < 16) {
    error = "--token " + path + ": the token must be at least 16 characters on the file's first line";
    return false;
  }
  for (unsigned char c : token) {
    // It travels in an HTTP header: printable ASCII only.
    if (c < 0x21 || c > 0x7e) {
      error = "--token " + path + ": the token may hold printable ASCII characters only";
      return false;
    }
  }
  return true;
}

IngestGate::IngestGate(const std::string& token) : digest_(Digest(token)) {}

std::array<std::uint8_t, 32> IngestGate::Digest(const std::string& text) {
  std::array<std::uint8_t, 32> digest{};
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest.data());
  return digest;
}

IngestGate::Verdict IngestGate::Check(const std::string& address, const std::string& presented,
                                      Clock::time_point now) {
  auto found = failures_.find(address);
  if (found != failures_.end() && now < found->second.blockedUntil) return Verdict::kBlocked;
  const auto digest = Digest(presented);
  // An empty presented token never matches, whatever the stored digest.
  const bool match = !presented.empty() && CRYPTO_memcmp(digest.data(), digest_.data(), digest.size()) == 0;
  if (match) {
    if (found != failures_.end()) failures_.erase(found);
    return Verdict::kAccepted;
  }
  if (found == failures_.end()) {
    if (failures_.size() >= kMaxAddresses) {
      // The entry that failed longest ago makes room.
      auto oldest = std::min_element(failures_.begin(), failures_.end(),
                                     [](const auto& a, const auto& b) { return a.second.first < b.second.first; });
      failures_.erase(oldest);
    }
    found = failures_.emplace(address, Failures{0, now, {}}).first;
  }
  Failures& f = found->second;
  // A record whose first failure is older than kWindow starts over. With kMaxFailures at 5,
  // failures at 0, 10, 20, 30 and 40 s block the address until 100 s, and an attempt at 100 s
  // resets the record and begins a new count.
  if (now - f.first > kWindow) f = Failures{0, now, {}};
  if (++f.count >= kMaxFailures) f.blockedUntil = now + kWindow;
  return presented.empty() ? Verdict::kMissingToken : Verdict::kWrongToken;
}

}  // namespace circuitcast
