#include "tools/pkzip/pkzip.h"

#include <cerrno>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/conventional_options.h"
#include "platform/system_calls.h"
#include "platform/visible_text.h"
#include "tools/pkzip/archive_file.h"
#include "tools/pkzip/change_record.h"
#include "tools/pkzip/comment_input.h"
#include "tools/pkzip/comment_plan.h"
#include "tools/pkzip/comment_writer.h"
#include "tools/pkzip/end_record.h"
#include "tools/pkzip/options.h"

namespace querno::pkzip {
namespace {

constexpr std::string_view kHelp =
    "Usage: pkzip [-k] -z [--] ARCHIVE <COMMENT\n"
    "       pkzip --help | --version\n"
    "\n"
    "Sets the archive comment of the ZIP archive ARCHIVE to what standard input\n"
    "holds, up to its end or its first Ctrl-Z (at most 65,535 bytes), and\n"
    "changes nothing else in the file.\n"
    "\n"
    "  -z   take the archive comment from standard input (required)\n"
    "  -k   keep the archive's modification time\n"
    "  --   end of the options: ARCHIVE may begin with \"-\"\n"
    "\n"
    "Exit status: 0 when the comment is written; 1 when the archive is refused\n"
    "or could not be changed, and is then as it was; 2 for a refused command\n"
    "line. The lines on standard error begin with \"pkzip: \".\n"
    "\n"
    "See pkzip(1).\n";

constexpr std::string_view kTerminalNote =
    "pkzip: type the archive comment; end it with Ctrl-D at the start of a line";

constexpr std::string_view kWaitingNote = "waiting for another run that holds the archive";

constexpr std::uint64_t kBeforeLength = 3;

// What the writes replace: the bytes from the comment-length field of
// `record` to the end of the file, and the three record bytes before them.
struct OldTail {
  std::string before_length;
  std::string bytes;
};

// Reads the OldTail of `record` from the archive's end. 0, or the errno.
int read_old_tail(ArchiveEnd& end, const EndRecord& record, OldTail& tail) {
  const std::uint64_t start = record.position + kCommentLengthOffset - kBeforeLength;
  const std::optional<std::span<const std::uint8_t>> bytes = end.fetch(start, end.size() - start);
  if (!bytes) return end.error();
  tail.before_length.assign(bytes->begin(), bytes->begin() + kBeforeLength);
  tail.bytes.assign(bytes->begin() + kBeforeLength, bytes->end());
  return 0;
}

// Opens the archive that `dos_name` names into `file`: by the name as
// written first, and through the lookup of whole names in any letter case
// only when that fails, so that the usual case looks the path up once. The
// file written is always the one whose whole name was given, never one
// whose 8.3 form it is. The path, or the lookup's error.
platform::HostPath open_archive(platform::HostFiles& host, std::string_view dos_name,
                                std::optional<ArchiveFile>& file) {
  const platform::HostPath written = host.written_path(dos_name);
  if (written.ok()) {
    file.emplace(written.path);
    if (file->error() == 0) return written;
  }
  const platform::HostPath found = host.resolve_whole_names(dos_name);
  if (found.ok()) file.emplace(found.path);
  return found;
}

// One archive's run, from the open file to the written comment.
class CommentRun {
 public:
  CommentRun(const Options& options, const Streams& streams)
      : options_(options), streams_(streams), name_(platform::visible_text(options.archive)) {}

  int run(platform::HostFiles& host) {
    std::optional<ArchiveFile> opened;
    const platform::HostPath path = open_archive(host, options_.archive, opened);
    if (path.error == ENOTUNIQ) {
      return refuse(
          "a name on its path stands in its directory in more than one letter case, and none "
          "is spelled as given");
    }
    if (!path.ok()) return refuse(std::strerror(path.error));
    ArchiveFile& file = *opened;
    if (file.error() == ELOOP) {
      return refuse("a symbolic link on the way; no archive is written through one");
    }
    if (file.error() != 0) return refuse(std::strerror(file.error()));
    if (!file.regular()) return refuse("not a regular file");
    if (file.write_protected()) return refuse("write-protected (no write permission is set)");
    if (int error = file.lock([&] { streams_.write_line(streams_.error, message(kWaitingNote)); },
                              [&] { return streams_.stop_signal() != 0; })) {
      if (error == ECANCELED) return ended_by_stop();
      if (error == EWOULDBLOCK) {
        return refuse("another process still holds the archive's lock after " +
                      std::to_string(kLockWaitMilliseconds / 1000) +
                      " seconds; the archive is not changed");
      }
      return refuse("cannot lock the archive: " + errno_text(error));
    }
    return run_locked(file);
  }

 private:
  static std::string errno_text(int error) { return std::strerror(error); }

  std::string message(std::string_view why) const {
    return "pkzip: " + name_ + ": " + std::string(why);
  }

  // From the end record to the last write, with the archive's lock held.
  int run_locked(const ArchiveFile& file) {
    FileSource source(file.fd(), static_cast<std::uint64_t>(file.info().st_size));
    ArchiveEnd end(source);
    const EndRecordSearch found = find_end_record(end);
    if (found.problem != EndRecordProblem::kNone && !own_unfinished_work(file, end, found)) {
      return refuse(describe_problem(found));
    }
    const CommentInput comment = read_input();
    if (comment.error != 0) return refuse("cannot read the comment: " + errno_text(comment.error));
    if (comment.too_long) return refuse("the comment is longer than 65,535 bytes");
    return write(file, end, found.record, comment.text);
  }

  // Bytes after the comment, or a comment that runs past the end of the
  // file, that an interrupted run left: its record is there and vouches for
  // them.
  static bool own_unfinished_work(const ArchiveFile& file, ArchiveEnd& end,
                                  const EndRecordSearch& found) {
    if (found.problem != EndRecordProblem::kDataAfterEnd &&
        found.problem != EndRecordProblem::kCommentPastEnd) {
      return false;
    }
    OldTail tail;
    if (read_old_tail(end, found.record, tail) != 0) return false;
    return record_of(file, found.record).vouches_for(found.record.position, tail.bytes);
  }

  // The record of a change of `record`, with `contents` to write.
  static ChangeRecord record_of(const ArchiveFile& file, const EndRecord& record,
                                std::string contents = "") {
    return ChangeRecord(file.directory_fd(),
                        change_record_name(file.info().st_dev, file.info().st_ino, record.position),
                        std::move(contents));
  }

  // The system clears the set-user-ID and set-group-ID bits of a file that
  // a user other than root writes; its owner may set them again, and does.
  // (The set-group-ID bit stays cleared when the owner is not in the file's
  // group: the system drops it then.)
  static void keep_special_bits(const ArchiveFile& file) {
    constexpr mode_t kSpecialBits = S_ISUID | S_ISGID;
    constexpr mode_t kPermissions = 07777;
    const mode_t mode = file.info().st_mode & kPermissions;
    if ((mode & kSpecialBits) == 0 || !owned_by_us(file)) return;
    struct stat now;
    if (platform::system_calls().fstat(file.fd(), &now) != 0) return;
    if ((now.st_mode & kPermissions) != mode) platform::system_calls().fchmod(file.fd(), mode);
  }

  static bool owned_by_us(const ArchiveFile& file) {
    return file.info().st_uid == platform::system_calls().geteuid();
  }

  CommentInput read_input() {
    if (is_terminal(streams_.input)) streams_.write_line(streams_.error, kTerminalNote);
    return read_comment(streams_.input);
  }

  int write(const ArchiveFile& file, ArchiveEnd& end, const EndRecord& record,
            const std::string& comment) {
    OldTail old_tail;
    if (int error = read_old_tail(end, record, old_tail)) {
      return refuse("cannot read the archive: " + errno_text(error));
    }
    if (forms_signature(old_tail.before_length, comment)) {
      return refuse(
          "the comment would hold an end-of-central-directory signature (PK\\x05\\x06), which "
          "readers would take for the end of the archive");
    }
    const FileTimes times{file.info().st_atim, file.info().st_mtim};
    if (options_.keep_date && !owned_by_us(file)) {
      // Setting a file's times needs more rights than writing it: those of
      // its owner, who may always set them on a file it has open for
      // writing. Anyone else finds out before anything changes.
      if (int error = set_times(file.fd(), times)) {
        return refuse("cannot keep the file's date: " + errno_text(error));
      }
    }
    // The last moment at which a request to end the run stops this one
    // with the archive as it was; once the writes have begun they finish.
    if (streams_.stop_signal() != 0) return ended_by_stop();
    const CommentPlan plan = plan_comment(record.position, old_tail.bytes, comment, page_size());
    ChangeRecord change =
        record_of(file, record,
                  change_record_contents({record.position, old_tail.bytes, comment, page_size()}));
    const ArchiveTail tail{file.fd(), record.position, old_tail.bytes};
    const WriteResult result = write_comment(tail, plan, change, times, options_.keep_date);
    keep_special_bits(file);
    if (!result.ok()) return report_failure(result);
    streams_.write_line(streams_.output,
                        name_ + ": comment set (" + std::to_string(comment.size()) + " bytes)");
    return kCommentWritten;
  }

  int report_failure(const WriteResult& result) {
    std::string message =
        result.kept ? std::string("cannot ") + result.step + ": " + errno_text(result.error)
                    : std::string(
                          "the file system did not keep the change: it reported the "
                          "writes as done, yet the archive does not hold them");
    message +=
        result.restored ? "; the archive is unchanged" : "; restoring the old comment failed too";
    return refuse(message);
  }

  // The status of a run stopped by a request to end, as the signal would
  // have ended the program: no message, nothing changed.
  int ended_by_stop() const { return 128 + streams_.stop_signal(); }

  int refuse(const std::string& why) {
    streams_.write_line(streams_.error, message(why));
    return kFailed;
  }

  // Both references must outlive the run; run_pkzip keeps the parsed options in a local until run
  // returns.
  const Options& options_;
  const Streams& streams_;
  const std::string name_;
};

}  // namespace

int run_pkzip(std::span<const std::string_view> args, const Streams& streams,
              platform::HostFiles& host) {
  const ParsedOptions parsed = parse_options(args);
  if (!parsed.ok()) {
    streams.write_line(streams.error, "pkzip: " + platform::visible_text(parsed.error));
    streams.write_line(streams.error, kUsage);
    streams.write_line(streams.error, kTryHelp);
    return kUsageError;
  }
  return CommentRun(parsed.options, streams).run(host);
}

std::optional<int> answer_help_or_version(std::span<const std::string_view> args,
                                          const Streams& streams) {
  return platform::answer_conventional_option(args, {"pkzip", kHelp}, streams);
}

int run_pkzip_program(std::span<const std::string_view> args, const Streams& streams,
                      platform::HostFiles& host) {
  if (const std::optional<int> status = answer_help_or_version(args, streams)) return *status;
  return run_pkzip(args, streams, host);
}

}  // namespace querno::pkzip
