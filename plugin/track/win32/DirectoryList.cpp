// Windows directory listing: the simulator's own platform, so names and
// separators are used as written and the file system ignores case itself.
#include "../DirectoryList.h"

#include <windows.h>

namespace circuitcast {

char DirectoryList::Separator() { return '\\'; }

bool DirectoryList::List(const std::string& dir, std::vector<std::string>& names) {
  names.clear();
  std::string pattern = dir;
  if (!pattern.empty() && pattern.back() != '\\' && pattern.back() != '/') pattern += '\\';
  pattern += '*';
  WIN32_FIND_DATAA found;
  HANDLE handle = FindFirstFileA(pattern.c_str(), &found);
  if (handle == INVALID_HANDLE_VALUE) return false;
  do {
    names.emplace_back(found.cFileName);
  } while (FindNextFileA(handle, &found));
  FindClose(handle);
  return true;
}

bool DirectoryList::IsDirectory(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool DirectoryList::Identity(const std::string& path, DirectoryIdentity& identity) {
  // Opening a directory needs backup semantics; no access right is asked for.
  HANDLE handle = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  const BOOL ok = GetFileInformationByHandle(handle, &info);
  CloseHandle(handle);
  if (!ok) return false;
  identity.volume = info.dwVolumeSerialNumber;
  identity.index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return true;
}

std::string DirectoryList::NativePath(const std::string& path) { return path; }

}  // namespace circuitcast
