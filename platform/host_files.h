// DOS-style names over the host file system, behind one interface with a POSIX
// implementation and an in-memory fake, so that a test can hand any service any
// host failure.
//
// There is one drive, C:, whose root is the host's root directory. Its current
// directory is the process's working directory. "\" and "/" both separate
// components. Each component is looked up in its host directory
// case-insensitively for ASCII letters (an exact-case entry wins, otherwise the
// first in byte order); a host name longer than 8.3 is also found through its
// 8.3 form. Errors are reported as errno values; the services map them to
// their codes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace querno::platform {

struct HostPath {
  std::string path;  // the host path, when error == 0
  int error = 0;     // the errno that stopped the lookup
  // True when a directory of the path, not its last component, is missing.
  bool directory_missing = false;
  bool ok() const { return error == 0; }
};

// One directory entry as the DOS view shows it.
struct DosEntry {
  std::string short_name;  // 8.3 form: "README.TXT", "SUBDIR", ".", ".."
  std::string host_name;   // the name on the host
  bool directory = false;
  bool read_only = false;  // the user may not write it
  bool hidden = false;     // the host name begins with "." (not "." or "..")
  bool system = false;     // neither a regular file nor a directory
};

struct DirectoryListing {
  std::vector<DosEntry> entries;  // in the host's order; names without an 8.3 form left out
  int error = 0;
  bool directory_missing = false;
};

struct FreeSpace {
  std::uint64_t bytes = 0;
  int error = 0;
};

// A file opened for reading.
struct OpenedFile {
  int handle = -1;
  int error = 0;
};

struct ReadResult {
  std::size_t count = 0;  // 0 at the end of the file
  int error = 0;
};

class HostFiles {
 public:
  virtual ~HostFiles() = default;

  // The drive's current directory in DOS form: backslashes, the host's letter
  // case, no drive letter, no trailing backslash ("" for the root). `error`
  // in the HostPath when it cannot be read.
  virtual HostPath current_directory() = 0;

  // Finds the host entry that `dos_path` names; every component must exist.
  virtual HostPath resolve_existing(std::string_view dos_path) = 0;
  // As resolve_existing for the directories of `dos_path`; the last component
  // becomes the host name of the entry it matches, or stays as written when
  // nothing matches (for a file about to be created).
  virtual HostPath resolve_for_create(std::string_view dos_path) = 0;

  // The entries of the directory that `dos_directory` names ("" or "." for the
  // current directory).
  virtual DirectoryListing list_directory(std::string_view dos_directory) = 0;
  // What the file system of the current directory has free for the user.
  virtual FreeSpace free_space() = 0;

  virtual OpenedFile open_for_reading(const std::string& host_path) = 0;
  virtual ReadResult read(int handle, char* buffer, std::size_t size) = 0;
  // errno, or 0.
  virtual int close(int handle) = 0;
  // Deletes a file; errno, or 0.
  virtual int remove(const std::string& host_path) = 0;
};

// The 8.3 form of a host name (upper case, at most 8.3), or "" when the name
// has none (a second dot, or a character that no DOS name may hold).
std::string short_form(std::string_view host_name);

std::unique_ptr<HostFiles> make_posix_host_files();

}  // namespace querno::platform
