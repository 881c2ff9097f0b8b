#pragma once
// The secret a producer shows to steer the overlays: read from a file, or
// generated into it (readable by its owner only) when the file does not exist,
// and compared in constant time so a wrong guess says nothing of the right one.
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

namespace circuitcast {

class ProducerToken {
 public:
  /// Reads the token from `file`, or makes a new random one and writes it
  /// there when the file does not exist. False with the reason in `error`
  /// (unreadable, empty or too short, cannot be written). `created` tells
  /// which happened. The token itself never goes into `error`.
  bool Load(const std::filesystem::path& file, bool& created, std::string& error);

  /// A token set directly (tests).
  explicit ProducerToken(std::string token = {}) : token_(std::move(token)) {}

  bool Empty() const { return token_.empty(); }
  /// The token itself, to hand to the web server; never to be logged.
  const std::string& Value() const { return token_; }

  /// True when `given` is the token. Takes the same time for every `given`
  /// of one length, whatever its bytes.
  bool Matches(std::string_view given) const;

  static constexpr std::size_t kMinLength = 16;
  static constexpr std::size_t kMaxLength = 256;

 private:
  std::string token_;
};

}  // namespace circuitcast
