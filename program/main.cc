// querno: writes a comment file into the archive comment of every ZIP archive
// in the current directory (and below it with /S). The program assembled:
// the batch over the run-time services, whose commands run in the
// interpreter linked in (tools/builtin).
#include "batch/driver.h"
#include "tools/builtin/builtin_interpreter.h"

int main(int argc, char** argv) {
  querno::builtin::BuiltinInterpreter interpreter;
  return querno::run_querno(argc, argv, &interpreter);
}
