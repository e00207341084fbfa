// The exclusive advisory lock of an open file, waited for within a bound:
// anyone who may read a file or a directory can take its lock, and hold it
// for as long as they like.
#pragma once

#include <functional>

namespace querno::platform {

// Takes the exclusive advisory lock (flock) of the open file `fd`. While
// another holds it, tries again after pauses that grow to a tenth of a
// second, until the pauses make up `wait_ms` (0: one try), and stops waiting
// as soon as `stopping` holds before a pause (with no wait, `stopping` may be
// empty). 0, EWOULDBLOCK when the lock is still taken after the wait,
// ECANCELED when `stopping` ended it, or the errno of flock.
int lock_within(int fd, int wait_ms, const std::function<bool()>& stopping);

}  // namespace querno::platform
