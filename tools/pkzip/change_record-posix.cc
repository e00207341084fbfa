#include "tools/pkzip/change_record.h"

#include "platform/system_calls.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

namespace querno::pkzip {
namespace {

using platform::retry_on_eintr;
using platform::system_calls;

// More than the largest record: the old tail and the new comment are each at
// most some 64 KiB.
constexpr off_t kLargestRecord = 1 << 18;
// The name under which a record's contents are written before they take its
// own.
constexpr std::string_view kPartSuffix = ".part";

// A regular file of the user's own that has no other name: no one else
// made it, and no one else can write it through a name of their own.
bool is_own_file(const struct stat& info) {
  return S_ISREG(info.st_mode) && info.st_nlink == 1 && info.st_uid == system_calls().geteuid();
}

int open_at(int directory_fd, const std::string& name, int flags, mode_t mode) {
  return retry_on_eintr(
      [&] { return system_calls().openat(directory_fd, name.c_str(), flags, mode); });
}

// Reads all `size` bytes of `fd` into `bytes`; false when it cannot.
bool read_whole(int fd, std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t count = retry_on_eintr(
        [&] { return system_calls().read(fd, bytes.data() + done, bytes.size() - done); });
    if (count <= 0) return false;
    done += static_cast<std::size_t>(count);
  }
  return true;
}

// Creates `name` anew for writing. A file of that name that an earlier run
// of the user's left is removed first; anyone else's stays, and the create
// fails. The descriptor, or -1 with errno set.
int create_part(int directory_fd, const std::string& name) {
  constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY;
  const int fd = open_at(directory_fd, name, kFlags, 0600);
  if (fd >= 0 || errno != EEXIST) return fd;
  struct stat info;
  if (system_calls().fstatat(directory_fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
      !is_own_file(info) || system_calls().unlinkat(directory_fd, name.c_str(), 0) != 0) {
    errno = EEXIST;
    return -1;
  }
  return open_at(directory_fd, name, kFlags, 0600);
}

// True when nothing stands under `name` in `directory_fd`, or a file of the
// user's own: a rename onto the name then takes nothing of anyone else's.
bool free_or_own(int directory_fd, const std::string& name) {
  struct stat info;
  if (system_calls().fstatat(directory_fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno == ENOENT;
  }
  return is_own_file(info);
}

}  // namespace

std::optional<std::string> ChangeRecord::read_own() const {
  constexpr int kFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
  const int fd = open_at(directory_fd_, name_, kFlags, 0);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> contents;
  struct stat info;
  if (system_calls().fstat(fd, &info) == 0 && is_own_file(info) && info.st_size <= kLargestRecord) {
    std::string bytes(static_cast<std::size_t>(info.st_size), '\0');
    if (read_whole(fd, bytes)) contents = std::move(bytes);
  }
  system_calls().close(fd);
  return contents;
}

bool ChangeRecord::vouches_for(std::uint64_t record_position, std::string_view tail) const {
  const std::optional<std::string> contents = read_own();
  return contents && record_vouches_for(*contents, record_position, tail);
}

int ChangeRecord::create() {
  if (made_) return 0;
  const std::string part = name_ + std::string(kPartSuffix);
  const int fd = create_part(directory_fd_, part);
  if (fd < 0) return errno;
  int error = platform::write_all(fd, contents_);
  if (system_calls().close(fd) != 0 && error == 0 && errno != EINTR) error = errno;
  if (error == 0 && !free_or_own(directory_fd_, name_)) error = EEXIST;
  if (error == 0 &&
      system_calls().renameat(directory_fd_, part.c_str(), directory_fd_, name_.c_str()) != 0) {
    error = errno;
  }
  if (error != 0) {
    system_calls().unlinkat(directory_fd_, part.c_str(), 0);
    return error;
  }
  made_ = true;
  return 0;
}

int ChangeRecord::note_state(std::string_view tail) {
  if (!made_) return EINVAL;
  constexpr int kFlags = O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
  const int fd = open_at(directory_fd_, name_, kFlags, 0);
  if (fd < 0) return errno;
  struct stat info;
  int error = system_calls().fstat(fd, &info) != 0 ? errno : is_own_file(info) ? 0 : EPERM;
  if (error == 0) error = platform::write_all(fd, change_record_state(contents_, tail));
  system_calls().close(fd);
  return error;
}

void ChangeRecord::remove() {
  struct stat info;
  if (!made_ &&
      (system_calls().fstatat(directory_fd_, name_.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
       !is_own_file(info))) {
    return;
  }
  system_calls().unlinkat(directory_fd_, name_.c_str(), 0);
  made_ = false;
}

}  // namespace querno::pkzip
