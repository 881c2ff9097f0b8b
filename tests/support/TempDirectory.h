#pragma once
// Scratch directories for tests: a fresh directory under the system's temporary
// directory, removed with everything in it when the object goes. A
// TempDirectory is also the process's current directory while it lives (the
// plug-in and the viewer open their files by bare name); a ScratchDirectory
// leaves the current directory alone. Test thread only.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace circuitcast::testing {

class ScratchDirectory {
 public:
  ScratchDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "circuitcast-XXXXXX").string();
    if (mkdtemp(pattern.data()))
      path_ = pattern;
    else
      ADD_FAILURE() << "no scratch directory";
  }
  virtual ~ScratchDirectory() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  /// The path of `relative` (with '/' separators) inside the directory.
  std::string Path(const std::string& relative) const { return (path_ / relative).string(); }

  /// Writes `content` to `relative`, making its folders; returns its path.
  std::string Write(const std::string& relative, const std::string& content) const {
    const auto path = path_ / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    return path.string();
  }
  /// The whole file, or "" when it cannot be read.
  std::string Read(const std::string& relative) const {
    std::ifstream in(path_ / relative, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  bool Exists(const std::string& relative) const { return std::filesystem::exists(path_ / relative); }
  std::string MakeDir(const std::string& relative) const {
    std::filesystem::create_directories(path_ / relative);
    return Path(relative);
  }

 private:
  std::filesystem::path path_;
};

class TempDirectory : public ScratchDirectory {
 public:
  TempDirectory() : previous_(std::filesystem::current_path()) {
    if (!Path().empty()) std::filesystem::current_path(Path());
  }
  // Leaves before the base removes the directory.
  ~TempDirectory() override {
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
  }

 private:
  std::filesystem::path previous_;
};

}  // namespace circuitcast::testing
