#include "ServerSettings.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <memory>

namespace circuitcast {

namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Next whitespace-separated word, cut to kMaxWordLength characters; false at
// the end of the file. A last word without whitespace after it still counts:
// editors that leave out the final line end must not lose the last setting.
bool ReadWord(std::FILE* file, std::string& word) {
  word.clear();
  int c;
  do {
    c = std::fgetc(file);
  } while (c != EOF && std::isspace(c));
  while (c != EOF && !std::isspace(c)) {
    if (word.size() < ServerSettings::kMaxWordLength) word.push_back(static_cast<char>(c));
    c = std::fgetc(file);
  }
  return !word.empty();
}

bool StartsWithNoCase(const std::string& word, const char* prefix) {
  std::size_t i = 0;
  for (; prefix[i]; ++i) {
    if (i >= word.size()) return false;
    if (std::tolower(static_cast<unsigned char>(word[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
      return false;
  }
  return true;
}

// Leading decimal digits from `pos`, saturated at INT_MAX; 0 when there are none.
int LeadingNumber(const std::string& word, std::size_t pos) {
  long long value = 0;
  for (; pos < word.size() && std::isdigit(static_cast<unsigned char>(word[pos])); ++pos) {
    value = value * 10 + (word[pos] - '0');
    if (value > INT_MAX) return INT_MAX;
  }
  return static_cast<int>(value);
}

}  // namespace

void ServerSettings::Read(const std::string& fileName, const LogFunction& log) {
  File file(std::fopen(fileName.c_str(), "r"));
  if (!file) {
    File created(std::fopen(fileName.c_str(), "w"));
    if (created) std::fprintf(created.get(), "[GENERAL]\nPort=%d\n", port);
    return;
  }
  log("\nReading INI file...\n");

  std::string word;
  bool inSection = false;
  while (!inSection) {
    if (!ReadWord(file.get(), word)) {
      log("No [GENERAL] section found\n");
      return;
    }
    inSection = StartsWithNoCase(word, "[GENERAL]");
  }
  while (ReadWord(file.get(), word)) {
    if (word[0] == '#') continue;
    if (StartsWithNoCase(word, "port=")) {
      port = LeadingNumber(word, 5);
      char text[64];
      std::snprintf(text, sizeof text, "StartingPort=%d\n", port);
      log(text);
    } else if (StartsWithNoCase(word, "maxconnections=")) {
      maxConnections = LeadingNumber(word, 15);
    } else {
      log("Unknown INI field found: '" + word + "'\n");
    }
  }
}

}  // namespace circuitcast
