#include "ProducerToken.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <random>
#include <system_error>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace circuitcast {

namespace {

// 32 random bytes as hex: what a person can paste into a URL.
std::string NewToken() {
  std::random_device random;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  for (int i = 0; i < 8; ++i) {
    const std::uint32_t word = random();
    for (int b = 0; b < 8; ++b) token += kHex[(word >> (4 * b)) & 0xF];
  }
  return token;
}

bool Printable(std::string_view text) {
  for (const char c : text)
    if (c <= ' ' || c > '~') return false;
  return true;
}

bool WriteOwnerOnly(const std::filesystem::path& file, const std::string& text, std::string& error) {
#ifndef _WIN32
  // Created with its mode at once (O_EXCL: never through a link someone
  // placed there), so there is no moment the token is readable by others.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  const std::string line = text + "\n";
  std::size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = std::strerror(errno);
      ::close(fd);
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) {
    error = std::strerror(errno);
    return false;
  }
  return true;
#else
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text << "\n";
  out.close();
  if (!out) {
    error = "cannot be written";
    return false;
  }
  std::error_code ec;
  std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::replace, ec);
  return true;
#endif
}

}  // namespace

bool ProducerToken::Load(const std::filesystem::path& file, bool& created, std::string& error) {
  created = false;
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) {
    const std::string token = NewToken();
    if (!WriteOwnerOnly(file, token, error)) {
      error = "the producer token file '" + file.string() + "' cannot be created: " + error;
      return false;
    }
    token_ = token;
    created = true;
    return true;
  }
  std::ifstream in(file, std::ios::binary);
  std::string line;
  if (!in || !std::getline(in, line)) {
    error = "the producer token file '" + file.string() + "' cannot be read";
    return false;
  }
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
  if (line.size() < kMinLength || line.size() > kMaxLength || !Printable(line)) {
    error = "the producer token file '" + file.string() + "' must hold one token of " + std::to_string(kMinLength) +
            " to " + std::to_string(kMaxLength) + " printable characters on its first line";
    return false;
  }
  token_ = line;
  return true;
}

bool ProducerToken::Matches(std::string_view given) const {
  if (token_.empty()) return false;
  // Every byte of `given` is looked at, against the token repeated, and the
  // lengths are folded in at the end: no early exit on the first difference.
  unsigned difference = given.size() == token_.size() ? 0U : 1U;
  for (std::size_t i = 0; i < given.size(); ++i) {
    const auto a = static_cast<unsigned char>(given[i]);
    const auto b = static_cast<unsigned char>(token_[i % token_.size()]);
    difference |= static_cast<unsigned>(a ^ b);
  }
  // Keeps the compiler from turning the loop into an early-out comparison.
  volatile unsigned sink = difference;
  return sink == 0U;
}

}  // namespace circuitcast
