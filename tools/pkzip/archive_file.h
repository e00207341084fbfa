// An archive opened for reading and writing, and a ByteSource over it.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <span>
#include <string>

#include "tools/pkzip/end_record.h"

namespace querno::pkzip {

class ArchiveFile {
 public:
  // Opens the file at `host_path` for reading and writing, without waiting
  // on a device or FIFO, and reads its status.
  explicit ArchiveFile(const std::string& host_path);
  ~ArchiveFile();
  ArchiveFile(const ArchiveFile&) = delete;
  ArchiveFile& operator=(const ArchiveFile&) = delete;

  // The errno of the failed open or status; 0 when the file is open.
  int error() const { return error_; }
  // True for a regular file (an archive can be nothing else).
  bool regular() const { return S_ISREG(info_.st_mode); }
  int fd() const { return fd_; }
  const struct stat& info() const { return info_; }

 private:
  int fd_ = -1;
  int error_ = 0;
  struct stat info_ = {};
};

// Reads an open file of `size` bytes.
class FileSource : public ByteSource {
 public:
  FileSource(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  std::uint64_t size() const override { return size_; }
  // A file that ends early reads as EIO.
  int read(std::uint64_t offset, std::span<std::uint8_t> out) override;

 private:
  int fd_;
  std::uint64_t size_;
};

}  // namespace querno::pkzip
