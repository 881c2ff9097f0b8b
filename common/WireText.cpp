/*
 * Turns wire name fields and session codes into text people read. Name keeps a field unchanged
 * when IsUtf8 accepts it; otherwise it re-encodes each byte as the two-byte UTF-8 form of that
 * ISO-8859-1 code point. The other methods map numeric codes to fixed strings, falling back to
 * unknown.
 */
#include "WireText.h"

#include "RaceContext.h"

#include <cstring>
#include <string>

namespace circuitcast {

std::string WireText::Name(const char* field, std::size_t size) {
  // strnlen stops at size, so a field filled without a NUL is read whole.
  const std::size_t length = strnlen(field, size);
  if (IsUtf8(field, length)) return std::string(field, length);
  // Each ISO-8859-1 byte is the code point of the same value.
  std::string text;
  // Every input byte yields at most two output bytes.
  text.reserve(length * 2);
  for (std::size_t i = 0; i < length; ++i) {
    const auto c = static_cast<unsigned char>(field[i]);
    if (c < 0x80) {
      text += static_cast<char>(c);
    } else {
      // For 0xE9 this writes 0xC3 and then 0xA9.
      text += static_cast<char>(0xC0 | (c >> 6));
      text += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return text;
}

bool WireText::IsUtf8(const char* text, std::size_t length) {
  std::size_t i = 0;
  while (i < length) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t extra = 0;
    std::uint32_t code = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      extra = 1;
      code = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2;
      code = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3;
      code = c & 0x07;
    } else {
      return false;
    }
    // A truncated sequence fails: for a lone 0xC3 at the end, i + 1 equals length.
    if (i + extra >= length) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      const auto d = static_cast<unsigned char>(text[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      code = (code << 6) | (d & 0x3F);
    }
    static constexpr std::uint32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
    // Each sequence length has a smallest value it may encode, so C0 80, which decodes to 0, is
    // overlong and refused; ED A0 80 decodes to 0xD800, a surrogate, and is refused too.
    if (code < kSmallest[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

const char* WireText::SessionKind(std::int32_t sessionNumber) {
  if (sessionNumber == 0) return "testing";
  if (sessionNumber >= 1 && sessionNumber <= 4) return "practice";
  if (sessionNumber == 5) return "qualifying";
  if (sessionNumber == 6) return "warmup";
  if (sessionNumber == 7) return "race";
  return "unknown";
}

const char* WireText::GamePhase(std::int8_t gamePhase) {
  switch (gamePhase) {
    // Qualified because inside the class, GamePhase names this member function.
    case ::circuitcast::GamePhase::kBeforeSession: return "before";
    case ::circuitcast::GamePhase::kReconnaissance: return "reconnaissance";
    case ::circuitcast::GamePhase::kGridWalk: return "grid-walk";
    case ::circuitcast::GamePhase::kFormationLap: return "formation";
    case ::circuitcast::GamePhase::kCountdown: return "countdown";
    case ::circuitcast::GamePhase::kGreen: return "green";
    case ::circuitcast::GamePhase::kFullCourseYellow: return "full-course-yellow";
    case ::circuitcast::GamePhase::kStopped: return "stopped";
    case ::circuitcast::GamePhase::kOver: return "over";
    default: return "unknown";
  }
}

const char* WireText::YellowState(std::int8_t yellowFlagState) {
  switch (yellowFlagState) {
    case YellowFlagState::kInvalid: return "invalid";
    case YellowFlagState::kNone: return "none";
    case YellowFlagState::kPending: return "pending";
    case YellowFlagState::kPitsClosed: return "pits-closed";
    case YellowFlagState::kPitLeadLap: return "pit-lead-lap";
    case YellowFlagState::kPitsOpen: return "pits-open";
    case YellowFlagState::kLastLap: return "last-lap";
    case YellowFlagState::kResume: return "resume";
    case YellowFlagState::kRaceHalt: return "race-halt";
    default: return "unknown";
  }
}

std::string WireText::SessionName(std::int32_t sessionNumber) {
  switch (sessionNumber) {
    case 0: return "Testing";
    case 1: return "Practice 1";
    case 2: return "Practice 2";
    case 3: return "Practice 3";
    case 4: return "Practice 4";
    case 5: return "Qualifying";
    case 6: return "Warmup";
    case 7: return "Race";
    // Any other number, such as -1, reads as "-1".
    default: return std::to_string(sessionNumber);
  }
}

}  // namespace circuitcast
