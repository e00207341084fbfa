/* A command interpreter that carries out nothing and ends at once with status
 * 0: each command it is given costs no more than starting a program. Built
 * without the C library's start-up code, which would cost more than the rest
 * of the program's life. */
#include <unistd.h>

void _start(void) { _exit(0); }
