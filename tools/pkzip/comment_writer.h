// Carrying out a CommentPlan on an open archive, and putting the old tail
// back when a step fails.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string_view>

#include "tools/pkzip/change_record.h"
#include "tools/pkzip/comment_plan.h"

namespace querno::pkzip {

struct FileTimes {
  struct timespec access = {};
  struct timespec modification = {};
};

struct WriteResult {
  int error = 0;          // errno of the step that failed; 0 when every step was done
  const char* step = "";  // what that step was doing
  // False when every step was reported done, yet the file does not hold
  // what they wrote (a file system that says yes and keeps nothing).
  bool kept = true;
  bool restored = true;  // the old tail and size are back after a failure
  bool ok() const { return error == 0 && kept; }
};

// The size of the pages in which the kernel writes a file.
std::uint64_t page_size();

// Sets the access and modification times of the file `fd`. 0, or the errno.
int set_times(int fd, const FileTimes& times);

// The archive that a plan runs on: the file, its end record's position, and
// its bytes from the comment-length field to the end before the plan.
struct ArchiveTail {
  int fd = -1;
  std::uint64_t record_position = 0;
  std::string_view bytes;
};

// Runs `plan` on `archive`. When the plan needs it, `record` is made before
// the first write; it is removed once the archive ends with its comment
// again. With `keep_times`, the file gets `times` back afterwards. Then the
// file's size and its bytes from the comment-length field on are read back:
// a file system that reported the writes done without keeping them fails
// the change (kept is false). When a step fails, or the change was not
// kept, the old tail and size are written back (under the record) and the
// file gets `times` back; restored says whether the file then holds them.
// The result names the step and its errno. A failure to make the record
// changes nothing.
WriteResult write_comment(const ArchiveTail& archive, const CommentPlan& plan, ChangeRecord& record,
                          const FileTimes& times, bool keep_times);

}  // namespace querno::pkzip
