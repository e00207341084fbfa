// measure RESULT PROGRAM ARGUMENTS...: runs PROGRAM (searched along PATH) with
// the standard streams it was given, waits for it and writes one line to the
// file RESULT: the wall-clock seconds from the start to the end, the peak
// resident set in KiB, and the exit status (128 + the signal for a program
// killed by one). The peak is the largest of PROGRAM and of every descendant
// it waited for, as the kernel counts it for wait4. Exits with 0 when the
// figures were written, 2 for a usage error and 1 when PROGRAM could not be
// started or RESULT could not be written.
#include <errno.h>
#include <spawn.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>

#include <cstdio>

extern char** environ;

namespace {

double seconds_now() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

int exit_code(int status) {
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: measure RESULT PROGRAM [ARGUMENTS...]\n", stderr);
    return 2;
  }
  double start = seconds_now();
  pid_t child = 0;
  int error = posix_spawnp(&child, argv[2], nullptr, nullptr, argv + 2, environ);
  if (error != 0) {
    std::fprintf(stderr, "measure: cannot start %s: %s\n", argv[2], strerror(error));
    return 1;
  }
  int status = 0;
  rusage usage{};
  while (wait4(child, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  double wall = seconds_now() - start;
  std::FILE* result = std::fopen(argv[1], "w");
  if (result == nullptr) return 1;
  std::fprintf(result, "%.6f %ld %d\n", wall, usage.ru_maxrss, exit_code(status));
  return std::fclose(result) == 0 ? 0 : 1;
}
