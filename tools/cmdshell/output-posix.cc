#include "tools/cmdshell/output.h"

#include "platform/system_calls.h"

namespace querno::cmdshell {

using platform::system_calls;

bool is_terminal(int fd) { return system_calls().isatty(fd) == 1; }

}  // namespace querno::cmdshell
