// The archiver stand-in: pkzip [-k] -z ARCHIVE <COMMENT sets the archive
// comment of ARCHIVE from standard input and changes nothing else.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "platform/command_streams.h"
#include "platform/host_files.h"

namespace querno::pkzip {

using Streams = platform::CommandStreams;

// Exit statuses.
inline constexpr int kCommentWritten = 0;
inline constexpr int kFailed = 1;      // the archive is unchanged (or restored)
inline constexpr int kUsageError = 2;  // the command line is refused; nothing was touched

// Runs pkzip with `args` (the arguments after the program's name). The
// archive name goes through `host` (DOS names, case-insensitive); no
// symbolic link on its path is followed. The comment is `streams.input` up to
// its end or first Ctrl-Z, at most 65,535 bytes; when that is a terminal, a
// note on `streams.error` says how to end it. The archive's lock is held from
// the reading of its end record to the last write; a run that has to wait
// for it says so on `streams.error`. Bytes after the comment are refused
// unless the record of an unfinished change (change_record.h) vouches for
// them; then this run finishes that change. One line on `streams.output`
// reports the written comment; every refusal and failure is a line on
// `streams.error`, and then the archive is byte-identical to what it was
// (unless putting the old tail back failed too, which the line says).
// Returns the exit status; 128 + the signal of `streams.stop_signal()` when
// a request to end comes during the wait for the lock or before the first
// write, which then does not happen.
int run_pkzip(std::span<const std::string_view> args, const Streams& streams,
              platform::HostFiles& host);

// pkzip's answer to --help and --version as the only argument, on `streams`
// (platform::answer_conventional_option).
std::optional<int> answer_help_or_version(std::span<const std::string_view> args,
                                          const Streams& streams);

// The pkzip program with `args` on `streams`: answer_help_or_version, else
// run_pkzip.
int run_pkzip_program(std::span<const std::string_view> args, const Streams& streams,
                      platform::HostFiles& host);

}  // namespace querno::pkzip
