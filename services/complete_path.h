// complete_path, and the 8.3 match of a name against directory entries.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/host_files.h"

namespace querno {

// A name completed to a full upper-case 8.3 path.
struct CompletedPath {
  std::string path;       // "C:\WORK\README.TXT"; at most length_limit characters
  std::string name_part;  // what follows the last separator, possibly ""
  char drive = 'C';
  // 128; for a name that does not start at the root, 128 plus what the
  // current directory adds beyond the 64 characters of a DOS one, so that a
  // deep working directory does not make every relative name too long.
  std::size_t length_limit = 128;
};

// Completes a name or pattern to the drive letter, a colon and the path from
// the root, letters a to z upper-cased, each name cut to 8.3 ("x.text" gives
// X.TEX, "abcdefghij" ABCDEFGH.IJ), "." and ".." applied. A name that does not
// start at the root starts at the drive's current directory. Raises 64 for a
// bad name (a forbidden character, a second extension dot, a ".." above the
// root, more than 128 characters), 68 when the drive's current directory
// cannot be read (a letter that names no drive).
CompletedPath complete_path(std::string_view name, platform::HostFiles& host);

// True when the 8.3 name `entry` (as stored: "README.TXT") matches `pattern`
// (a name part, wildcards allowed) by the 8.3 rule: name and extension padded
// with blanks to 8 and 3, `?` any one character, `*` the rest of its field.
bool matches_8_3(std::string_view pattern, std::string_view entry);

}  // namespace querno
