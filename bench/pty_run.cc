// pty_run [--no-cursor-reports] [--reply-delay MS] [--screen FILE] RESULT
// DIRECTORY PROGRAM ARGUMENTS...: runs PROGRAM in DIRECTORY on a
// pseudo-terminal through the
// test harness, with standard input and output on the terminal, and waits
// for it to end. Writes one line to the file RESULT: the wall-clock seconds
// from the start to the end and the exit status. --no-cursor-reports makes
// the terminal drop its replies (cursor-position reports), like one that
// never answers; --reply-delay makes each reply come MS milliseconds late,
// as over a slow link; --screen writes the last screen's text to FILE. Exits with
// 0 when the program ended and the figures were written, 2 for a usage error
// and 1 otherwise (the program could not start, or ran for over an hour).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "tests/harness/pty_session.h"

namespace {

using querno::testing::PtyOptions;
using querno::testing::PtySession;

struct Request {
  PtyOptions options;
  std::string result_path;
  std::string screen_path;
};

// Fills `request` from the command line; false on a usage error.
bool parse(int argc, char** argv, Request& request) {
  int index = 1;
  for (; index < argc && std::strncmp(argv[index], "--", 2) == 0; ++index) {
    if (std::strcmp(argv[index], "--no-cursor-reports") == 0) {
      request.options.answer_cursor_reports = false;
    } else if (std::strcmp(argv[index], "--reply-delay") == 0 && index + 1 < argc) {
      request.options.reply_delay = std::chrono::milliseconds(std::atoi(argv[++index]));
    } else if (std::strcmp(argv[index], "--screen") == 0 && index + 1 < argc) {
      request.screen_path = argv[++index];
    } else {
      return false;
    }
  }
  if (argc - index < 3) return false;
  request.result_path = argv[index];
  request.options.working_directory = argv[index + 1];
  request.options.argv.assign(argv + index + 2, argv + argc);
  return true;
}

bool write_text(const std::string& path, const std::string& text) {
  std::FILE* file = std::fopen(path.c_str(), "w");
  if (file == nullptr) return false;
  bool written = std::fputs(text.c_str(), file) >= 0;
  return std::fclose(file) == 0 && written;
}

// Runs the program to its end; false when it could not start or timed out.
bool run(const Request& request) {
  PtySession session;
  auto start = std::chrono::steady_clock::now();
  session.start(request.options);
  if (!session.wait_for_exit(std::chrono::hours(1))) return false;
  std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
  if (!request.screen_path.empty()) write_text(request.screen_path, session.screen_text() + "\n");
  char line[64];
  std::snprintf(line, sizeof line, "%.6f %d\n", wall.count(), session.exit_status());
  return write_text(request.result_path, line);
}

}  // namespace

int main(int argc, char** argv) {
  Request request;
  if (!parse(argc, argv, request)) {
    std::fputs(
        "usage: pty_run [--no-cursor-reports] [--reply-delay MS] [--screen FILE] RESULT "
        "DIRECTORY PROGRAM [ARGUMENTS...]\n",
        stderr);
    return 2;
  }
  try {
    return run(request) ? 0 : 1;
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "pty_run: %s\n", failure.what());
    return 1;
  }
}
