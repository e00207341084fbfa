// querno: writes a comment file into the archive comment of every ZIP archive
// in the current directory (and below it with /S).
#include "batch/driver.h"

int main(int argc, char** argv) { return querno::run_querno(argc, argv); }
