// Carrying out a CommentPlan on an open archive, and putting the old tail
// back when a step fails.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string_view>

#include "tools/pkzip/comment_plan.h"

namespace querno::pkzip {

struct FileTimes {
  struct timespec access = {};
  struct timespec modification = {};
};

struct WriteResult {
  int error = 0;          // errno of the step that failed; 0 when the comment is written
  const char* step = "";  // what that step was doing
  bool restored = true;   // the old tail and size are back after a failure
  bool ok() const { return error == 0; }
};

// The size of the pages in which the kernel writes a file.
std::uint64_t page_size();

// Sets the access and modification times of the file `fd`. 0, or the errno.
int set_times(int fd, const FileTimes& times);

// Runs `plan` on the file `fd`, whose bytes from the plan's image offset to
// its old end are `old_tail`. With `keep_times`, the file gets `times` back
// afterwards. When a step fails, the old tail and size are written back and
// the file gets `times` back; the result names the step and its errno.
WriteResult write_comment(int fd, const CommentPlan& plan, std::string_view old_tail,
                          const FileTimes& times, bool keep_times);

}  // namespace querno::pkzip
