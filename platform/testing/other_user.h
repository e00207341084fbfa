// Running a piece of a test as a user without privileges, for what root
// would be allowed anyway.
#pragma once

#include <functional>

namespace querno::testing {

// The user and group ids of "nobody".
inline constexpr unsigned kNobodyId = 65534;

// The status with which the child ends when it cannot become nobody.
inline constexpr int kCannotBecomeNobody = 125;

// Runs `body` in a child process as nobody: no supplementary groups, then
// the group and user ids kNobodyId. Only root may switch; anyone else gets
// kCannotBecomeNobody. Returns the child's exit status, which is what `body`
// returned (0 to 255), or -1 when the child did not exit normally. Files the
// body needs must be reachable by nobody; the working directory is kept.
int run_as_nobody(const std::function<int()>& body);

}  // namespace querno::testing
