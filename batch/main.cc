// querno: writes a comment file into the archive comment of every ZIP archive
// in the current directory (and below it with /S).
#include <optional>
#include <string_view>
#include <vector>

#include "batch/driver.h"
#include "services/runtime.h"

namespace {

constexpr std::string_view kHelp =
    "Usage: querno [COMMENT-FILE] [/S]\n"
    "       querno --help | --version\n"
    "\n"
    "Writes the text of COMMENT-FILE into the archive comment of every ZIP\n"
    "archive in the current directory, and with /S of every ZIP archive in the\n"
    "directories below it too. /S is recognised only at the end of the command\n"
    "line. Without COMMENT-FILE, or when it cannot be found, querno asks for\n"
    "one; an empty answer ends it.\n"
    "\n"
    "It lists the archives into dir.dat in the current directory, runs\n"
    "\"pkzip -k -z NAME <COMMENT-FILE >nul\" once per archive through its command\n"
    "interpreter cmdshell, and deletes dir.dat at the end.\n"
    "\n"
    "  --help      show this text and exit\n"
    "  --version   show the version and exit\n"
    "\n"
    "Environment: COMSPEC names the command interpreter to use instead of the\n"
    "cmdshell installed with querno.\n"
    "\n"
    "See querno(1).\n";

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  if (const std::optional<int> status = querno::answer_conventional_option(args, kHelp)) {
    return *status;
  }
  return querno::run_querno(argc, argv);
}
