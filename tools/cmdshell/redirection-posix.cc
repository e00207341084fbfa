#include "tools/cmdshell/redirection.h"

#include "platform/ascii_case.h"
#include "platform/interpreter_status.h"
#include "platform/system_calls.h"
#include "tools/cmdshell/output.h"

#include <string>
#include <utility>

namespace querno::cmdshell {
namespace {

using platform::retry_on_eintr;
using platform::system_calls;
namespace status_of = platform::interpreter_status;

constexpr int kRefused = status_of::kOutputRefused;

constexpr char kNullDevice[] = "/dev/null";

int open_host(const std::string& path, int flags) {
  return retry_on_eintr([&] { return system_calls().open(path.c_str(), flags, 0666); });
}

void close_quietly(int fd) {
  if (fd >= 0) system_calls().close(fd);
}

// The input file that `name` names, opened through the lookup of DOS names
// (any letter case, 8.3 forms); -1 (reported) when it cannot be.
int open_found_input(const std::string& name, platform::HostFiles& host,
                     const platform::CommandStreams& streams) {
  const platform::HostPath path = host.resolve_for_reading(name);
  if (!path.ok()) {
    report_errno(streams, "cannot open the input file " + name, path.error);
    return -1;
  }
  const int fd = open_host(path.path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) report_errno(streams, "cannot open the input file " + name, errno);
  return fd;
}

// The descriptor of the input file, or -1 (reported). The name as written
// is opened first: the usual case needs no lookup.
int open_input(const Redirection& redirection, platform::HostFiles& host,
               const platform::CommandStreams& streams, int shared_null) {
  const std::string& name = redirection.name;
  if (platform::is_null_device_name(name)) {
    return shared_null >= 0 ? shared_null : open_host(kNullDevice, O_RDONLY | O_CLOEXEC);
  }
  const platform::HostPath written = host.written_path(name);
  int fd = written.ok() ? open_host(written.path, O_RDONLY | O_CLOEXEC) : -1;
  if (fd < 0) fd = open_found_input(name, host, streams);
  if (fd < 0) return -1;
  struct stat info {};
  if (system_calls().fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    report(streams, "the input file " + name + " is a directory");
    system_calls().close(fd);
    return -1;
  }
  return fd;
}

// An output file opened for a redirection: its descriptor, or -1 and the
// exit status of the failure, which has been reported.
struct Opened {
  int fd = -1;
  int status = status_of::kDone;
};

Opened failed(const platform::CommandStreams& streams, const std::string& message, int error,
              int otherwise) {
  report_errno(streams, message, error);
  return {-1, output_failure_status(error, otherwise)};
}

Opened refused(const platform::CommandStreams& streams, const std::string& message) {
  report(streams, message + "; nothing was run");
  return {-1, status_of::kOutputRefused};
}

// Opens the host file `path` for ">>" without following a symbolic link and
// without waiting on a pipe; refused unless it is a regular file.
Opened open_for_append(const std::string& path, const Redirection& redirection,
                       const platform::CommandStreams& streams) {
  const int flags = O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  const int fd = open_host(path, flags);
  if (fd < 0 && errno == ELOOP) {
    return refused(streams, "will not write through the symbolic link " + redirection.name);
  }
  if (fd < 0)
    return failed(streams, "cannot open the output file " + redirection.name, errno, kRefused);
  struct stat info {};
  if (system_calls().fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    system_calls().close(fd);
    return refused(streams, "the output file " + redirection.name + " is not a regular file");
  }
  // Blocking again, as a program expects of its standard output.
  system_calls().fcntl(fd, F_SETFL, system_calls().fcntl(fd, F_GETFL, 0) & ~O_NONBLOCK);
  return {fd};
}

// Removes the file that `path` names before ">" makes it anew. A symbolic
// link, anything but a regular file, and a file the user may not write
// (read-only, or another user's) are refused and stay as they are; so does
// one that the directory does not let the user remove (another user's file
// in a directory with the sticky bit).
Opened remove_earlier(const std::string& path, const std::string& name,
                      const platform::CommandStreams& streams) {
  struct stat info {};
  if (system_calls().fstatat(AT_FDCWD, path.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return {};
    return failed(streams, "cannot open the output file " + name, errno, kRefused);
  }
  if (S_ISLNK(info.st_mode))
    return refused(streams, "will not write through the symbolic link " + name);
  if (!S_ISREG(info.st_mode))
    return refused(streams, "the output file " + name + " is not a regular file");
  if (system_calls().faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) {
    if (errno == EACCES || errno == EPERM)
      return refused(streams, "the output file " + name + " is read-only");
    return failed(streams, "cannot replace the output file " + name, errno, kRefused);
  }
  if (retry_on_eintr([&] { return system_calls().unlinkat(AT_FDCWD, path.c_str(), 0); }) != 0) {
    return failed(streams, "cannot replace the output file " + name, errno, kRefused);
  }
  return {};
}

// The output file of ">": always a new file of this run's own, so that the
// output never goes into an earlier file through a second name of it (a
// hard link), nor into a file that someone else owns.
Opened create_anew(const std::string& path, const Redirection& redirection,
                   const platform::CommandStreams& streams) {
  if (Opened earlier = remove_earlier(path, redirection.name, streams); earlier.status != 0) {
    return earlier;
  }
  const int fd = open_host(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0)
    return failed(streams, "cannot create the output file " + redirection.name, errno, kRefused);
  return {fd};
}

Opened open_output(const Redirection& redirection, platform::HostFiles& host,
                   const platform::CommandStreams& streams, int shared_null) {
  const std::string& name = redirection.name;
  if (platform::is_null_device_name(name) && shared_null >= 0) return {shared_null};
  if (platform::is_null_device_name(name)) {
    const int fd = open_host(kNullDevice, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return failed(streams, "cannot open the output file " + name, errno, kRefused);
    return {fd};
  }
  const platform::HostPath path = host.resolve_for_create(name);
  if (path.error == ENOTUNIQ) {
    return refused(streams,
                   "the output file " + name +
                       " is ambiguous: more than one file has that name in another letter case");
  }
  if (!path.ok())
    return failed(streams, "cannot open the output file " + name, path.error, kRefused);
  return redirection.append ? open_for_append(path.path, redirection, streams)
                            : create_anew(path.path, redirection, streams);
}

}  // namespace

Redirected::Redirected(Redirected&& other) noexcept
    : status_(other.status_),
      input_(std::exchange(other.input_, -1)),
      output_(std::exchange(other.output_, -1)),
      shared_(other.shared_) {}

Redirected::~Redirected() {
  if (input_ != shared_) close_quietly(input_);
  if (output_ != shared_) close_quietly(output_);
}

platform::CommandStreams Redirected::applied_to(const platform::CommandStreams& streams) const {
  platform::CommandStreams applied = streams;
  if (input_ >= 0) applied.input = input_;
  if (output_ >= 0) applied.output = output_;
  return applied;
}

Redirected open_redirections(const CommandLine& line, platform::HostFiles& host,
                             const platform::CommandStreams& streams, int shared_null) {
  const int input = line.input ? open_input(*line.input, host, streams, shared_null) : -1;
  if (line.input && input < 0) return Redirected(status_of::kFailed, -1, -1);
  const Opened output =
      line.output ? open_output(*line.output, host, streams, shared_null) : Opened{};
  if (output.status != status_of::kDone) {
    if (input != shared_null) close_quietly(input);
    return Redirected(output.status, -1, -1);
  }
  return Redirected(status_of::kDone, input, output.fd, shared_null);
}

}  // namespace querno::cmdshell
