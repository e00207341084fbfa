// The arguments of the interpreter's "dir".
#pragma once

#include <string>
#include <vector>

namespace querno::cmdshell {

struct DirOptions {
  std::string pattern = "*";  // names to list, in the current directory
  bool files_only = false;    // /A-D: no directories; hidden (dot) files included
  bool bare = false;          // /B: names only, one per line, each ending in CR LF
  bool recursive = false;     // /S: the subdirectories too
};

struct ParsedDirOptions {
  DirOptions options;
  std::string error;  // why the arguments are refused; "" when they are not
};

// Reads the arguments of "dir" (the words after the command). A switch starts
// at every "/", so switches may stand apart, glued to each other ("/b/s") or
// to the pattern ("*.zip/b"); /A-D (also /A:-D), /B and /S, in either case.
// Refused: any other switch, a second pattern, and a pattern with a "\"
// (patterns name entries of the current directory only).
ParsedDirOptions parse_dir_options(const std::vector<std::string>& arguments);

}  // namespace querno::cmdshell
