// floor_shell PROGRAM ARGUMENTS...: stands where the command interpreter
// stands and replaces itself with PROGRAM at once, as the interpreter does
// with the archiver. Exits with 127 when PROGRAM cannot be executed.
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  execv(argv[1], argv + 1);
  return 127;
}
