#include "tools/pkzip/change_record.h"

#include "platform/system_calls.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

namespace querno::pkzip {

using platform::retry_on_eintr;
using platform::system_calls;

bool ChangeRecord::exists() const {
  struct stat info;
  return system_calls().fstatat(directory_fd_, name_.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISREG(info.st_mode);
}

int ChangeRecord::create() {
  // O_EXCL: never through a link planted under the record's name.
  constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY;
  const int fd = retry_on_eintr(
      [&] { return system_calls().openat(directory_fd_, name_.c_str(), kFlags, 0600); });
  if (fd >= 0) {
    system_calls().close(fd);
    return 0;
  }
  const int error = errno;
  if (error == EEXIST && exists()) return 0;
  return error;
}

void ChangeRecord::remove() { system_calls().unlinkat(directory_fd_, name_.c_str(), 0); }

}  // namespace querno::pkzip
