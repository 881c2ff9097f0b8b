/*
 * Turns the simulator's results text into race-control messages, one per non-empty line, within
 * caps on scanned bytes, lines per report, text length and messages kept.
 */
#include "RaceContext.h"

#include <cstring>

namespace circuitcast {

// Sized for 255 cars up front, so records can be stored by index.
RaceContext::RaceContext() : vehicles(255) {}

std::size_t RaceContext::AddResultsText(const char* text, std::size_t size, float sessionTime) {
  if (!text) return 0;
  if (size > kMaxResultsTextScan) size = kMaxResultsTextScan;
  // memchr stops at the bound, so an unterminated text is never read past it.
  const void* nul = std::memchr(text, 0, size);
  const std::size_t length = nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - text) : size;

  std::size_t added = 0;
  std::size_t start = 0;
  while (start < length && added < kMaxLinesPerReport) {
    std::size_t end = start;
    while (end < length && text[end] != '\n') ++end;
    std::size_t lineEnd = end;
    // Drops a trailing CR, so "a\r\n" is kept as "a" and a bare "\r" line is skipped.
    if (lineEnd > start && text[lineEnd - 1] == '\r') --lineEnd;
    if (lineEnd > start) {
      const std::size_t kept = lineEnd - start < kMaxRaceControlText ? lineEnd - start : kMaxRaceControlText;
      messages.push_back(RaceControlMessage{nextSequence++, sessionTime, std::string(text + start, kept)});
      // Drops the oldest message past 32; sequences keep counting, so the numbers show the gap.
      if (messages.size() > kMaxMessagesKept) messages.pop_front();
      ++added;
    }
    // Steps past the newline; once `end` reaches `length`, the loop ends.
    start = end + 1;
  }
  return added;
}

void RaceContext::ResetSession() { session.valid = 0; }

}  // namespace circuitcast
