#include "PluginLog.h"

#include <cstdarg>
#include <cstdio>

namespace circuitcast {

std::string PluginLog::FileName(int port) {
  return std::string(kBaseName) + "_" + std::to_string(port) + ".log";
}

void PluginLog::Line(const std::string& text) {
  const int port = boundPort_.load();
  if (port < 1) return;
  std::lock_guard<std::mutex> lock(mutex_);
  // Opened and closed for every text, so the file can be read or removed while
  // the simulator runs; a file that cannot be opened loses the text.
  std::FILE* file = std::fopen(FileName(port).c_str(), "a");
  if (!file) return;
  std::fwrite(text.data(), 1, text.size(), file);
  std::fclose(file);
}

void PluginLog::Format(const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  Line(text);
}

}  // namespace circuitcast
