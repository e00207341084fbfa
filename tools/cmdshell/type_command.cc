#include "tools/cmdshell/type_command.h"

#include "platform/cp437.h"
#include "platform/terminal_locale.h"
#include "tools/cmdshell/output.h"

#include <string_view>

namespace querno::cmdshell {
namespace {

constexpr char kCtrlZ = 26;
constexpr std::size_t kChunkSize = 64 * 1024;

// How the bytes reach standard output: unchanged to a file or a pipe; on a
// terminal as CP437 glyphs (UTF-8) or with the controls it would act on
// masked, so that a file's bytes cannot send the terminal a control sequence.
enum class Shown { kUnchanged, kGlyphs, kPlain };

Shown how_shown(int fd) {
  if (!is_terminal(fd)) return Shown::kUnchanged;
  return platform::environment_is_utf8() ? Shown::kGlyphs : Shown::kPlain;
}

std::string shown_bytes(std::string_view bytes, Shown shown) {
  if (shown == Shown::kGlyphs) return platform::cp437_to_utf8(bytes, false);
  if (shown == Shown::kPlain) return platform::bytes_for_plain_terminal(bytes);
  return std::string(bytes);
}

// Copies the open file `handle` to `output` up to its first Ctrl-Z. 0, or the
// errno of a failed read.
int copy_file(platform::HostFiles& host, int handle, Shown shown, Output& output) {
  std::string chunk(kChunkSize, '\0');
  for (;;) {
    const platform::ReadResult result = host.read(handle, chunk.data(), chunk.size());
    if (result.error != 0) return result.error;
    if (result.count == 0) return 0;
    std::string_view bytes(chunk.data(), result.count);
    const std::size_t end = bytes.find(kCtrlZ);
    bytes = bytes.substr(0, end);
    output.write(shown_bytes(bytes, shown));
    if (end != std::string_view::npos) return 0;
  }
}

// A file of the host files, closed when it goes, also when a write that
// ends the command unwinds it.
class OpenFile {
 public:
  OpenFile(platform::HostFiles& host, int handle) : host_(host), handle_(handle) {}
  ~OpenFile() { host_.close(handle_); }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  int handle() const { return handle_; }

 private:
  platform::HostFiles& host_;
  int handle_;
};

}  // namespace

int run_type(const std::vector<std::string>& arguments, platform::HostFiles& host,
             const platform::CommandStreams& streams) {
  if (arguments.size() != 1) {
    report(streams, "type: give exactly one file name");
    return 1;
  }
  const std::string& name = arguments[0];
  const platform::HostPath path = host.resolve_for_reading(name);
  if (!path.ok()) {
    report(streams, "File not found - " + name);
    return 1;
  }
  const platform::OpenedFile opened = host.open_for_reading(path.path);
  if (opened.error != 0) {
    report_errno(streams, "type: cannot open " + name, opened.error);
    return 1;
  }
  int read_error = 0;
  Output output(streams, streams.output);
  {
    const OpenFile file(host, opened.handle);
    read_error = copy_file(host, file.handle(), how_shown(streams.output), output);
  }
  const int write_error = output.flush();
  if (read_error != 0) report_errno(streams, "type: cannot read " + name, read_error);
  if (write_error != 0) report_errno(streams, "type: cannot write", write_error);
  return read_error == 0 && write_error == 0 ? 0 : 1;
}

}  // namespace querno::cmdshell
