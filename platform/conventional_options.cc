/*
 * Answers a lone --help or --version by writing a text through the caller's streams, and turns the
 * outcome of that write into an exit status. Every other command line gives nullopt before
 * anything is written, so the caller can go on as usual.
 */
#include "platform/conventional_options.h"

#include <cstring>

namespace querno::platform {
namespace {

int answer(const ProgramAbout& about, std::string_view text, const CommandStreams& streams) {
  const int error = streams.write(streams.output, text);
  if (error == 0) return 0;
  std::string message(about.name);
  message.append(": cannot write to standard output: ").append(std::strerror(error)).append("\n");
  // The result of this write is not looked at: the status is 1 whether or not the message gets
  // out.
  streams.write(streams.error, message);
  return 1;
}

}  // namespace

std::string_view program_version() { return QUERNO_VERSION; }

std::string version_text(std::string_view name) {
  std::string text(name);
  text.append(" ").append(program_version()).append("\n");
  text.append("Copyright (c) 2026 The QUERNO developers\n");
  text.append("License: MIT; this is free software, without any warranty.\n");
  return text;
}

std::optional<int> answer_conventional_option(std::span<const std::string_view> arguments,
                                              const ProgramAbout& about) {
  // The default streams are descriptors 0, 1 and 2 with the direct writer.
  return answer_conventional_option(arguments, about, CommandStreams{});
}

std::optional<int> answer_conventional_option(std::span<const std::string_view> arguments,
                                              const ProgramAbout& about,
                                              const CommandStreams& streams) {
  if (arguments.size() != 1) return std::nullopt;
  if (arguments[0] == "--help") return answer(about, about.help, streams);
  if (arguments[0] == "--version") return answer(about, version_text(about.name), streams);
  return std::nullopt;
}

}  // namespace querno::platform
