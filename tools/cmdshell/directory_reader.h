// Reading host directories for "dir", by host name and without following a
// symbolic link to a directory.
#pragma once

#include <string>
#include <vector>

namespace querno::cmdshell {

enum class EntryKind {
  kFile,             // a regular file, or a symbolic link to one
  kDirectory,        // a directory itself
  kLinkedDirectory,  // a symbolic link to a directory: never entered
  kOther,            // anything else: devices, pipes, sockets, broken links
};

struct DirectoryEntry {
  std::string name;  // the host name
  EntryKind kind = EntryKind::kOther;
};

// An open host directory. Move-only; closed when destroyed.
class Directory {
 public:
  // The process's current directory.
  static Directory open_current();
  // The subdirectory `name` of this one; refused (ELOOP) when `name` is a
  // symbolic link, so that the walk cannot leave the tree or loop.
  Directory open_child(const std::string& name) const;

  Directory(Directory&& other) noexcept;
  Directory& operator=(Directory&& other) = delete;
  Directory(const Directory&) = delete;
  ~Directory();

  // 0 when the directory is open, otherwise the errno of the failed open.
  int error() const { return error_; }

  // The entries, without "." and "..", sorted by host name in byte order.
  // `error` gets 0 or the errno of a failed read (the entries read until then
  // are kept).
  std::vector<DirectoryEntry> read_entries(int& error) const;

 private:
  Directory(int fd, int error) : fd_(fd), error_(error) {}

  int fd_;
  int error_;
};

}  // namespace querno::cmdshell
