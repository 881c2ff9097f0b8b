#pragma once
// One file of the live-timing page as embedded in the binary at build time.
// Views into static storage; valid for the life of the program.
#include <string_view>

namespace circuitcast {

struct PageFile {
  std::string_view name;         // file name without folder, e.g. "index.html"
  std::string_view contentType;  // e.g. "text/html; charset=utf-8"
  std::string_view etag;         // quoted, from the content's hash
  std::string_view body;
};

}  // namespace circuitcast
