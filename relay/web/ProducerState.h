#pragma once
// What the producer has chosen for every overlay: the focus car, the battle
// pair, the ticker on or off, the tower's class and gap mode. Changed by a
// producer's message, which may set any of these fields and nothing else;
// told to the overlays as one JSON message.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace circuitcast {

class ProducerState {
 public:
  std::optional<int> focus;                  // car number (slot); none: no focus
  std::optional<std::pair<int, int>> battle;  // two car numbers; none: the closest fight
  bool ticker = true;
  std::string towerClass;                     // "": every class
  std::string gap = "leader";                 // "leader" or "interval"
  std::uint64_t version = 0;                  // counts the changes taken

  /// Takes one producer message: a JSON object whose known keys ("focus",
  /// "battle", "ticker", "class", "gap") are set; other keys are ignored. A
  /// message that is not such an object, or a known key with a value out of
  /// its range, changes nothing and says why in `error`. True when taken.
  bool Apply(std::string_view message, std::string& error);

  /// {"type":"producer","version":...,"focus":...,"battle":...,"ticker":...,"class":...,"gap":...}
  std::string Json() const;

  static constexpr int kMaxCar = 9999;
  static constexpr std::size_t kMaxClassLength = 40;
  static constexpr std::size_t kMaxMessage = 1024;  // bytes of one producer message
};

}  // namespace circuitcast
