// DOS-style names over the host file system, behind one interface with a POSIX
// implementation and an in-memory fake (platform/host_files_fake.h), so that a
// test can hand any service any host failure.
//
// There is one drive, C:, the current drive, whose root is the host's root
// directory. Its current directory is the process's working directory. Every
// other letter names no drive (ENODEV).
//
// A DOS path may begin with "C:" (either case); "\" and "/" both separate its
// components; a path that begins with a separator starts at the root, any
// other at the current directory. "." is skipped and ".." removes the
// component before it (at the root it stays at the root). Each other
// component is looked up in its host directory: an entry of exactly that name
// wins; otherwise the first entry in byte order whose name equals it ignoring
// ASCII case; otherwise the first in byte order whose 8.3 form (short_form)
// equals it upper-cased. So "readme.txt" finds README.TXT, "my archive.zip"
// finds "My Archive.zip", and "ABCDEFGH.IJ" finds "abcdefghij".
//
// Errors are errno values; the services map them onto their codes
// (services/host_errors.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/short_form.h"

namespace querno::platform {

// The one drive.
inline constexpr char kDrive = 'C';

struct HostPath {
  // The host path, when error == 0. For a DOS path that starts at the
  // current directory, the POSIX implementation gives a path relative to the
  // working directory. Opaque otherwise: hand it back to this interface or to
  // the host's own calls, and compare it only with other HostPaths.
  std::string path;
  int error = 0;  // the errno that stopped the lookup
  // True when a directory of the path, not its last component, is missing
  // (ENOENT or ENOTDIR on the way).
  bool directory_missing = false;
  // When the last component was found only through the 8.3 form of a longer
  // host name ("cmt.txt~" for CMT.TXT): that name; "" otherwise.
  std::string longer_name;
  bool ok() const { return error == 0; }
};

// Which file an entry is, and which state of it: two names of one file have
// the same device and inode, and a file that is replaced, or whose data or
// status changes, gets another identity (another inode or change time).
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t change_seconds = 0;
  long change_nanoseconds = 0;
  bool same_file(const FileIdentity& other) const {
    return device == other.device && inode == other.inode;
  }
  bool operator==(const FileIdentity&) const = default;
};

// One directory entry as the DOS view shows it.
struct DosEntry {
  // The 8.3 form: "README.TXT", "SUBDIR", "." and "..". Empty for a host
  // name that has no 8.3 form ("my archive.zip", ".profile"): such an entry
  // can be opened by its host name but matches no DOS pattern.
  std::string short_name;
  std::string host_name;  // the name on the host
  std::string host_path;  // the entry's HostPath::path
  bool directory = false;
  bool read_only = false;  // the user may not write it
  bool hidden = false;     // the host name begins with "." (not "." or "..")
  bool system = false;     // neither a regular file nor a directory
  // Of the file that the entry names (of a symbolic link itself when it
  // leads nowhere).
  FileIdentity identity;
};

struct DirectoryListing {
  // "." and ".." first (not in the root), then the other entries in the
  // host's order: byte order of the host names in the POSIX implementation,
  // the order they were added in the fake. Entries already read stay when a
  // later read of the directory fails.
  std::vector<DosEntry> entries;
  int error = 0;
  // True when the listed directory, or one above it, is missing.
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
  FileIdentity identity;  // of the file opened
};

struct IdentityResult {
  FileIdentity identity;
  int error = 0;
};

struct ReadResult {
  std::size_t count = 0;  // 0 at the end of the file
  int error = 0;
};

class HostFiles {
 public:
  virtual ~HostFiles() = default;

  // The current drive: always C.
  char current_drive() const { return kDrive; }

  // The current directory of `drive` (either case) in DOS form: backslashes,
  // the host's letter case, no drive letter, no leading or trailing
  // backslash ("" for the root; "home\user\files" for /home/user/files).
  // ENODEV for a letter that names no drive; getcwd's errno when the working
  // directory cannot be read.
  virtual HostPath current_directory(char drive) = 0;
  // The current drive's current directory.
  HostPath current_directory() { return current_directory(current_drive()); }

  // Finds the host entry that `dos_path` names; every component must exist.
  // A trailing separator names the directory itself. ENOENT (with
  // directory_missing when a directory on the way is missing), ENOTDIR,
  // ENODEV for another drive, or the errno of a failed directory read.
  virtual HostPath resolve_existing(std::string_view dos_path) = 0;
  // The HostPath that resolve_existing gives for `dos_path` when each of its
  // components exists as written, made without looking at the file system: a
  // caller that opens the path anyway can try this one first and resolve only
  // when the open fails, so that the usual case costs no lookup. EINVAL when
  // the path does not end in a name (a trailing separator, "." or ".."), which
  // resolve_existing would have to check for a directory; ENODEV for another
  // drive.
  virtual HostPath written_path(std::string_view dos_path) = 0;
  // As resolve_existing; when nothing has the name as written (ENOENT), the
  // name cut to its 8.3 form (short_form_of_path), so that a file is opened
  // by every name that a DOS directory search finds it by: "x.text" opens
  // x.tex, "cmt.txt " opens cmt.txt. For files that are only read.
  HostPath resolve_for_reading(std::string_view dos_path);
  // As resolve_existing for the directories of `dos_path`, for a file that is
  // about to be created, replaced or written: the last component becomes the
  // host name of the entry whose whole name it is in some letter case (never
  // one whose 8.3 form it is only: "dir.dat" does not name "dir.data"), or
  // stays as written when there is none. ENOTUNIQ when more than one entry
  // has that name in different letter cases; EINVAL when the path has no
  // last component (it ends in a separator, ".", or "..").
  virtual HostPath resolve_for_create(std::string_view dos_path) = 0;
  // As resolve_existing, with every component by its whole name only, for a
  // file that is about to be written in place: the entry spelled as written,
  // else the one entry whose name it is in another letter case; never one
  // whose 8.3 form it is only ("zz.zip" does not name "zz.zip-20270102").
  // ENOENT when none is there, ENOTUNIQ when no entry is spelled as written
  // and several have the name in other letter cases.
  virtual HostPath resolve_whole_names(std::string_view dos_path) = 0;

  // The entries of the directory that `dos_directory` names ("" or "." for
  // the current directory, "C:\WORK\" or "\WORK" for another). The errors of
  // resolve_existing, ENOTDIR when it is no directory, or the read's errno.
  virtual DirectoryListing list_directory(std::string_view dos_directory) = 0;
  // The entries of that directory whose host name is `name` in some letter
  // case ("dir.dat", "DIR.DAT"), as list_directory gives them, with its
  // errors; the other entries are not looked at, so that finding one file
  // costs one read of the names.
  virtual DirectoryListing list_spellings(std::string_view dos_directory,
                                          std::string_view name) = 0;
  // What the file system of the current directory has free for the user.
  virtual FreeSpace free_space() = 0;

  // Opens an existing file for reading only; nothing is created. EISDIR for a
  // directory.
  virtual OpenedFile open_for_reading(const std::string& host_path) = 0;
  // As open_for_reading, for a file that must be the user's own regular file
  // under its own name, such as a file that another program of the user has
  // just written there: never through a symbolic link (ELOOP), and without
  // waiting on a FIFO or device. EISDIR for a directory, EINVAL for anything
  // else that is not a regular file, EPERM for a file of another user or one
  // that has another name too (a hard link): someone else may have put it
  // there, or may write it.
  virtual OpenedFile open_regular_for_reading(const std::string& host_path) = 0;
  // 0 when the user may open the file `host_path` for reading, else the errno
  // that says why not (EACCES). Opens nothing, so a FIFO makes no one wait.
  virtual int read_access(const std::string& host_path) = 0;
  // The names in the directory of the entry `host_path` that equal its own
  // name ignoring ASCII case, its own among them, in the host's order: more
  // than one when the name stands there in several letter cases
  // ("CMT.TXT" beside "cmt.txt"). Empty when the entry or its directory
  // cannot be read.
  virtual std::vector<std::string> case_spellings(const std::string& host_path) = 0;
  // The case_spellings of each component of `host_path` in turn, from the
  // first below the root (or in the working directory, for a relative path)
  // to the last, up to the first that stands in its directory in more than
  // one letter case, or up to the last. Empty when a directory on the way
  // cannot be read.
  virtual std::vector<std::vector<std::string>> spellings_on_path(const std::string& host_path) = 0;
  // The identity of the file that `host_path` names, after symbolic links.
  virtual IdentityResult identify(const std::string& host_path) = 0;
  // Takes an exclusive advisory lock of the working directory for this
  // object, which holds it until unlock_working_directory() or its end, and
  // which no program it starts inherits. Needs only the right to read the
  // directory, and creates nothing. While another holds it, waits for it as
  // lock_within (platform/file_lock.h) does: at most `wait_ms`, and no longer
  // once `stopping` holds. 0 (also when it is held already), EWOULDBLOCK when
  // another still holds it, ECANCELED when `stopping` ended the wait, or the
  // errno.
  virtual int lock_working_directory(int wait_ms, const std::function<bool()>& stopping) = 0;
  virtual void unlock_working_directory() = 0;
  // Reads up to `size` bytes at the file's position.
  virtual ReadResult read(int handle, char* buffer, std::size_t size) = 0;
  // Closes a handle of open_for_reading; errno, or 0.
  virtual int close(int handle) = 0;
  // Deletes a file (not a directory); errno, or 0. It does not check the
  // read-only attribute: a caller that honours it looks at the entry first.
  virtual int remove(const std::string& host_path) = 0;
};

// The host's own files, through platform/system_calls.h.
std::unique_ptr<HostFiles> make_posix_host_files();

}  // namespace querno::platform
