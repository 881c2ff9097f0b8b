#include "../ProgramFolder.h"

#include <windows.h>

#include <filesystem>
#include <vector>

namespace circuitcast {

std::string ProgramFolder::Beside(const std::string& name) {
  std::vector<wchar_t> path(MAX_PATH);
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return name;  // unknown: the current directory
    if (length < path.size()) break;
    if (path.size() >= 32768) return name;
    path.resize(path.size() * 2);
  }
  try {
    return (std::filesystem::path(path.data()).parent_path() / name).string();
  } catch (const std::exception&) {
    return name;  // a folder name the narrow code page cannot spell: the current directory
  }
}

}  // namespace circuitcast
