// POSIX directory listing. The simulator's files come from a case-insensitive
// file system and are written with backslashes, so NativePath translates them.
#include "../DirectoryList.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

namespace circuitcast {

namespace {

// Folds only ASCII lower-case letters to upper case; every other byte, including each byte of a
// multi-byte name, passes unchanged.
char FoldCase(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Lengths must match first, then bytes compare after folding, so "Spa.GDB" equals "spa.gdb" but
// not "spa.gdb ".
bool EqualIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (FoldCase(a[i]) != FoldCase(b[i])) return false;
  return true;
}

// The order NTFS lists a directory in: names compared by their upper-case form.
bool ListsBefore(const std::string& a, const std::string& b) {
  // Compares folded bytes as unsigned, so bytes above 127 sort after all ASCII; a name that is a
  // prefix of the other sorts first, and names equal apart from case fall back to plain byte
  // order, which keeps the sort strict and repeatable.
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const auto ca = static_cast<unsigned char>(FoldCase(a[i]));
    const auto cb = static_cast<unsigned char>(FoldCase(b[i]));
    if (ca != cb) return ca < cb;
  }
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

bool Exists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

// Puts exactly one '/' between the parts; an empty dir gives the bare name, so a relative path
// stays relative.
std::string Joined(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (dir.back() == '/') return dir + name;
  return dir + '/' + name;
}

}  // namespace

char DirectoryList::Separator() { return '/'; }

bool DirectoryList::List(const std::string& dir, std::vector<std::string>& names) {
  names.clear();
  // An empty dir lists the current directory, matching the empty start Joined gives a relative
  // path.
  DIR* handle = opendir(dir.empty() ? "." : dir.c_str());
  if (!handle) return false;
  while (const dirent* entry = readdir(handle)) names.emplace_back(entry->d_name);
  closedir(handle);
  // Sorted into the order ListsBefore gives, so a search that takes the first match in listing
  // order picks the same file as on NTFS; the "." and ".." entries readdir returns stay in the
  // list.
  std::sort(names.begin(), names.end(), ListsBefore);
  return true;
}

bool DirectoryList::IsDirectory(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Device and inode together are equal for two paths that reach the same directory, however each is
// spelt.
bool DirectoryList::Identity(const std::string& path, DirectoryIdentity& identity) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return false;
  identity.volume = static_cast<std::uint64_t>(st.st_dev);
  identity.index = static_cast<std::uint64_t>(st.st_ino);
  return true;
}

// Backslashes become slashes first; only when that path does not exist is each component looked up
// again, case-insensitively, in its parent's listing, e.g. "GameData\Locations\Spa" with a folder
// really named "locations" resolves to "GameData/locations/Spa".
std::string DirectoryList::NativePath(const std::string& path) {
  std::string written = path;
  std::replace(written.begin(), written.end(), '\\', '/');
  if (written.empty() || Exists(written)) return written;

  // An absolute path keeps its leading slash; a relative one is built from empty.
  std::string resolved = written.front() == '/' ? "/" : "";
  std::vector<std::string> names;
  std::size_t start = 0;
  // The "<=" lets the component after the last '/' be read; start only passes size after it.
  while (start <= written.size()) {
    std::size_t end = written.find('/', start);
    if (end == std::string::npos) end = written.size();
    const std::string component = written.substr(start, end - start);
    start = end + 1;
    if (component.empty()) continue;  // doubled or trailing separators
    const std::string exact = Joined(resolved, component);
    // "." and "..", and components that exist as written, need no listing.
    if (component == "." || component == ".." || Exists(exact)) {
      resolved = exact;
      continue;
    }
    std::string match;
    // The first case-insensitive match in sorted order wins when several names differ only in
    // case.
    if (List(resolved, names)) {
      for (const std::string& name : names) {
        if (EqualIgnoringCase(name, component)) {
          match = name;
          break;
        }
      }
    }
    if (match.empty()) {
      // Nothing of that name: keep the rest as written, the caller's open fails.
      return start <= written.size() ? exact + '/' + written.substr(start) : exact;
    }
    resolved = Joined(resolved, match);
  }
  return resolved;
}

}  // namespace circuitcast
