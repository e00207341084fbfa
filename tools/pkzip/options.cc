/*
 * Reads the command line in one pass: parse_options() hands each leading option argument to
 * add_letters() and stops at the first error, then checks that exactly one archive name follows
 * and that -z was given.
 */
#include "tools/pkzip/options.h"

namespace querno::pkzip {
namespace {

constexpr std::string_view kEndOfOptions = "--";

// A lone "-" is too short to be an option, so it names an archive.
bool is_option(std::string_view arg) { return arg.size() > 1 && arg[0] == '-'; }

// Adds the letters of one option argument; the error, or "".
std::string add_letters(std::string_view arg, Options& options) {
  // A long option is none of this program's.
  if (arg.starts_with(kEndOfOptions)) return "unknown option " + std::string(arg);
  for (char letter : arg.substr(1)) {
    if (letter == 'k') {
      options.keep_date = true;
    } else if (letter == 'z') {
      options.set_comment = true;
    } else {
      return "unknown option -" + std::string(1, letter);
    }
  }
  return "";
}

}  // namespace

ParsedOptions parse_options(std::span<const std::string_view> args) {
  ParsedOptions parsed;
  std::size_t next = 0;
  for (; next < args.size() && is_option(args[next]); ++next) {
    // Tested before add_letters(), which refuses whatever begins with "--".
    if (args[next] == kEndOfOptions) {
      ++next;
      break;
    }
    parsed.error = add_letters(args[next], parsed.options);
    if (!parsed.ok()) return parsed;
  }
  if (next == args.size()) {
    parsed.error = "no archive named";
  } else if (next + 1 < args.size()) {
    parsed.error = "unexpected argument after the archive name: " + std::string(args[next + 1]);
  } else if (!parsed.options.set_comment) {
    parsed.error = "nothing to do without -z";
  } else {
    // A view of the caller's argument, whose characters must outlive the result.
    parsed.options.archive = args[next];
  }
  return parsed;
}

}  // namespace querno::pkzip
