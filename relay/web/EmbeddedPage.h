#pragma once
// The files of the top-level web/ folder, turned into byte arrays by the build
// (EmbedPage.cmake); the only files the web server serves.
#include <span>

#include "PageFile.h"

namespace circuitcast {

class EmbeddedPage {
 public:
  static std::span<const PageFile> Files();
};

}  // namespace circuitcast
