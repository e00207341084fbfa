#include "tools/pkzip/comment_input.h"

#include "platform/system_calls.h"
#include "tools/pkzip/end_record.h"

#include <algorithm>
#include <cerrno>

namespace querno::pkzip {

using platform::retry_on_eintr;
using platform::system_calls;

constexpr std::size_t kReadChunk = 4096;

CommentInput read_comment(int fd) {
  CommentInput input;
  std::string& text = input.text;
  for (;;) {
    const std::size_t done = text.size();
    // Grow by a page at a time: most comments are short, and a buffer of the
    // full 64 KiB would cost its page faults on every run.
    text.resize(std::min<std::size_t>(kMaxCommentLength + 1, done + kReadChunk));
    const ssize_t count = retry_on_eintr(
        [&] { return system_calls().read(fd, text.data() + done, text.size() - done); });
    text.resize(done + static_cast<std::size_t>(count > 0 ? count : 0));
    if (count < 0) input.error = errno;
    if (count <= 0) break;
    const std::size_t mark = text.find(kCtrlZ, done);
    if (mark != std::string::npos) {
      text.resize(mark);
      break;
    }
    if (text.size() > kMaxCommentLength) break;
  }
  input.too_long = text.size() > kMaxCommentLength;
  return input;
}

bool is_terminal(int fd) { return system_calls().isatty(fd) == 1; }

}  // namespace querno::pkzip
