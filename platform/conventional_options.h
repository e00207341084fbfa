// The options that every command-line program of this project answers alike:
// --help and --version.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/command_streams.h"

namespace querno::platform {

// What a program says about itself.
struct ProgramAbout {
  std::string_view name;  // the program's name, as the version line gives it
  std::string_view help;  // the whole text of --help, ending in a line end
};

// The version of this build: "1.0.0" for a release, and for a build of
// changes made since, such as "1.0.0+git20270101.0123456789ab".
std::string_view program_version();

// The text of --version: the name and version on the first line, then the
// copyright and the license.
std::string version_text(std::string_view name);

// When `arguments` (those after the program's name) is exactly "--help" or
// exactly "--version", writes the help text or the version text to standard
// output and gives the exit status: 0, or 1 when the text could not be
// written whole (a line on standard error then says why). nullopt for every
// other command line, "--HELP", "--help X" and "--" among them: the program
// runs as usual and nothing has been written.
std::optional<int> answer_conventional_option(std::span<const std::string_view> arguments,
                                              const ProgramAbout& about);
// The same on the output and error of `streams`.
std::optional<int> answer_conventional_option(std::span<const std::string_view> arguments,
                                              const ProgramAbout& about,
                                              const CommandStreams& streams);

}  // namespace querno::platform
