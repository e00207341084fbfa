// The record of an unfinished change: a file beside the archive, made before
// the first write of a change that passes through states with bytes after
// the comment, and removed after its last write. Its name says which archive
// and which end record it is about; its lines say what the change is: the
// record's position, the old length field, and the size and checksums of the
// bytes that followed the length field before the change and of the new
// comment, piece by piece up to each page boundary of the file, where a kill
// can cut a write short. After a failed step, before the old tail is put
// back, a line with the checksum of what the archive then holds is added.
// While the record is there, and only when the archive's tail is one that
// the change's writes (or the restore after them) can have left, the bytes
// after that record's comment, or a comment that runs past the end of the
// file, are this program's own unfinished work, not foreign data.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace querno::pkzip {

// The name of the record for the end record at `record_position` of the file
// with `device` and `inode`: ".pkzip-unfinished-DEVICE-INODE-POSITION".
std::string change_record_name(std::uint64_t device, std::uint64_t inode,
                               std::uint64_t record_position);

// A change of the comment of the end record at `record_position`, whose
// archive held `old_tail` from the comment-length field to its end before
// it, to hold `comment`, in a file written in pages of `page_size` bytes.
struct CommentChange {
  std::uint64_t record_position = 0;
  std::string_view old_tail;
  std::string_view comment;
  std::uint64_t page_size = 4096;
};

// The contents of the record of `change`.
std::string change_record_contents(const CommentChange& change);

// The line that `contents` gets when a step has failed and the archive holds
// `tail` from the comment-length field to its end.
std::string change_record_state(std::string_view contents, std::string_view tail);

// True when `contents` is the record of a change of the end record at
// `record_position` that can have left `tail` (from the comment-length field
// to the end of the file): each byte of its length field that of the old
// length, of the new one or 0, and the bytes after it what followed the
// length field before the change or the new comment, whole or up to a page
// boundary of the file; or, after a failed step, the tail that the record
// noted then, with its length field or 0. A record of another change, cut
// short or damaged, vouches for nothing.
bool record_vouches_for(std::string_view contents, std::uint64_t record_position,
                        std::string_view tail);

// The record `name` in the directory `directory_fd` (AT_FDCWD for the
// working directory). The caller holds the archive's lock.
class ChangeRecord {
 public:
  // `contents` is what create() writes.
  ChangeRecord(int directory_fd, std::string name, std::string contents = "")
      : directory_fd_(directory_fd), name_(std::move(name)), contents_(std::move(contents)) {}

  // True when the record is there, a regular file of the user's own with no
  // other name (a file that someone else made or can write is no record of
  // this program's), and its contents vouch for `tail` at `record_position`
  // (record_vouches_for).
  bool vouches_for(std::uint64_t record_position, std::string_view tail) const;
  // Makes the record with its contents, in place of one of that name that an
  // earlier run of the user's left; once made, again does nothing. Anyone
  // else's file of that name (another user's, or one with a second name)
  // stays, and the record is not made: EEXIST. The contents are written under
  // another name first, so that the record is never there in part. 0, or the
  // errno.
  int create();
  // Adds to the record made that the archive now holds `tail` from the
  // comment-length field to its end (change_record_state). 0, or the errno.
  int note_state(std::string_view tail);
  // Removes the record if this object made it, or if it is a file of the
  // user's own that an earlier run left; anyone else's file of that name
  // stays. A record that cannot be removed stays: it only ever vouches for
  // what its own change can have left.
  void remove();

 private:
  std::optional<std::string> read_own() const;

  int directory_fd_;
  std::string name_;
  std::string contents_;
  bool made_ = false;
};

}  // namespace querno::pkzip
