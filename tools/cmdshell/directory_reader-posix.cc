/*
 * Opens host directories by descriptor and lists what they hold. A walk starts at open_current and
 * goes down with open_child, which looks the name up in the parent's descriptor and not along a
 * path. A failed open still yields a Directory, with a negative fd_ and the errno in error_, so
 * callers check error() first.
 */
#include "tools/cmdshell/directory_reader.h"

#include "platform/system_calls.h"

#include <algorithm>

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

bool is_dot_or_dot_dot(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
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

// Opening "." anew, unlike dup, gives the stream its own read position, so a repeated call starts
// at the first entry again.
std::vector<DirectoryEntry> Directory::read_entries(int& error) const {
  std::vector<DirectoryEntry> entries;
  // A second descriptor for the stream, which closes it; fd_ stays for the
  // lookups of the entries.
  const int stream_fd = system_calls().openat(fd_, ".", kDirectoryFlags, 0);
  DIR* stream = stream_fd < 0 ? nullptr : system_calls().fdopendir(stream_fd);
  if (stream == nullptr) {
    // Saved before close, which may change errno.
    error = errno;
    if (stream_fd >= 0) system_calls().close(stream_fd);
    return entries;
  }
  error = 0;
  errno = 0;
  while (const dirent* entry = system_calls().readdir(stream)) {
    if (!is_dot_or_dot_dot(entry->d_name)) {
      entries.push_back({entry->d_name, kind_of(fd_, entry->d_name, entry->d_type)});
    }
    // readdir returns null both at the end and on failure, and errno alone tells them apart. The
    // lookups in kind_of may have set it, so it is cleared before the next read.
    errno = 0;
  }
  error = errno;
  system_calls().closedir(stream);
  std::sort(entries.begin(), entries.end(),
            [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.name < b.name; });
  return entries;
}

}  // namespace querno::cmdshell
