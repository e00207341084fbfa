#include "tools/cmdshell/directory_reader.h"

#include "platform/directory_reader.h"
#include "platform/system_calls.h"

namespace querno::cmdshell {
namespace {

using platform::retry_on_eintr;
using platform::system_calls;

// O_NOFOLLOW refuses a symbolic link and O_DIRECTORY anything that is not a directory, even if the
// entry changed after it was listed.
constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

EntryKind kind_of_mode(mode_t mode) {
  if (S_ISREG(mode)) return EntryKind::kFile;
  if (S_ISDIR(mode)) return EntryKind::kDirectory;
  return EntryKind::kOther;
}

// The kind of the entry `name` of the directory `fd`, by what it is itself and,
// for a symbolic link, by what it leads to.
EntryKind kind_of(int fd, const char* name, unsigned char type) {
  if (type == DT_REG) return EntryKind::kFile;
  if (type == DT_DIR) return EntryKind::kDirectory;
  // Links arrive here, and so do entries of file systems that report DT_UNKNOWN instead of a type.
  struct stat info {};
  if (system_calls().fstatat(fd, name, &info, AT_SYMLINK_NOFOLLOW) != 0) return EntryKind::kOther;
  if (!S_ISLNK(info.st_mode)) return kind_of_mode(info.st_mode);
  if (system_calls().fstatat(fd, name, &info, 0) != 0) return EntryKind::kOther;
  const EntryKind target = kind_of_mode(info.st_mode);
  return target == EntryKind::kDirectory ? EntryKind::kLinkedDirectory : target;
}

}  // namespace

Directory Directory::open_current() {
  const int fd = retry_on_eintr([] { return system_calls().open(".", kDirectoryFlags, 0); });
  return Directory(fd, fd < 0 ? errno : 0);
}

Directory Directory::open_child(const std::string& name) const {
  const int fd =
      retry_on_eintr([&] { return system_calls().openat(fd_, name.c_str(), kDirectoryFlags, 0); });
  return Directory(fd, fd < 0 ? errno : 0);
}

Directory::Directory(Directory&& other) noexcept : fd_(other.fd_), error_(other.error_) {
  // Otherwise both objects would close the same descriptor.
  other.fd_ = -1;
}

Directory::~Directory() {
  if (fd_ >= 0) system_calls().close(fd_);
}

std::vector<DirectoryEntry> Directory::read_entries(int& error) const {
  const platform::DirectoryNames read = platform::read_directory(fd_);
  error = read.error;
  std::vector<DirectoryEntry> entries;
  entries.reserve(read.entries.size());
  for (const platform::DirectoryName& entry : read.entries) {
    entries.push_back({entry.name, kind_of(fd_, entry.name.c_str(), entry.type)});
  }
  return entries;
}

}  // namespace querno::cmdshell
