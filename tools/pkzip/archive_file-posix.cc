#include "tools/pkzip/archive_file.h"

#include "platform/system_calls.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace querno::pkzip {

using platform::retry_on_eintr;
using platform::system_calls;

ArchiveFile::ArchiveFile(const std::string& host_path) {
  // Never through a symbolic link: a link planted in a listed directory must
  // not let the comment reach a file elsewhere.
  constexpr int kFlags = O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW;
  fd_ = retry_on_eintr([&] { return system_calls().open(host_path.c_str(), kFlags, 0); });
  if (fd_ < 0) {
    error_ = errno;
    return;
  }
  if (system_calls().fstat(fd_, &info_) != 0) error_ = errno;
}

ArchiveFile::~ArchiveFile() {
  if (fd_ >= 0) system_calls().close(fd_);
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
