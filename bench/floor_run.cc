// floor_run SHELL ARCHIVER: the floor of the per-archive structure. For every
// file named *.zip (any case) in the current directory and below it, starts
// SHELL with posix_spawn and waits for it, passing ARCHIVER and the archive's
// path, so that SHELL can exec ARCHIVER as the command interpreter execs the
// archiver. Exits with 0 when every start succeeded and 1 otherwise; the
// children's own statuses are not looked at.
#include <errno.h>
#include <ftw.h>
#include <spawn.h>
#include <string.h>
#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

extern char** environ;

namespace {

const char* shell_path = nullptr;
const char* archiver_path = nullptr;
int failed_starts = 0;

bool names_archive(const char* path) {
  size_t length = strlen(path);
  return length >= 4 && strcasecmp(path + length - 4, ".zip") == 0;
}

// Starts SHELL ARCHIVER PATH and waits for it.
void run_chain(const char* path) {
  char* arguments[] = {const_cast<char*>(shell_path), const_cast<char*>(archiver_path),
                       const_cast<char*>(path), nullptr};
  pid_t child = 0;
  if (posix_spawn(&child, shell_path, nullptr, nullptr, arguments, environ) != 0) {
    ++failed_starts;
    return;
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
}

int visit(const char* path, const struct stat*, int type, struct FTW*) {
  if (type == FTW_F && names_archive(path)) run_chain(path);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: floor_run SHELL ARCHIVER\n", stderr);
    return 2;
  }
  shell_path = argv[1];
  archiver_path = argv[2];
  if (nftw(".", visit, 16, FTW_PHYS) != 0) return 1;
  return failed_starts == 0 ? 0 : 1;
}
