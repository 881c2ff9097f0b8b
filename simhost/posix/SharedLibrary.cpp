#include "../SharedLibrary.h"

#include <dlfcn.h>

namespace circuitcast {

bool SharedLibrary::Open(const std::string& path, std::string& error) {
  Close();
  // Local binding: the plug-in's symbols must not stand in for the host's.
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    const char* text = dlerror();
    error = text ? text : "unknown error";
    return false;
  }
  return true;
}

void* SharedLibrary::Symbol(const char* name) const { return handle_ ? dlsym(handle_, name) : nullptr; }

void SharedLibrary::Close() {
  if (handle_) dlclose(handle_);
  handle_ = nullptr;
}

}  // namespace circuitcast
