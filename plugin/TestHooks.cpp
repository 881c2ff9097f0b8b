/*
 * Parse turns the comma-separated value into atomics that threads read later. The Block hooks
 * sleep on every call, while the Take hooks hand their value to the first caller by exchange.
 */
#include "TestHooks.h"

#include <chrono>
#include <cstdlib>
#include <thread>

namespace circuitcast {

namespace {

// Milliseconds after "name=", bounded to a minute; 0 when missing or malformed.
int Milliseconds(const std::string& word, const std::string& name) {
  // rfind at position 0 is a prefix test for "name=".
  if (word.rfind(name + "=", 0) != 0) return 0;
  const std::string digits = word.substr(name.size() + 1);
  // At most five digits keeps atoi in range. For example, "99999" is then capped to 60000.
  if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos) return 0;
  const int value = std::atoi(digits.c_str());
  return value > 60000 ? 60000 : value;
}

void Sleep(int ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace

bool TestHooks::ReadAtStart() { return CIRCUITCAST_PLUGIN_TEST_HOOKS != 0; }

void TestHooks::ReadEnvironment() {
#if CIRCUITCAST_PLUGIN_TEST_HOOKS
  const char* value = std::getenv(kVariable);
  Parse(value ? value : "");
#endif
}

void TestHooks::Parse(const std::string& value) {
  int blockConnection = 0, blockBuilder = 0, stallListener = 0;
  bool endListener = false;
  std::size_t start = 0;
  // Using <= also parses the empty word after a trailing comma. An empty value is parsed as one
  // empty word.
  while (start <= value.size()) {
    std::size_t end = value.find(',', start);
    if (end == std::string::npos) end = value.size();
    const std::string word = value.substr(start, end - start);
    start = end + 1;
    // A later word overrides an earlier one. A zero or malformed value leaves an earlier one in
    // place.
    if (const int ms = Milliseconds(word, "block-connection")) blockConnection = ms;
    if (const int ms = Milliseconds(word, "block-builder")) blockBuilder = ms;
    if (const int ms = Milliseconds(word, "stall-listener")) stallListener = ms;
    if (word == "end-listener") endListener = true;
  }
  // Every hook is stored on each parse, so a new start clears the hooks that are absent from its
  // value.
  blockConnectionMs_.store(blockConnection);
  blockBuilderMs_.store(blockBuilder);
  stallListenerMs_.store(stallListener);
  endListener_.store(endListener);
}

void TestHooks::BlockConnection() const { Sleep(blockConnectionMs_.load()); }
void TestHooks::BlockBuilder() const { Sleep(blockBuilderMs_.load()); }
// The exchange to 0 makes the stall apply to one accept loop only.
int TestHooks::TakeListenerStallMs() { return stallListenerMs_.exchange(0); }
bool TestHooks::TakeListenerEnd() { return endListener_.exchange(false); }

}  // namespace circuitcast
