/*
 * Carries out a plan's steps in order on an open descriptor and undoes them at the first error.
 * write_comment hands the work to a Writer, which remembers whether bytes of the live comment may
 * have changed, so that the undo rewrites the old tail only then. Errors travel as errno values,
 * with 0 for success.
 */
#include "tools/pkzip/comment_writer.h"

#include "platform/system_calls.h"

#include <unistd.h>

#include <cerrno>

namespace querno::pkzip {
namespace {

using platform::retry_on_eintr;
using platform::system_calls;

int write_at(int fd, std::string_view bytes, std::uint64_t offset) {
  while (!bytes.empty()) {
    const ssize_t written = retry_on_eintr([&] {
      return system_calls().pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    });
    if (written < 0) return errno;
    // Without this, a write that makes no progress would loop forever.
    if (written == 0) return EIO;
    bytes.remove_prefix(static_cast<std::size_t>(written));
    offset += static_cast<std::uint64_t>(written);
  }
  return 0;
}

int truncate_to(int fd, std::uint64_t size) {
  const int result =
      retry_on_eintr([&] { return system_calls().ftruncate(fd, static_cast<off_t>(size)); });
  return result == 0 ? 0 : errno;
}

class Writer {
 public:
  Writer(int fd, const CommentPlan& plan, std::string_view old_tail, const FileTimes& times)
      : fd_(fd), plan_(plan), old_tail_(old_tail), times_(times) {}

  WriteResult run(bool keep_times) {
    for (const PlanStep& step : plan_.steps) {
      // Set before the step runs, because a write that fails may already have changed some bytes.
      tail_touched_ = tail_touched_ || step.touches_comment;
      if (int error = perform(step)) return fail(step.what, error);
    }
    if (keep_times) {
      if (int error = set_times(fd_, times_)) return fail("keep the file's date", error);
    }
    return {};
  }

 private:
  int perform(const PlanStep& step) {
    if (step.kind == PlanStep::Kind::kTruncate) return truncate_to(fd_, step.size);
    return write_at(fd_, plan_.bytes(step.range), step.range.offset);
  }

  // Puts the old tail and size back: first the old bytes, so that the old
  // comment is whole again, then the old size.
  WriteResult fail(const char* step, int error) {
    // `error` was captured by value, so the calls below may overwrite errno. After a completed
    // truncation, rewriting the old tail also grows the file back to old_end.
    bool restored = true;
    if (tail_touched_) restored = write_at(fd_, old_tail_, plan_.image_offset) == 0;
    // The truncation stands before `&& restored` so that it runs even when the rewrite failed.
    if (plan_.new_end > plan_.old_end) restored = truncate_to(fd_, plan_.old_end) == 0 && restored;
    // Comes last, since the writes above change the modification time; `restored` covers only
    // bytes and size.
    set_times(fd_, times_);
    return {error, step, restored};
  }

  int fd_;
  // The plan, tail and times are borrowed and must outlive the Writer.
  const CommentPlan& plan_;
  std::string_view old_tail_;
  const FileTimes& times_;
  bool tail_touched_ = false;
};

}  // namespace

std::uint64_t page_size() {
  const long size = sysconf(_SC_PAGESIZE);
  return size > 0 ? static_cast<std::uint64_t>(size) : 4096;
}

int set_times(int fd, const FileTimes& times) {
  const struct timespec both[2] = {times.access, times.modification};
  return system_calls().futimens(fd, both) == 0 ? 0 : errno;
}

WriteResult write_comment(int fd, const CommentPlan& plan, std::string_view old_tail,
                          const FileTimes& times, bool keep_times) {
  return Writer(fd, plan, old_tail, times).run(keep_times);
}

}  // namespace querno::pkzip
