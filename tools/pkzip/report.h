// The lines that pkzip writes on its standard streams.
#pragma once

#include <string>
#include <string_view>

namespace querno::pkzip {

// `text` with every control character (below 32, or 127) shown as \xNN, so that a name in a message
// cannot act on the terminal.
std::string printable(std::string_view text);

// Writes `line` and a line end on `fd`, again after a partial write or EINTR;
// a failure is ignored (there is nowhere left to report it).
void write_line(int fd, std::string_view line);

}  // namespace querno::pkzip
