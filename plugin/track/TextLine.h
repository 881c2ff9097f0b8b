#pragma once
// How one line of the simulator's text files (Config.ini, .gdb, .aiw) is read:
// content lines, keys, values, numbers and lists of numbers.
//
// All functions are pure; any thread may call them. A line is what
// TextLineReader hands out: at most 1023 bytes, none of them a line end.
#include <cstddef>
#include <string_view>

namespace circuitcast {

class TextLine {
 public:
  /// The line without its leading whitespace.
  static std::string_view SkipSpace(std::string_view text);

  /// A content line is one whose first character after leading whitespace is
  /// there at all and is neither '#' nor the start of "//".
  static bool IsContent(std::string_view line);

  /// Splits a content line into key (from its first non-whitespace character up
  /// to the first '=', spaces before the '=' included) and value (after the '=',
  /// leading whitespace skipped). False for a line without '='. The views point
  /// into `line`.
  static bool Split(std::string_view line, std::string_view& key, std::string_view& value);

  /// Case-insensitive (ASCII) comparisons.
  static bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix);
  static bool EqualsIgnoringCase(std::string_view a, std::string_view b);

  /// Reads a decimal floating-point number from the start of `text` (leading
  /// whitespace and a sign allowed; what follows the number is ignored). False,
  /// with `value` untouched, when no number starts there or when it is not
  /// finite.
  static bool ReadNumber(std::string_view text, double& value);

  /// Reads "(a,b,c...)" into values[0..count): the first number after the first
  /// '(', each further one after the next ',' behind the previous position.
  /// Reading stops at a missing '(' or ','; elements not read, or whose number is
  /// malformed, keep the value they had.
  static void ReadList(std::string_view text, double* values, std::size_t count);
};

}  // namespace circuitcast
