// pkzip [-k] -z ARCHIVE <COMMENT: sets the archive comment of ARCHIVE from
// standard input, changing nothing else in the file.
#include <signal.h>

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/host_files.h"
#include "platform/process_streams.h"
#include "platform/system_calls.h"
#include "tools/pkzip/pkzip.h"

namespace {

// A write past the file-size limit (ulimit -f) then fails with EFBIG, which
// the writer answers by putting the old comment back, instead of ending
// pkzip by SIGXFSZ in the middle of a change.
void ignore_file_size_signal() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  querno::platform::system_calls().sigaction(SIGXFSZ, &ignore, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  // Answered before anything else: a closed standard output makes them fail.
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  if (const std::optional<int> status =
          querno::pkzip::answer_help_or_version(args, querno::pkzip::Streams{})) {
    return *status;
  }
  // Before anything is opened, so that the archive never takes the number of
  // a closed standard descriptor.
  const querno::platform::ClosedStreams closed = querno::platform::open_closed_standard_streams();
  if (!closed.secured) return querno::pkzip::kFailed;
  // A closed standard input is no comment, not even an empty one.
  if (closed.input) {
    querno::platform::write_line(
        2, "pkzip: standard input is closed: no comment to set; nothing was changed");
    return querno::pkzip::kFailed;
  }
  ignore_file_size_signal();
  std::unique_ptr<querno::platform::HostFiles> host = querno::platform::make_posix_host_files();
  return querno::pkzip::run_pkzip(args, querno::pkzip::Streams{}, *host);
}
