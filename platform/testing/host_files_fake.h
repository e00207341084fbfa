// An in-memory HostFiles for tests: a tree of directories and files with
// contents and attributes, a settable current directory and free space, and
// injected errno values for any operation on any path.
//
//   FakeHostFiles fake;                       // an empty root, also current
//   fake.add_file("C:\\WORK\\CMT.TXT", "text");
//   fake.add_directory("C:\\WORK\\SUBDIR");
//   fake.set_current_directory("C:\\WORK");
//   fake.fail(FakeHostFiles::Operation::kOpen, "C:\\WORK\\CMT.TXT", EACCES);
//
// Names are stored as added (their "host" case) and looked up by the rules of
// platform/host_files.h. The fake's host paths are DOS-like: "C:\" and the
// stored names joined by backslashes ("C:\WORK\CMT.TXT"), so that what a test
// added is what it finds in removed() and opened(). Directories list "." and
// ".." first (not the root), then their entries in the order they were added.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host_files.h"

namespace querno::platform {

// What a fake entry carries beside its name and contents.
struct FakeAttributes {
  bool read_only = false;
  bool hidden = false;  // also set for a name that begins with "."
  bool system = false;
};

class FakeHostFiles : public HostFiles {
 public:
  enum class Operation {
    kCurrentDirectory,  // current_directory(); the path is ignored
    kResolve,           // resolve_*, list_directory: the path and all below it
    kList,              // list_directory of exactly that directory
    kFreeSpace,         // free_space(); the path is ignored
    kOpen,              // open_for_reading, open_regular_for_reading
    kRead,              // read on a handle opened on the path
    kClose,             // close of such a handle (the handle is closed anyway)
    kRemove,            // remove
    kLock,              // lock_working_directory(); the path is ignored
  };

  using Attributes = FakeAttributes;

  FakeHostFiles();
  ~FakeHostFiles() override;

  // --- Building the tree --------------------------------------------------
  // `path` is absolute, with or without "C:", either separator, in the case
  // to store: "C:\\WORK\\CMT.TXT", "\\WORK\\cmt.txt", "/work/x". The
  // directories on the way are found by the lookup rules (so "\\work\\x"
  // goes into WORK) and added when missing; the last name is taken exactly,
  // so names that differ only in case can stand side by side. An existing
  // file gets the new contents and attributes.
  void add_file(std::string_view path, std::string_view contents = "", Attributes attributes = {});
  void add_directory(std::string_view path, Attributes attributes = {});
  // Makes `path` (absolute, as above) the current directory, adding it when
  // missing.
  void set_current_directory(std::string_view path);
  void set_free_space(std::uint64_t bytes) { free_bytes_ = bytes; }

  // --- Injected failures ----------------------------------------------------
  // From now on `operation` on `path` fails with `error`. `path` is written as
  // for add_file (any case); "" means every path. For kRead the first `after`
  // bytes of the file are still delivered, for kList the first `after`
  // entries (the listing then carries the error); other operations ignore it.
  void fail(Operation operation, std::string_view path, int error, std::size_t after = 0);
  void clear_failures() { failures_.clear(); }

  // --- What the code did ----------------------------------------------------
  // Host paths in the order of the calls that succeeded.
  const std::vector<std::string>& removed() const { return removed_; }
  const std::vector<std::string>& opened() const { return opened_; }
  // Handles opened and not yet closed.
  std::size_t open_handles() const { return handles_.size(); }
  // Whether `path` (any DOS path, resolved by the lookup rules) exists, and
  // the contents of the file it names ("" when none).
  bool exists(std::string_view path);
  std::string contents(std::string_view path);

  // --- HostFiles ------------------------------------------------------------
  using HostFiles::current_directory;
  HostPath current_directory(char drive) override;
  HostPath resolve_existing(std::string_view dos_path) override;
  HostPath written_path(std::string_view dos_path) override;
  HostPath resolve_for_create(std::string_view dos_path) override;
  HostPath resolve_whole_names(std::string_view dos_path) override;
  DirectoryListing list_directory(std::string_view dos_directory) override;
  // list_directory's entries of that name, with its failures.
  DirectoryListing list_spellings(std::string_view dos_directory, std::string_view name) override;
  FreeSpace free_space() override;
  OpenedFile open_for_reading(const std::string& host_path) override;
  // The fake has no symbolic links, FIFOs or devices: a file with the system
  // attribute stands for what is neither a regular file nor a directory.
  OpenedFile open_regular_for_reading(const std::string& host_path) override;
  // A failure injected for kOpen; otherwise 0 for any file that exists.
  int read_access(const std::string& host_path) override;
  std::vector<std::string> case_spellings(const std::string& host_path) override;
  std::vector<std::vector<std::string>> spellings_on_path(const std::string& host_path) override;
  // Each node has an inode number of its own, and a change time that counts
  // the times its contents or attributes were set.
  IdentityResult identify(const std::string& host_path) override;
  // A failure injected for kLock on "" (every path), without a pause: one
  // of EWOULDBLOCK stands for a lock that another holds for the whole wait,
  // and gives ECANCELED instead when the wait is not 0 and `stopping` holds.
  // Otherwise 0, and working_directory_locked() tells whether the lock is
  // held.
  int lock_working_directory(int wait_ms, const std::function<bool()>& stopping) override;
  void unlock_working_directory() override { directory_locked_ = false; }
  bool working_directory_locked() const { return directory_locked_; }
  ReadResult read(int handle, char* buffer, std::size_t size) override;
  int close(int handle) override;
  int remove(const std::string& host_path) override;

 private:
  struct Node;
  struct Handle {
    std::shared_ptr<Node> node;
    std::string key;
    std::size_t position = 0;
  };
  struct Injected {
    Operation operation;
    std::string key;
    int error;
    std::size_t after;
  };
  struct Walk;

  Node& add_node(std::string_view path, bool directory);
  // How walk finds each name: by the lookup rules, the last one for a file
  // about to be created, or every one by its whole name.
  enum class Rule { kLookup, kCreate, kWholeNames };
  Walk walk(std::string_view dos_path, Rule rule);
  Walk descend(const std::vector<std::string>& names, Rule rule) const;
  static Walk created_in(const std::shared_ptr<Node>& directory, const std::string& name);
  const Injected* failure(Operation operation, std::string_view key) const;
  const Injected* resolve_failure(std::string_view key) const;
  std::string key_of(std::string_view dos_path) const;
  DosEntry entry_for(const Node& node, std::string_view short_name) const;

  std::shared_ptr<Node> root_;
  std::vector<std::string> current_;  // stored names from the root
  std::uint64_t free_bytes_ = 0;
  std::vector<Injected> failures_;
  std::map<int, Handle> handles_;
  int next_handle_ = 3;
  std::vector<std::string> removed_;
  std::vector<std::string> opened_;
  std::uint64_t next_inode_ = 1;
  bool directory_locked_ = false;
};

}  // namespace querno::platform
