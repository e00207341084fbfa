// Taking a DOS path apart for the host lookup: the drive, the start (root or
// current directory) and the components, with "." and ".." applied.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace querno::platform {

struct DosPathParts {
  int error = 0;          // ENODEV when the path names a drive other than C
  bool absolute = false;  // it starts at the root
  // The components, "." removed and ".." applied: in an absolute path a ".."
  // at the root stays at the root; a relative path keeps its leading "..".
  std::vector<std::string> components;
  // False when the path has no last component of its own: it is empty, ends
  // in a separator, or ends in "." or "..".
  bool has_last_name = false;
};

// Takes `dos_path` apart: an optional drive ("C:", either case), "\" or "/"
// separators, empty components skipped.
DosPathParts split_dos_path(std::string_view dos_path);

}  // namespace querno::platform
