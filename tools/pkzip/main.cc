// pkzip [-k] -z ARCHIVE <COMMENT: sets the archive comment of ARCHIVE from
// standard input, changing nothing else in the file.
#include <memory>
#include <string_view>
#include <vector>

#include "platform/host_files.h"
#include "platform/process_streams.h"
#include "tools/pkzip/pkzip.h"
#include "tools/pkzip/report.h"

int main(int argc, char** argv) {
  // Before anything is opened, so that the archive never takes the number of
  // a closed standard descriptor.
  const querno::platform::ClosedStreams closed = querno::platform::open_closed_standard_streams();
  if (!closed.secured) return querno::pkzip::kFailed;
  // A closed standard input is no comment, not even an empty one.
  if (closed.input) {
    querno::pkzip::write_line(
        2, "pkzip: standard input is closed: no comment to set; nothing was changed");
    return querno::pkzip::kFailed;
  }
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  std::unique_ptr<querno::platform::HostFiles> host = querno::platform::make_posix_host_files();
  return querno::pkzip::run_pkzip(args, querno::pkzip::Streams{}, *host);
}
