#include "tools/builtin/builtin_interpreter.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <exception>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/host_files.h"
#include "platform/interpreter_status.h"
#include "platform/process.h"
#include "platform/signals.h"
#include "platform/system_calls.h"
#include "platform/terminate_handler.h"
#include "tools/cmdshell/interpreter.h"
#include "tools/cmdshell/output.h"
#include "tools/pkzip/pkzip.h"

namespace querno::builtin {
namespace {

using platform::system_calls;

constexpr int kAbortStatus = 128 + SIGABRT;

void close_quietly(int fd) {
  if (fd >= 0) system_calls().close(fd);
}

// A command that ends as its program would have ended by `signal`.
struct EndedBySignal {
  int signal;
};

// True when a write that failed with EFBIG would have raised SIGXFSZ: a
// file-size limit is set (the file system's own largest size raises none).
bool file_size_limited() {
  struct rlimit limit {};
  return system_calls().getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY;
}

// The writes of a command as its program meets them: a write on a pipe that
// nobody reads ends it by SIGPIPE, and with `file_size_signal` (the
// interpreter's own commands, which do not ignore it) one past the
// file-size limit by SIGXFSZ.
// What goes to `null_device` is dropped without a write.
class SignalingWriter final : public platform::StreamWriter {
 public:
  SignalingWriter(platform::StreamWriter& writer, bool file_size_signal, int null_device)
      : writer_(writer), file_size_signal_(file_size_signal), null_device_(null_device) {}

  int write(int fd, std::string_view bytes) override {
    if (fd == null_device_) return 0;
    const int error = writer_.write(fd, bytes);
    if (error == EPIPE) throw EndedBySignal{SIGPIPE};
    if (error == EFBIG && file_size_signal_ && file_size_limited()) throw EndedBySignal{SIGXFSZ};
    return error;
  }

 private:
  platform::StreamWriter& writer_;
  bool file_size_signal_;
  int null_device_;
};

// The line of the program's handler of an exception that nothing caught,
// on the error stream of `streams`.
void report_uncaught(std::string_view program, const platform::CommandStreams& streams) {
  std::string line(program);
  line += platform::kUncaughtException;
  try {
    throw;
  } catch (const std::exception& exception) {
    line += ": ";
    line += exception.what();
  } catch (...) {
  }
  streams.write_line(streams.error, line);
}

// Runs `body` as the program `program` would run, giving its status: the
// status of a signal that would have ended it, or of the abort after an
// exception that it did not catch.
template <class Body>
int as_program(std::string_view program, const platform::CommandStreams& streams, Body&& body) {
  try {
    return body();
  } catch (const EndedBySignal& ended) {
    return 128 + ended.signal;
  } catch (...) {
    try {
      report_uncaught(program, streams);
    } catch (...) {
      // Not even the line could be written: the status says it all.
    }
    return kAbortStatus;
  }
}

// The programs that commands name: the installed archiver here, any other
// started as a child.
class InsideStarter final : public cmdshell::ProgramStarter {
 public:
  InsideStarter(const platform::InterpreterSetting& setting, platform::CommandConsole& console,
                platform::FileSizeSignalIgnored& file_size_signal,
                const std::optional<FileIdentity>& archiver, int null_device)
      : setting_(setting),
        console_(console),
        file_size_signal_(file_size_signal),
        archiver_(archiver),
        null_device_(null_device) {}

  int run(const std::string& program, const cmdshell::CommandLine& line,
          const platform::CommandStreams& streams) override {
    if (is_archiver(program)) return run_archiver(line, streams);
    return start(program, line, streams);
  }

 private:
  // By the file itself, never by its name: a file put in the archiver's
  // place since is another program, and runs as one.
  bool is_archiver(const std::string& program) const {
    if (!archiver_) return false;
    struct stat info {};
    return system_calls().fstatat(AT_FDCWD, program.c_str(), &info, 0) == 0 &&
           info.st_dev == archiver_->device && info.st_ino == archiver_->inode;
  }

  int run_archiver(const cmdshell::CommandLine& line, const platform::CommandStreams& streams) {
    // pkzip ignores SIGXFSZ itself: its writes past the limit fail with EFBIG.
    SignalingWriter writer(*streams.writer, false, null_device_);
    platform::CommandStreams archiver_streams = streams;
    archiver_streams.writer = &writer;
    const std::vector<std::string_view> args(line.words.begin() + 1, line.words.end());
    return as_program("pkzip", archiver_streams, [&] {
      const std::unique_ptr<platform::HostFiles> host = platform::make_posix_host_files();
      return pkzip::run_pkzip_program(args, archiver_streams, *host);
    });
  }

  int start(const std::string& program, const cmdshell::CommandLine& line,
            const platform::CommandStreams& streams) {
    console_.hand_over();
    // The program gets SIGXFSZ as querno has it, not ignored.
    file_size_signal_.pause();
    const platform::SpawnOutcome outcome = platform::spawn_and_wait(
        program, line.words, setting_.environment, {streams.input, streams.output});
    file_size_signal_.resume();
    if (outcome.started) return outcome.status;
    cmdshell::report_errno(streams, "cannot run " + line.words.front(), outcome.error);
    return outcome.error == ENOENT ? platform::interpreter_status::kNotFound
                                   : platform::interpreter_status::kCannotRun;
  }

  const platform::InterpreterSetting& setting_;
  platform::CommandConsole& console_;
  platform::FileSizeSignalIgnored& file_size_signal_;
  const std::optional<FileIdentity>& archiver_;
  int null_device_;
};

}  // namespace

void BuiltinInterpreter::look_up_archiver(const std::string& own_directory) {
  if (archiver_directory_ && *archiver_directory_ == own_directory) return;
  archiver_directory_ = own_directory;
  archiver_.reset();
  close_quietly(archiver_fd_);
  archiver_fd_ = -1;
  const std::string path = own_directory + (own_directory.ends_with('/') ? "pkzip" : "/pkzip");
  archiver_fd_ = platform::retry_on_eintr(
      [&] { return system_calls().open(path.c_str(), O_PATH | O_CLOEXEC, 0); });
  struct stat info {};
  if (archiver_fd_ >= 0 && system_calls().fstat(archiver_fd_, &info) == 0 &&
      S_ISREG(info.st_mode)) {
    archiver_ = FileIdentity{info.st_dev, info.st_ino};
    return;
  }
  close_quietly(archiver_fd_);
  archiver_fd_ = -1;
}

BuiltinInterpreter::~BuiltinInterpreter() {
  close_quietly(null_device_);
  close_quietly(archiver_fd_);
}

int BuiltinInterpreter::run(std::string_view text, const platform::InterpreterSetting& setting,
                            platform::CommandConsole& console) {
  // Opened at the first command, once the standard descriptors are in place.
  if (null_device_ < 0) {
    null_device_ = platform::retry_on_eintr(
        [] { return system_calls().open("/dev/null", O_RDWR | O_CLOEXEC, 0); });
  }
  look_up_archiver(setting.own_directory);
  platform::FileSizeSignalIgnored file_size_signal;
  SignalingWriter writer(console, true, null_device_);
  InsideStarter starter(setting, console, file_size_signal, archiver_, null_device_);
  const cmdshell::Session session{setting.own_directory,
                                  cmdshell::path_variable(setting.environment),
                                  {0, 1, 2, &writer, platform::waiting_stop_request},
                                  &starter,
                                  null_device_};
  return as_program("cmdshell", session.streams,
                    [&] { return cmdshell::run_command_text(text, session); });
}

}  // namespace querno::builtin
