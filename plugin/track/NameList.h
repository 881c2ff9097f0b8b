#pragma once
// A growable list of names with a read cursor; the track search keeps one list
// of file names and one of subdirectory names per directory it visits.
//
// Owned by its user and used by one thread.
#include <cstddef>
#include <string>
#include <vector>

namespace circuitcast {

class NameList {
 public:
  /// Appends a copy of `name`.
  void Add(const std::string& name);
  /// Moves the cursor to the first entry.
  void Rewind();
  /// The entry under the cursor, advancing it; nullptr past the last entry. The
  /// pointer stays valid until the next Add.
  const std::string* Next();
  std::size_t Size() const { return names_.size(); }

 private:
  std::vector<std::string> names_;
  std::size_t cursor_ = 0;
};

}  // namespace circuitcast
