/*
 * Appends each text as UTF-8 after "CLIENT: ", reopening the log in binary append mode for every
 * call.
 */
#include "ViewerLog.h"

#include <cstdio>

namespace circuitcast {

void ViewerLog::Write(const wxString& text) {
  std::FILE* file = std::fopen("Circuitcast.log", "ab");
  if (!file) return;
  const wxScopedCharBuffer bytes = text.utf8_str();
  std::fputs("CLIENT: ", file);
  std::fwrite(bytes.data(), 1, bytes.length(), file);
  std::fclose(file);
}

}  // namespace circuitcast
