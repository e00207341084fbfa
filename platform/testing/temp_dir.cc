/*
 * Changes the file system or the working directory in constructors and undoes it in destructors,
 * beside whole-file reads and writes. Failures in setting up or copying throw; those in cleaning
 * up are dropped, as a destructor must not throw.
 */
#include "platform/testing/temp_dir.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace querno::testing {

TempDir::TempDir() {
  std::string pattern = "/tmp/querno-test-XXXXXX";
  // mkdtemp() replaces the X's in place, so `pattern` then holds the real name.
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("TempDir: mkdtemp failed for " + pattern);
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::file(std::string_view relative) const {
  return path_ + "/" + std::string(relative);
}

WorkingDirectory::WorkingDirectory(const std::string& path)
    : previous_(std::filesystem::current_path().string()) {
  std::error_code error;
  std::filesystem::current_path(path, error);
  if (error) throw std::runtime_error("WorkingDirectory: cannot enter " + path);
}

WorkingDirectory::~WorkingDirectory() {
  std::error_code ignored;
  std::filesystem::current_path(previous_, ignored);
}

void write_file(const std::string& path, std::string_view contents) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
  // Closing before the check brings out errors in writing the buffered bytes.
  out.close();
  if (!out) throw std::runtime_error("write_file: cannot write " + path);
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("read_file: cannot open " + path);
  std::ostringstream contents;
  contents << in.rdbuf();
  // An empty file sets failbit on `contents`, not on `in`, so it reads as an empty string.
  if (in.bad()) throw std::runtime_error("read_file: cannot read " + path);
  return contents.str();
}

}  // namespace querno::testing
