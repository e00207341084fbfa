// pkzip [-k] -z ARCHIVE <COMMENT: sets the archive comment of ARCHIVE from
// standard input, changing nothing else in the file.
#include <memory>
#include <string_view>
#include <vector>

#include "platform/host_files.h"
#include "tools/pkzip/pkzip.h"

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  std::unique_ptr<querno::platform::HostFiles> host = querno::platform::make_posix_host_files();
  return querno::pkzip::run_pkzip(args, querno::pkzip::Streams{}, *host);
}
