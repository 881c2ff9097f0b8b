#pragma once
// Platform seam for loading a shared library and looking up its exports.
// One implementation file per platform (posix/SharedLibrary.cpp).
// Used on the stand-in's main thread; owns the loaded library until Close.
#include <string>

namespace circuitcast {

class SharedLibrary {
 public:
  SharedLibrary() = default;
  ~SharedLibrary() { Close(); }
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;

  /// Loads the library at `path`; on failure `error` says why.
  bool Open(const std::string& path, std::string& error);
  /// Address of the export `name`, or null.
  void* Symbol(const char* name) const;
  /// Unloads the library (nothing when none is loaded).
  void Close();
  bool IsOpen() const { return handle_ != nullptr; }

 private:
  void* handle_ = nullptr;
};

}  // namespace circuitcast
