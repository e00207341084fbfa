#include "tools/pkzip/comment_input.h"

#include "platform/system_calls.h"
#include "tools/pkzip/end_record.h"

#include <cerrno>

namespace querno::pkzip {

using platform::retry_on_eintr;
using platform::system_calls;

CommentInput read_comment(int fd) {
  CommentInput input;
  std::string& text = input.text;
  for (;;) {
    const std::size_t done = text.size();
    text.resize(kMaxCommentLength + 1);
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
