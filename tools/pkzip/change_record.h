// The record of an unfinished change: an empty file beside the archive,
// made before the first write of a change that passes through states with
// bytes after the comment, and removed after its last write. Its name says
// which archive and which end record it is about, so that it carries no
// data that a kill could leave half written; while it is there, the bytes
// after that record's comment (or a comment that runs past the end of the
// file) are this program's own unfinished work, not foreign data.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace querno::pkzip {

// The name of the record for the end record at `record_position` of the file
// with `device` and `inode`: ".pkzip-unfinished-DEVICE-INODE-POSITION".
std::string change_record_name(std::uint64_t device, std::uint64_t inode,
                               std::uint64_t record_position);

// The record `name` in the directory `directory_fd` (AT_FDCWD for the
// working directory). The caller holds the archive's lock.
class ChangeRecord {
 public:
  ChangeRecord(int directory_fd, std::string name)
      : directory_fd_(directory_fd), name_(std::move(name)) {}

  // True when the record is there: a regular file of that name.
  bool exists() const;
  // Makes the record; one that is already there will do. 0, or the errno.
  int create();
  // Removes the record if it is there. A record that cannot be removed stays:
  // it only ever vouches for bytes after the comment of this very record.
  void remove();

 private:
  int directory_fd_;
  std::string name_;
};

}  // namespace querno::pkzip
