/*
 * Forks, drops the child's privileges, runs the callback there and hands its result back as the
 * exit status.
 */
#include "platform/testing/other_user.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace querno::testing {

int run_as_nobody(const std::function<int()>& body) {
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    // Groups go first, since after setuid() the child may no longer change them.
    if (setgroups(0, nullptr) != 0 || setgid(kNobodyId) != 0 || setuid(kNobodyId) != 0) {
      _exit(kCannotBecomeNobody);
    }
    _exit(body());
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace querno::testing
