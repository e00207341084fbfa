// Temporary directories and whole-file helpers for tests.
#pragma once

#include <string>
#include <string_view>

namespace querno::testing {

// A fresh, empty directory under /tmp (made by mkdtemp), removed with all its
// contents when the TempDir is destroyed.
class TempDir {
 public:
  // Throws std::runtime_error when the directory cannot be made.
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The directory's absolute path, without a trailing '/'.
  const std::string& path() const { return path_; }
  // path() + "/" + relative.
  std::string file(std::string_view relative) const;

 private:
  std::string path_;
};

// Makes `path` the working directory of the process for as long as it lives,
// then goes back to the one it found. Throws std::runtime_error when `path`
// cannot be entered.
class WorkingDirectory {
 public:
  explicit WorkingDirectory(const std::string& path);
  ~WorkingDirectory();
  WorkingDirectory(const WorkingDirectory&) = delete;
  WorkingDirectory& operator=(const WorkingDirectory&) = delete;

 private:
  std::string previous_;
};

// Writes `contents` (bytes, unchanged) to `path`, creating or truncating the
// file; the parent directories must exist. Throws std::runtime_error on
// failure.
void write_file(const std::string& path, std::string_view contents);

// The whole contents of the file at `path`. Throws std::runtime_error when it
// cannot be read.
std::string read_file(const std::string& path);

}  // namespace querno::testing
