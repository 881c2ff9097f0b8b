/*
 * Checks a producer's JSON message against a copy of the state and commits it whole, bumping
 * version. Json renders the state back as one JSON object, with null for unset choices.
 */
#include "ProducerState.h"

#include <utility>

#include <nlohmann/json.hpp>

namespace circuitcast {

namespace {

using json = nlohmann::json;

// Accepts only JSON integers from 0 to kMaxCar: 12 passes, while -1, 10000, 12.5 and "12" fail.
bool CarNumber(const json& value, int& out) {
  if (!value.is_number_integer()) return false;
  const auto n = value.get<std::int64_t>();
  if (n < 0 || n > ProducerState::kMaxCar) return false;
  out = static_cast<int>(n);
  return true;
}

bool ClassName(const std::string& text) {
  // The length limit counts bytes, not characters. Any byte below 0x20 or equal to 0x7f is
  // refused; bytes above 0x7f pass.
  if (text.size() > ProducerState::kMaxClassLength) return false;
  // Printed on the overlays: no control characters.
  for (const char c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
  return true;
}

}  // namespace

bool ProducerState::Apply(std::string_view message, std::string& error) {
  if (message.size() > kMaxMessage) {
    error = "message too long";
    return false;
  }
  // Parsing with exceptions off yields a discarded value on bad JSON, so malformed input returns
  // an error instead of throwing.
  const json parsed = json::parse(message, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) {
    error = "not a JSON object";
    return false;
  }
  // Checked whole into a copy first: a message is taken entirely or not at all.
  ProducerState next = *this;
  if (const auto it = parsed.find("focus"); it != parsed.end()) {
    int car = 0;
    if (it->is_null()) next.focus.reset();
    else if (CarNumber(*it, car)) next.focus = car;
    else return error = "focus: a car number or null", false;
  }
  if (const auto it = parsed.find("battle"); it != parsed.end()) {
    int a = 0;
    int b = 0;
    // null clears the pair; [7,7], an array of three, or a non-integer entry is refused.
    if (it->is_null()) next.battle.reset();
    else if (it->is_array() && it->size() == 2 && CarNumber((*it)[0], a) && CarNumber((*it)[1], b) && a != b)
      next.battle = std::make_pair(a, b);
    else return error = "battle: two different car numbers or null", false;
  }
  if (const auto it = parsed.find("ticker"); it != parsed.end()) {
    if (!it->is_boolean()) return error = "ticker: true or false", false;
    next.ticker = it->get<bool>();
  }
  if (const auto it = parsed.find("class"); it != parsed.end()) {
    if (it->is_null()) next.towerClass.clear();
    else if (it->is_string() && ClassName(it->get_ref<const std::string&>())) next.towerClass = it->get<std::string>();
    else return error = "class: a class name of at most 40 characters or null", false;
  }
  if (const auto it = parsed.find("gap"); it != parsed.end()) {
    if (!it->is_string() || (*it != "leader" && *it != "interval")) return error = "gap: \"leader\" or \"interval\"", false;
    next.gap = it->get<std::string>();
  }
  // version rises on every accepted message, even {} or one with only unknown keys, and that
  // changes the /api/overlay ETag.
  next.version = version + 1;
  *this = std::move(next);
  return true;
}

std::string ProducerState::Json() const {
  // Unset focus and battle, and an empty class, are written as null.
  json out = json::object();
  out["type"] = "producer";
  out["version"] = version;
  out["focus"] = focus ? json(*focus) : json();
  out["battle"] = battle ? json::array({battle->first, battle->second}) : json();
  out["ticker"] = ticker;
  out["class"] = towerClass.empty() ? json() : json(towerClass);
  out["gap"] = gap;
  // Class names come from a person: bytes that are not UTF-8 are replaced, never a throw.
  return out.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace circuitcast
