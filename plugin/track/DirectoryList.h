#pragma once
// Directory listing for the track search: the one place that knows how the
// platform lists a directory, tells directories from files, joins paths and
// opens names written for the simulator's (case-insensitive, backslashed) world.
//
// Stateless; any thread may call every function. Paths are narrow strings in the
// platform's own encoding.
#include <cstdint>
#include <string>
#include <vector>

namespace circuitcast {

/// Identifies one directory on the machine, whatever path reached it.
struct DirectoryIdentity {
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
  bool operator<(const DirectoryIdentity& other) const {
    return volume != other.volume ? volume < other.volume : index < other.index;
  }
};

class DirectoryList {
 public:
  /// The separator paths are joined with ('\\' on Windows, '/' elsewhere).
  static char Separator();

  /// Names of every entry of `dir` (including "." and ".." where the platform
  /// lists them), in the platform's listing order. On POSIX the names are sorted
  /// the way the simulator's platform lists them (ignoring ASCII case, ties by
  /// bytes), so a search finds the same file on both. False if `dir` cannot be
  /// listed.
  static bool List(const std::string& dir, std::vector<std::string>& names);

  /// True when `path` names a directory (following links).
  static bool IsDirectory(const std::string& path);

  /// The identity of directory `path`; false when it cannot be read. The search
  /// uses it to visit each directory once even through links that loop.
  static bool Identity(const std::string& path, DirectoryIdentity& identity);

  /// `path` as this platform opens it. On Windows it is returned unchanged. On
  /// POSIX backslashes become '/', and when the path does not exist as written,
  /// each component that does not exist exactly is replaced by the first entry of
  /// its directory (in listing order) equal to it ignoring ASCII case; the rest
  /// is kept as written from the first component that matches nothing.
  static std::string NativePath(const std::string& path);
};

}  // namespace circuitcast
