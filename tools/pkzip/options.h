// The command line of pkzip: options first, then the archive's name.
//   pkzip [-k] -z [--] ARCHIVE
// Options may come in either order, one per argument or combined ("-kz").
// "--" ends the options: the argument after it is the archive's name, even
// one that begins with "-".
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace querno::pkzip {

struct Options {
  bool keep_date = false;    // -k: the archive keeps its modification time
  bool set_comment = false;  // -z: the archive comment comes from standard input
  std::string_view archive;  // the archive's name, as given
};

struct ParsedOptions {
  Options options;
  std::string error;  // why the command line is refused; empty when it is not
  bool ok() const { return error.empty(); }
};

// Takes the arguments after the program's name apart. Refused: an option
// other than -k and -z (the error names it: "unknown option --foo",
// "unknown option -x" for a letter of "-kx"), no archive name, an argument
// after the name, and a command line without -z (there is nothing else this
// program can do).
ParsedOptions parse_options(std::span<const std::string_view> args);

// The lines after the error of a refused command line, each without its
// line end.
inline constexpr std::string_view kUsage = "usage: pkzip [-k] -z [--] ARCHIVE <COMMENT";
inline constexpr std::string_view kTryHelp = "Try 'pkzip --help' for more information.";

}  // namespace querno::pkzip
