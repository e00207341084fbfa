// An archive opened for reading and writing, and a ByteSource over it.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "tools/pkzip/end_record.h"

namespace querno::pkzip {

// How long a run waits for the lock of an archive that another holds.
inline constexpr int kLockWaitMilliseconds = 5000;

class ArchiveFile {
 public:
  // Opens the file at `host_path` for reading and writing, without waiting
  // on a device or FIFO, takes its lock (see lock()) when no other run holds
  // it, and reads its status. The path is walked one component at a time
  // from the root or the working directory, each opened without following a
  // symbolic link: neither a link nor a directory swapped for one on the way
  // can lead the writes to another file.
  explicit ArchiveFile(const std::string& host_path);
  ~ArchiveFile();
  ArchiveFile(const ArchiveFile&) = delete;
  ArchiveFile& operator=(const ArchiveFile&) = delete;

  // The errno of the failed open or status; 0 when the file is open. ELOOP
  // when a component of the path is a symbolic link.
  int error() const { return error_; }
  // True for a regular file (an archive can be nothing else).
  bool regular() const { return S_ISREG(info_.st_mode); }
  // True when no write permission bit is set: such a file is read-only for
  // every user, whatever rights the user has over it.
  bool write_protected() const { return (info_.st_mode & 0222) == 0; }
  int fd() const { return fd_; }
  // The directory that holds the file, open; AT_FDCWD for the working
  // directory.
  int directory_fd() const { return directory_fd_; }
  const struct stat& info() const { return info_; }

  // Holds the file's exclusive advisory lock, which every run takes before
  // it reads the end record and holds until the file is closed. Taken at the
  // open when it was free, so that the status was read under it; otherwise
  // calls `before_waiting`, waits for the run that holds it, at most
  // kLockWaitMilliseconds, and reads the status again. 0, EWOULDBLOCK when
  // the lock is still taken after the wait (anyone who may read the file can
  // hold it), ECANCELED as soon as `stopping` holds during the wait, or the
  // errno.
  int lock(const std::function<void()>& before_waiting, const std::function<bool()>& stopping);

 private:
  // Opens, in directory_fd_, the directory that holds the last of `names`
  // (the components of the path, from the root when `absolute`). 0, or the
  // errno.
  int open_directory(bool absolute, const std::vector<std::string>& names);

  int fd_ = -1;
  int directory_fd_ = -1;
  int error_ = 0;
  int lock_error_ = 0;  // of the attempt at the open: 0 when it took the lock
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
