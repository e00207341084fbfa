#include "tools/pkzip/comment_input.h"

#include "platform/system_calls.h"
#include "tools/pkzip/end_record.h"

#include <algorithm>
#include <cerrno>
#include <string_view>

namespace querno::pkzip {

using platform::retry_on_eintr;
using platform::system_calls;

constexpr std::size_t kReadChunk = 4096;

CommentInput read_comment(int fd) {
  CommentInput input;
  std::string& text = input.text;
  // A chunk at a time through a buffer on the stack, keeping only what came:
  // most comments are short, and a string grown ahead of the input would
  // cost its page faults on every run.
  char chunk[kReadChunk];
  for (;;) {
    const std::size_t room = std::min(kReadChunk, kMaxCommentLength + 1 - text.size());
    const ssize_t count = retry_on_eintr([&] { return system_calls().read(fd, chunk, room); });
    if (count < 0) input.error = errno;
    if (count <= 0) break;
    const std::string_view got(chunk, static_cast<std::size_t>(count));
    const std::size_t mark = got.find(kCtrlZ);
    text.append(got.substr(0, mark));
    if (mark != std::string_view::npos) break;
    if (text.size() > kMaxCommentLength) break;
  }
  input.too_long = text.size() > kMaxCommentLength;
  return input;
}

bool is_terminal(int fd) { return system_calls().isatty(fd) == 1; }

}  // namespace querno::pkzip
