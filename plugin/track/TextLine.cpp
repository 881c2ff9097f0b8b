#include "TextLine.h"

#include <charconv>
#include <cmath>

namespace circuitcast {

namespace {

char FoldCase(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Only the space can be leading whitespace in practice: every other whitespace
// character ends a line before it could be kept.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r' || c == '\n'; }

}  // namespace

std::string_view TextLine::SkipSpace(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && IsSpace(text[i])) ++i;
  return text.substr(i);
}

bool TextLine::IsContent(std::string_view line) {
  const std::string_view rest = SkipSpace(line);
  // A NUL never reaches a line (it ends it), so "no first character" covers it.
  if (rest.empty() || rest.front() == '\0' || rest.front() == '#') return false;
  return !rest.starts_with("//");
}

bool TextLine::Split(std::string_view line, std::string_view& key, std::string_view& value) {
  const std::string_view rest = SkipSpace(line);
  const std::size_t equals = rest.find('=');
  if (equals == std::string_view::npos) return false;
  key = rest.substr(0, equals);
  value = SkipSpace(rest.substr(equals + 1));
  return true;
}

bool TextLine::StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  return EqualsIgnoringCase(text.substr(0, prefix.size()), prefix);
}

bool TextLine::EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (FoldCase(a[i]) != FoldCase(b[i])) return false;
  return true;
}

bool TextLine::ReadNumber(std::string_view text, double& value) {
  std::string_view rest = SkipSpace(text);
  bool negative = false;
  if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) {
    negative = rest.front() == '-';
    rest.remove_prefix(1);
  }
  // from_chars would also take "inf" and "nan"; a decimal number starts with a
  // digit or a point.
  if (rest.empty() || !((rest.front() >= '0' && rest.front() <= '9') || rest.front() == '.')) return false;
  double parsed = 0.0;
  const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), parsed,
                                            std::chars_format::general);
  (void)end;
  if (error != std::errc() || !std::isfinite(parsed)) return false;
  value = negative ? -parsed : parsed;
  return true;
}

void TextLine::ReadList(std::string_view text, double* values, std::size_t count) {
  std::size_t position = text.find('(');
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) position = text.find(',', position);
    if (position == std::string_view::npos) return;
    ++position;  // past the '(' or ','
    ReadNumber(text.substr(position), values[i]);
  }
}

}  // namespace circuitcast
