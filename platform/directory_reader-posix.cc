/*
 * Gathers names and types through a stream of its own until the end or a failure, then sorts
 * whatever it has.
 */
#include "platform/directory_reader.h"

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "platform/system_calls.h"

namespace querno::platform {

DirectoryNames read_directory(int dir_fd) {
  DirectoryNames result;
  // Opening "." anew gives a separate read offset; a dup would share that of `dir_fd`.
  const int stream_fd = retry_on_eintr(
      [&] { return system_calls().openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0); });
  DIR* stream = stream_fd < 0 ? nullptr : system_calls().fdopendir(stream_fd);
  if (stream == nullptr) {
    // Saved before close, which may overwrite errno.
    result.error = errno;
    if (stream_fd >= 0) system_calls().close(stream_fd);
    return result;
  }
  for (;;) {
    // readdir returns null at the end and on failure alike; only errno, cleared first, tells them
    // apart.
    errno = 0;
    const dirent* entry = system_calls().readdir(stream);
    if (entry == nullptr && errno == EINTR) continue;
    if (entry == nullptr) {
      result.error = errno;
      break;
    }
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") result.entries.push_back({std::string(name), entry->d_type});
  }
  // Closes `stream_fd` too, which the stream owns since fdopendir.
  system_calls().closedir(stream);
  std::sort(result.entries.begin(), result.entries.end(),
            [](const DirectoryName& a, const DirectoryName& b) { return a.name < b.name; });
  return result;
}

}  // namespace querno::platform
