/*
 * Asks the system about the file's type first, then about permission to run it.
 */
#include "tools/cmdshell/program_search.h"

#include "platform/system_calls.h"

namespace querno::cmdshell {

using platform::system_calls;

bool is_program_file(const std::string& path) {
  struct stat info {};
  if (system_calls().fstatat(AT_FDCWD, path.c_str(), &info, 0) != 0) return false;
  // Directories commonly carry execute permission too, so the X_OK test alone would accept them.
  if (!S_ISREG(info.st_mode)) return false;
  return system_calls().faccessat(AT_FDCWD, path.c_str(), X_OK, 0) == 0;
}

}  // namespace querno::cmdshell
