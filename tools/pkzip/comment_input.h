// Reading the archive comment from standard input.
#pragma once

#include <string>

namespace querno::pkzip {

// The DOS end-of-text mark; the comment ends before it.
inline constexpr char kCtrlZ = '\x1A';

struct CommentInput {
  std::string text;       // the comment's bytes, unchanged
  bool too_long = false;  // more than 65,535 bytes came before the end
  int error = 0;          // errno of a failed read
};

// Reads `fd` up to its end or its first Ctrl-Z, whichever comes first, and
// no further than needed to tell that the comment is too long.
CommentInput read_comment(int fd);

// True when `fd` is a terminal.
bool is_terminal(int fd);

}  // namespace querno::pkzip
