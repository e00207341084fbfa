// HostFiles over the POSIX file system. Lookups work on path strings: a DOS
// path that starts at the root gives an absolute host path, one that starts
// at the current directory a path relative to the working directory.
#include <algorithm>
#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ascii_case.h"
#include "platform/directory_reader.h"
#include "platform/file_lock.h"
#include "platform/host_files.h"
#include "platform/host_files_path.h"
#include "platform/short_form.h"
#include "platform/system_calls.h"

namespace querno::platform {
namespace {

// O_DIRECTORY makes the open fail with ENOTDIR on anything but a directory; O_CLOEXEC keeps the
// descriptor out of programs the process executes.
constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

// An empty directory leaves the name alone, and so relative to the working directory. The test for
// a final slash lets "/" and "etc" give "/etc" and not "//etc".
std::string join(const std::string& directory, std::string_view name) {
  if (directory.empty()) return std::string(name);
  if (directory.back() == '/') return directory + std::string(name);
  return directory + "/" + std::string(name);
}

// The path to hand to a system call: "" stands for the working directory.
const char* call_path(const std::string& path) { return path.empty() ? "." : path.c_str(); }

// ENOTDIR counts as missing too: the host reports it when a file stands where the path needs a
// directory.
bool is_missing(int error) { return error == ENOENT || error == ENOTDIR; }

HostPath failed_path(int error, bool directory_missing) {
  HostPath result;
  result.error = error;
  result.directory_missing = directory_missing;
  return result;
}

struct Names {
  std::vector<std::string> names;  // in byte order, without "." and ".."
  int error = 0;                   // a failed read; the names before it stay
};

// An open host directory.
class OpenDirectory {
 public:
  explicit OpenDirectory(const std::string& path) {
    fd_ = retry_on_eintr([&] { return system_calls().open(call_path(path), kDirectoryFlags, 0); });
    if (fd_ < 0) error_ = errno;
  }
  ~OpenDirectory() {
    if (fd_ >= 0) system_calls().close(fd_);
  }
  OpenDirectory(const OpenDirectory&) = delete;
  OpenDirectory& operator=(const OpenDirectory&) = delete;

  int error() const { return error_; }
  int fd() const { return fd_; }

  Names names() const {
    DirectoryNames read = read_directory(fd_);
    Names result;
    result.error = read.error;
    for (DirectoryName& entry : read.entries) result.names.push_back(std::move(entry.name));
    return result;
  }

 private:
  int fd_ = -1;
  int error_ = 0;
};

struct Lookup {
  std::string name;
  int error = 0;
};

// The host name in `directory` that `component` names (see host_files.h).
Lookup find_entry(const std::string& directory, const std::string& component) {
  struct stat info;
  std::string exact = join(directory, component);
  // Not following links lets a symbolic link count as an entry even when its target is gone.
  if (system_calls().fstatat(AT_FDCWD, exact.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
    return {component, 0};
  }
  // Only ENOENT leads to the slower scan for a name that differs in case or matches by its 8.3
  // form. Other errors, such as ENOTDIR when `directory` is a file, end the lookup here.
  if (errno != ENOENT) return {"", errno};
  OpenDirectory opened(directory);
  if (opened.error() != 0) return {"", opened.error()};
  Names names = opened.names();
  std::size_t found = find_host_name(component, names.names);
  if (found != kNoMatch) return {names.names[found], 0};
  // A match among the names read before a failure is still used. Without one the read error
  // outranks ENOENT, because the wanted name may be among the entries that were not read.
  return {"", names.error != 0 ? names.error : ENOENT};
}

// The host name in `directory` that `choose` (find_whole_name or
// find_spelling) picks for `component`; ENOTUNIQ when it finds several. When
// none is there: `component` itself with `create` (a file about to be
// created), ENOENT otherwise.
Lookup find_by_whole_name(const std::string& directory, const std::string& component,
                          std::size_t (*choose)(std::string_view, const std::vector<std::string>&),
                          bool create) {
  OpenDirectory opened(directory);
  if (opened.error() != 0) return {"", opened.error()};
  Names names = opened.names();
  std::size_t found = choose(component, names.names);
  if (found == kAmbiguous) return {"", ENOTUNIQ};
  if (found != kNoMatch) return {names.names[found], 0};
  if (names.error != 0) return {"", names.error};
  return create ? Lookup{component, 0} : Lookup{"", ENOENT};
}

// How a lookup finds each component of a path.
enum class NameRule {
  kDosNames,    // any letter case, 8.3 forms (resolve_existing)
  kCreate,      // so for the directories, the last by its whole name (resolve_for_create)
  kWholeNames,  // every one by its whole name (resolve_whole_names)
};

Lookup find_component(const std::string& directory, const std::string& component, NameRule rule,
                      bool last) {
  if (component == "..") return {component, 0};
  if (rule == NameRule::kWholeNames) {
    return find_by_whole_name(directory, component, find_spelling, false);
  }
  if (rule == NameRule::kCreate && last) {
    return find_by_whole_name(directory, component, find_whole_name, true);
  }
  return find_entry(directory, component);
}

// This stat follows symbolic links, unlike the one in find_entry, so a link to a directory passes.
int require_directory(const std::string& path) {
  struct stat info;
  if (system_calls().fstatat(AT_FDCWD, call_path(path), &info, 0) != 0) return errno;
  return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
}

// The working directory as the host names it, or "" (errno set) when it
// cannot be read.
std::string working_directory() {
  std::string buffer(256, '\0');
  // ERANGE means the buffer is too small, so it grows from 256 to 512, 1024 and so on. Returning
  // through c_str() cuts the result at the terminator and drops the zero padding.
  while (system_calls().getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return "";
    buffer.resize(buffer.size() * 2);
  }
  return buffer.c_str();
}

// How many leading components of an absolute path name the working directory,
// whatever their letter case; 0 when they do not, or when nothing would be
// left after them. Those components stand for the working directory itself,
// so that a path completed from the current directory (upper-cased) finds
// that very directory even beside a sibling whose name differs only in case.
std::size_t working_directory_prefix(const std::vector<std::string>& components,
                                     const std::string& working) {
  std::vector<std::string> own = split_dos_path(working).components;
  // With /home/user as working directory, "\HOME\USER\A.TXT" has three components against two and
  // gives 2; "\HOME\USER" has no more than the directory itself and gives 0, so it is looked up
  // name by name.
  if (own.empty() || own.size() >= components.size()) return 0;
  for (std::size_t i = 0; i < own.size(); ++i) {
    if (!equal_ignoring_case(own[i], components[i])) return 0;
  }
  return own.size();
}

// Where the lookup of a DOS path begins: the host path that stands for its
// start (the root, the working directory as "", or the working directory by
// its own name when the leading components name it) and the first component
// still to look up.
struct LookupStart {
  std::string path;
  std::size_t first = 0;
};

LookupStart lookup_start(const DosPathParts& parts) {
  LookupStart start{parts.absolute ? "/" : "", 0};
  if (!parts.absolute) return start;
  std::string working = working_directory();
  start.first = working_directory_prefix(parts.components, working);
  if (start.first > 0) start.path = std::move(working);
  return start;
}

// The path of `start` followed by the remaining components, each as written.
std::string written_from(const LookupStart& start, const std::vector<std::string>& components) {
  std::string path = start.path;
  for (std::size_t i = start.first; i < components.size(); ++i) path = join(path, components[i]);
  return path;
}

// The path of `start` followed by the remaining components, each as written,
// when that whole path names an entry: then every component names itself,
// as resolve would find them one by one. "" otherwise.
std::string exact_path(const LookupStart& start, const std::vector<std::string>& components) {
  if (start.first == components.size()) return "";
  std::string path = written_from(start, components);
  struct stat info;
  if (system_calls().fstatat(AT_FDCWD, path.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return "";
  return path;
}

HostPath resolve(std::string_view dos_path, NameRule rule) {
  const bool for_create = rule == NameRule::kCreate;
  DosPathParts parts = split_dos_path(dos_path);
  if (parts.error != 0) return failed_path(parts.error, false);
  if (for_create && !parts.has_last_name) return failed_path(EINVAL, false);
  const LookupStart start = lookup_start(parts);
  std::string path = start.path;
  std::size_t first = start.first;
  // The usual case in one look: every component as written.
  if (!for_create) {
    std::string exact = exact_path(start, parts.components);
    if (!exact.empty()) {
      path = std::move(exact);
      first = parts.components.size();
    }
  }
  HostPath result;
  for (std::size_t i = first; i < parts.components.size(); ++i) {
    const std::string& component = parts.components[i];
    bool last = i + 1 == parts.components.size();
    Lookup found = find_component(path, component, rule, last);
    if (found.error == ENOENT && last && for_create) found = {component, 0};
    if (found.error != 0) {
      return failed_path(found.error, is_missing(found.error) && (!last || found.error == ENOTDIR));
    }
    // Neither the name as written nor it in another case: its 8.3 form.
    if (last && !equal_ignoring_case(found.name, component)) result.longer_name = found.name;
    path = join(path, found.name);
  }
  if (!parts.has_last_name) {
    int error = require_directory(path);
    if (error != 0) return failed_path(error, is_missing(error));
  }
  result.path = path.empty() ? "." : path;
  return result;
}

FileIdentity identity_of(const struct stat& info) {
  return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
          static_cast<std::int64_t>(info.st_ctim.tv_sec), info.st_ctim.tv_nsec};
}

// 0 for a regular file of the user's own with one name; what
// open_regular_for_reading reports for the rest.
int regular_file_error(const struct stat& info) {
  if (S_ISDIR(info.st_mode)) return EISDIR;
  if (!S_ISREG(info.st_mode)) return EINVAL;
  if (info.st_uid != system_calls().geteuid() || info.st_nlink != 1) return EPERM;
  return 0;
}

// Inode numbers are unique only within one device, so both fields must agree.
bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The names in the directory of `path` that equal its last component
// ignoring case (see HostFiles::case_spellings).
std::vector<std::string> spellings_beside(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::string directory = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
  OpenDirectory opened(directory);
  if (opened.error() != 0) return {};
  std::vector<std::string> spellings;
  for (std::string& each : opened.names().names) {
    if (equal_ignoring_case(each, name)) spellings.push_back(std::move(each));
  }
  return spellings;
}

// The spellings of each component of `path` (see HostFiles::spellings_on_path).
std::vector<std::vector<std::string>> spellings_along(const std::string& path) {
  std::vector<std::vector<std::string>> along;
  for (std::size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
    const std::string prefix = path.substr(0, end);
    const std::size_t slash = prefix.rfind('/');
    const std::string name = prefix.substr(slash == std::string::npos ? 0 : slash + 1);
    if (!name.empty() && name != "." && name != "..") {
      along.push_back(spellings_beside(prefix));
      if (along.back().empty()) return {};
      if (along.back().size() > 1) return along;
    }
    if (end == std::string::npos) return along;
  }
}

// The root is the directory that is its own parent.
bool is_root(int fd) {
  struct stat self;
  struct stat parent;
  // When either stat fails the answer is false, and list_directory then tries to add "." and "..".
  if (system_calls().fstat(fd, &self) != 0) return false;
  if (system_calls().fstatat(fd, "..", &parent, 0) != 0) return false;
  return same_file(self, parent);
}

// The entry `name` of the open directory, with its attributes; false when it
// has gone meanwhile.
bool describe(const OpenDirectory& dir, const std::string& dir_path, const std::string& name,
              DosEntry& entry) {
  struct stat info;
  if (system_calls().fstatat(dir.fd(), name.c_str(), &info, 0) != 0 &&
      system_calls().fstatat(dir.fd(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    return false;
  }
  entry.identity = identity_of(info);
  entry.short_name = short_form(name);
  entry.host_name = name;
  entry.host_path = join(dir_path, name);
  entry.directory = S_ISDIR(info.st_mode);
  entry.system = !S_ISDIR(info.st_mode) && !S_ISREG(info.st_mode);
  entry.hidden = name[0] == '.' && name != "." && name != "..";
  bool writable = system_calls().faccessat(dir.fd(), name.c_str(), W_OK, AT_EACCESS) == 0;
  entry.read_only = !writable && (errno == EACCES || errno == EPERM);
  return true;
}

void add_entry(const OpenDirectory& dir, const std::string& dir_path, const std::string& name,
               DirectoryListing& listing) {
  DosEntry entry;
  // An entry deleted between the directory read and its stat is left out without an error.
  if (describe(dir, dir_path, name, entry)) listing.entries.push_back(std::move(entry));
}

class PosixHostFiles : public HostFiles {
 public:
  using HostFiles::current_directory;

  HostPath current_directory(char drive) override {
    if (drive != kDrive && drive != kDrive - 'A' + 'a') return failed_path(ENODEV, false);
    std::string working = working_directory();
    if (working.empty()) return failed_path(errno, false);
    HostPath result;
    result.path = dos_form(working);
    return result;
  }

  HostPath resolve_existing(std::string_view dos_path) override {
    return resolve(dos_path, NameRule::kDosNames);
  }

  HostPath written_path(std::string_view dos_path) override {
    const DosPathParts parts = split_dos_path(dos_path);
    if (parts.error != 0) return failed_path(parts.error, false);
    if (!parts.has_last_name) return failed_path(EINVAL, false);
    HostPath result;
    result.path = written_from(lookup_start(parts), parts.components);
    return result;
  }

  HostPath resolve_for_create(std::string_view dos_path) override {
    return resolve(dos_path, NameRule::kCreate);
  }

  HostPath resolve_whole_names(std::string_view dos_path) override {
    return resolve(dos_path, NameRule::kWholeNames);
  }

  DirectoryListing list_directory(std::string_view dos_directory) override {
    return listing_of(dos_directory, nullptr);
  }

  DirectoryListing list_spellings(std::string_view dos_directory, std::string_view name) override {
    return listing_of(dos_directory, &name);
  }

  FreeSpace free_space() override {
    FreeSpace result;
    OpenDirectory current("");
    struct statvfs info;
    if (current.error() != 0) {
      result.error = current.error();
    } else if (system_calls().fstatvfs(current.fd(), &info) != 0) {
      result.error = errno;
    } else {
      // f_bavail counts the blocks open to unprivileged users, in units of f_frsize. The cast
      // comes before the multiplication because 2097152 blocks of 4096 bytes, 8 GiB, would
      // overflow 32 bits.
      result.bytes = static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
    }
    return result;
  }

  OpenedFile open_for_reading(const std::string& host_path) override {
    OpenedFile result;
    int fd = retry_on_eintr(
        [&] { return system_calls().open(host_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY, 0); });
    if (fd < 0) {
      result.error = errno;
      return result;
    }
    struct stat info;
    if (system_calls().fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
      system_calls().close(fd);
      result.error = EISDIR;
      return result;
    }
    result.handle = fd;
    result.identity = identity_of(info);
    return result;
  }

  int read_access(const std::string& host_path) override {
    if (system_calls().faccessat(AT_FDCWD, host_path.c_str(), R_OK, AT_EACCESS) == 0) return 0;
    return errno;
  }

  std::vector<std::string> case_spellings(const std::string& host_path) override {
    return spellings_beside(host_path);
  }

  std::vector<std::vector<std::string>> spellings_on_path(const std::string& host_path) override {
    return spellings_along(host_path);
  }

  IdentityResult identify(const std::string& host_path) override {
    IdentityResult result;
    struct stat info;
    if (system_calls().fstatat(AT_FDCWD, call_path(host_path), &info, 0) != 0) {
      result.error = errno;
      return result;
    }
    result.identity = identity_of(info);
    return result;
  }

  int lock_working_directory(int wait_ms, const std::function<bool()>& stopping) override {
    if (directory_lock_ < 0) {
      directory_lock_ = retry_on_eintr([] { return system_calls().open(".", kDirectoryFlags, 0); });
      if (directory_lock_ < 0) return errno;
    }
    const int error = lock_within(directory_lock_, wait_ms, stopping);
    if (error != 0) unlock_working_directory();
    return error;
  }

  void unlock_working_directory() override {
    if (directory_lock_ >= 0) system_calls().close(directory_lock_);
    directory_lock_ = -1;
  }

  ~PosixHostFiles() override { unlock_working_directory(); }

  OpenedFile open_regular_for_reading(const std::string& host_path) override {
    OpenedFile result;
    constexpr int kFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK;
    int fd = retry_on_eintr([&] { return system_calls().open(host_path.c_str(), kFlags, 0); });
    if (fd < 0) {
      result.error = errno;
      return result;
    }
    struct stat info;
    int error = system_calls().fstat(fd, &info) != 0 ? errno : regular_file_error(info);
    if (error != 0) {
      system_calls().close(fd);
      result.error = error;
      return result;
    }
    result.handle = fd;
    result.identity = identity_of(info);
    return result;
  }

  ReadResult read(int handle, char* buffer, std::size_t size) override {
    ReadResult result;
    ssize_t count = retry_on_eintr([&] { return system_calls().read(handle, buffer, size); });
    if (count < 0) {
      result.error = errno;
      return result;
    }
    result.count = static_cast<std::size_t>(count);
    return result;
  }

  // The descriptor is gone after close() whatever it reports; EINTR means
  // no more than that.
  int close(int handle) override {
    // EINTR is not retried: a second close could hit a descriptor opened since under the same
    // number.
    if (system_calls().close(handle) == 0 || errno == EINTR) return 0;
    return errno;
  }

  int remove(const std::string& host_path) override {
    // With flags 0 unlinkat does not remove directories, and for a symbolic link it removes the
    // link, not the target.
    int result =
        retry_on_eintr([&] { return system_calls().unlinkat(AT_FDCWD, host_path.c_str(), 0); });
    return result == 0 ? 0 : errno;
  }

 private:
  // "/home/user" as "home\user"; "/" as "".
  static std::string dos_form(std::string_view host_directory) {
    while (!host_directory.empty() && host_directory.front() == '/')
      host_directory.remove_prefix(1);
    std::string result(host_directory);
    std::replace(result.begin(), result.end(), '/', '\\');
    while (!result.empty() && result.back() == '\\') result.pop_back();
    return result;
  }

  // Here ENOENT on the last component also counts as a missing directory, because that component
  // is the directory to be listed.
  static DirectoryListing failed_listing(int error) {
    DirectoryListing listing;
    listing.error = error;
    listing.directory_missing = is_missing(error);
    return listing;
  }

  // The entries of the directory `dos_directory`: every one, or with
  // `spelling` only those whose name it is in some letter case.
  DirectoryListing listing_of(std::string_view dos_directory, const std::string_view* spelling) {
    DirectoryListing listing;
    HostPath directory = resolve_existing(dos_directory);
    if (!directory.ok()) return failed_listing(directory.error);
    OpenDirectory opened(directory.path);
    if (opened.error() != 0) return failed_listing(opened.error());
    if (spelling == nullptr && !is_root(opened.fd())) {
      add_entry(opened, directory.path, ".", listing);
      add_entry(opened, directory.path, "..", listing);
    }
    Names names = opened.names();
    for (const std::string& name : names.names) {
      if (spelling == nullptr || equal_ignoring_case(name, *spelling)) {
        add_entry(opened, directory.path, name, listing);
      }
    }
    listing.error = names.error;
    return listing;
  }

  // The working directory, open while its lock is held; -1 otherwise.
  int directory_lock_ = -1;
};

}  // namespace

std::unique_ptr<HostFiles> make_posix_host_files() { return std::make_unique<PosixHostFiles>(); }

}  // namespace querno::platform
