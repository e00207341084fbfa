#include "tools/pkzip/archive_file.h"

#include "platform/file_lock.h"
#include "platform/system_calls.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <vector>

namespace querno::pkzip {
namespace {

using platform::retry_on_eintr;
using platform::system_calls;

// A directory on the way: only searched, never followed when it is a link.
constexpr int kDirectoryFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr int kArchiveFlags = O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW;

int open_at(int directory_fd, const char* name, int flags) {
  return retry_on_eintr([&] { return system_calls().openat(directory_fd, name, flags, 0); });
}

// The names of `path` between its slashes, without the empty ones and ".".
std::vector<std::string> components(std::string_view path) {
  std::vector<std::string> names;
  while (!path.empty()) {
    const std::size_t slash = path.find('/');
    const std::string_view name = path.substr(0, slash);
    if (!name.empty() && name != ".") names.emplace_back(name);
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return names;
}

// ELOOP when `name` in `directory_fd` is a symbolic link, else `error`: a
// link where a directory is wanted fails as "not a directory".
int link_or(int directory_fd, const std::string& name, int error) {
  struct stat info;
  if (system_calls().fstatat(directory_fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISLNK(info.st_mode)) {
    return ELOOP;
  }
  return error;
}

}  // namespace

ArchiveFile::ArchiveFile(const std::string& host_path) {
  const std::vector<std::string> names = components(host_path);
  error_ = open_directory(!host_path.empty() && host_path[0] == '/', names);
  if (error_ != 0) return;
  fd_ = open_at(directory_fd_, names.back().c_str(), kArchiveFlags);
  if (fd_ < 0) {
    error_ = errno;
    return;
  }
  // Before the status: once the lock is held, no other run changes the file.
  lock_error_ = platform::lock_within(fd_, 0, nullptr);
  if (system_calls().fstat(fd_, &info_) != 0) error_ = errno;
}

int ArchiveFile::open_directory(bool absolute, const std::vector<std::string>& names) {
  directory_fd_ = absolute ? open_at(AT_FDCWD, "/", O_PATH | O_DIRECTORY | O_CLOEXEC) : AT_FDCWD;
  if (directory_fd_ == -1) return errno;
  if (names.empty()) return EISDIR;
  for (std::size_t i = 0; i + 1 < names.size(); ++i) {
    const int next = open_at(directory_fd_, names[i].c_str(), kDirectoryFlags);
    if (next < 0) return link_or(directory_fd_, names[i], errno);
    if (directory_fd_ != AT_FDCWD) system_calls().close(directory_fd_);
    directory_fd_ = next;
  }
  return 0;
}

ArchiveFile::~ArchiveFile() {
  if (fd_ >= 0) system_calls().close(fd_);
  if (directory_fd_ >= 0) system_calls().close(directory_fd_);
}

int ArchiveFile::lock(const std::function<void()>& before_waiting,
                      const std::function<bool()>& stopping) {
  if (lock_error_ != EWOULDBLOCK) return lock_error_;
  before_waiting();
  lock_error_ = platform::lock_within(fd_, kLockWaitMilliseconds, stopping);
  if (lock_error_ != 0) return lock_error_;
  // The run that held the lock may have changed the file.
  return system_calls().fstat(fd_, &info_) == 0 ? 0 : errno;
}

int FileSource::read(std::uint64_t offset, std::span<std::uint8_t> out) {
  while (!out.empty()) {
    const ssize_t count = retry_on_eintr([&] {
      return system_calls().pread(fd_, out.data(), out.size(), static_cast<off_t>(offset));
    });
    if (count < 0) return errno;
    if (count == 0) return EIO;
    out = out.subspan(static_cast<std::size_t>(count));
    offset += static_cast<std::uint64_t>(count);
  }
  return 0;
}

}  // namespace querno::pkzip
