#include "tools/pkzip/comment_writer.h"

#include "platform/system_calls.h"
#include "tools/pkzip/end_record.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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

// True when the file `fd` ends at `offset` + the size of `bytes` and holds
// `bytes` at `offset`: one status and one read of the file's end.
bool holds(int fd, std::uint64_t offset, std::string_view bytes) {
  struct stat info;
  if (system_calls().fstat(fd, &info) != 0 ||
      static_cast<std::uint64_t>(info.st_size) != offset + bytes.size()) {
    return false;
  }
  std::string read_back(bytes.size(), '\0');
  std::size_t done = 0;
  while (done < read_back.size()) {
    const ssize_t count = retry_on_eintr([&] {
      return system_calls().pread(fd, read_back.data() + done, read_back.size() - done,
                                  static_cast<off_t>(offset + done));
    });
    if (count <= 0) return false;
    done += static_cast<std::size_t>(count);
  }
  return read_back == bytes;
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
  // way leaves bytes that the next run knows as its own.
  WriteResult fail(const char* step, int error, const CommentPlan& plan) {
    record_.create();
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
