#include "tools/pkzip/comment_writer.h"

#include "platform/system_calls.h"
#include "tools/pkzip/end_record.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>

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

int perform(int fd, const PlanStep& step) {
  if (step.kind == PlanStep::Kind::kTruncate) return truncate_to(fd, step.offset);
  return write_at(fd, step.bytes, step.offset);
}

// The bytes of the file `fd` from `offset` to its end, when they are at
// most `limit`: one status and one read of the file's end. nullopt when they
// are more, or cannot be read.
std::optional<std::string> read_to_end(int fd, std::uint64_t offset, std::uint64_t limit) {
  struct stat info;
  if (system_calls().fstat(fd, &info) != 0) return std::nullopt;
  const std::uint64_t size = static_cast<std::uint64_t>(info.st_size);
  if (size < offset || size - offset > limit) return std::nullopt;
  std::string bytes(static_cast<std::size_t>(size - offset), '\0');
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t count = retry_on_eintr([&] {
      return system_calls().pread(fd, bytes.data() + done, bytes.size() - done,
                                  static_cast<off_t>(offset + done));
    });
    if (count <= 0) return std::nullopt;
    done += static_cast<std::size_t>(count);
  }
  return bytes;
}

// True when the file `fd` holds `bytes` from `offset` to its end.
bool holds(int fd, std::uint64_t offset, std::string_view bytes) {
  const std::optional<std::string> read_back = read_to_end(fd, offset, bytes.size());
  return read_back && *read_back == bytes;
}

// The errno of the first step of `plan` that fails; 0 when all are done.
int run_steps(int fd, const CommentPlan& plan, const char*& failed_step) {
  for (const PlanStep& step : plan.steps) {
    if (int error = perform(fd, step)) {
      failed_step = step.what;
      return error;
    }
  }
  return 0;
}

class Writer {
 public:
  Writer(const ArchiveTail& archive, ChangeRecord& record, const FileTimes& times)
      : archive_(archive), record_(record), times_(times) {}

  WriteResult run(const CommentPlan& plan, bool keep_times) {
    if (plan.needs_record) {
      if (int error = record_.create()) return {error, "record the change beside the archive"};
    }
    const char* step = "";
    if (int error = run_steps(archive_.fd, plan, step)) return fail(step, error, plan);
    if (keep_times) {
      if (int error = set_times(archive_.fd, times_)) {
        return fail("keep the file's date", error, plan);
      }
    }
    if (!holds(archive_.fd, field(), plan.image)) {
      WriteResult result = fail("", 0, plan);
      result.kept = false;
      return result;
    }
    record_.remove();
    return {};
  }

 private:
  std::uint64_t field() const { return archive_.record_position + kCommentLengthOffset; }

  // Puts the old tail and size back, under the record, so that a kill on the
  // way leaves bytes that the next run knows as its own: the record notes
  // first what the failed step left, which may be any part of a write.
  WriteResult fail(const char* step, int error, const CommentPlan& plan) {
    if (record_.create() == 0) {
      const std::uint64_t largest = std::max(archive_.bytes.size(), plan.image.size());
      if (const std::optional<std::string> now = read_to_end(archive_.fd, field(), largest)) {
        record_.note_state(*now);
      }
    }
    const CommentPlan restore = plan_restore(archive_.record_position, archive_.bytes, page_size());
    const char* ignored = "";
    const bool restored =
        run_steps(archive_.fd, restore, ignored) == 0 && holds(archive_.fd, field(), restore.image);
    set_times(archive_.fd, times_);
    if (restored && plan.started_clean) record_.remove();
    WriteResult result;
    result.error = error;
    result.step = step;
    result.restored = restored;
    return result;
  }

  const ArchiveTail& archive_;
  ChangeRecord& record_;
  const FileTimes& times_;
};

}  // namespace

std::uint64_t page_size() {
  // Not through the system-call table: the C library knows the page size
  // from the process's start, and asks the kernel nothing.
  const long size = sysconf(_SC_PAGESIZE);
  return size > 0 ? static_cast<std::uint64_t>(size) : 4096;
}

int set_times(int fd, const FileTimes& times) {
  const struct timespec both[2] = {times.access, times.modification};
  return system_calls().futimens(fd, both) == 0 ? 0 : errno;
}

WriteResult write_comment(const ArchiveTail& archive, const CommentPlan& plan, ChangeRecord& record,
                          const FileTimes& times, bool keep_times) {
  return Writer(archive, record, times).run(plan, keep_times);
}

}  // namespace querno::pkzip
