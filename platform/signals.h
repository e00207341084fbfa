// Puts the terminal back when a signal ends or stops the program, and takes it
// again when the program goes on.
//
// SIGINT, SIGTERM and SIGHUP: once the terminal has been in raw mode (also
// while an outside command has it in its normal mode, so that the colours and
// cursor shape the command was given do not outlast the program), the handler
// sends xterm::kRestoreTerminal and restores the terminal mode found at start,
// then the signal is raised again with its default action, so the program ends
// as the signal says. SIGTSTP: while the terminal is in raw mode, the same
// restoration, then the program stops.
// SIGCONT, and a stop that the system discards (a process group that no shell
// watches): while the terminal was in raw mode, raw mode comes back and a
// resume request is noted for take_resume_request(), so that the screen is
// drawn again from ordinary code. A signal that was ignored at start stays
// ignored. The handlers only write a constant, call tcsetattr and raise: all
// async-signal-safe.
#pragma once

#include <termios.h>

namespace querno::platform {

// Installs the handlers for terminal `fd`, with its mode at start and its raw
// mode. The first call installs; later calls only replace the terminal.
void install_terminal_signal_handlers(int fd, const termios& normal_mode, const termios& raw_mode);

// Tells the handlers whether the terminal is in raw mode now.
void set_signal_raw_mode(bool raw);

// True once after the program went on (SIGCONT) while the terminal was in raw
// mode.
bool take_resume_request();

}  // namespace querno::platform
