// Drives the console on the process's own terminal from the command line, for
// the end-to-end tests of the console. Each argument is one operation:
//
//   colour F B     set_colour(F, B)          text WORDS   print_text
//   line [WORDS]   print_line                write WORDS  write_text (no fit rule)
//   char N         write_char(N)             show N       show_char(N)
//   repeat N C     print_text of N times C   number N     write_number(N)
//   clear [MODE]   clear_screen              beep
//   fkeys on|off   the function-key line     lineend      line_end
//   cursor normal|insert|hide                scrolltest   30 numbered lines
//   command ARGS   runs /bin/sh -c ARGS as an outside command
//   key            waits for one key (flushing first)
//   pause MS       flushes, then waits MS milliseconds without reading keys
//   handback       hands the console back
//
// Every operation is followed by nothing else: the console flushes at the
// end, and before key and command.
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/terminal.h"
#include "services/console.h"
#include "services/error_code.h"

extern char** environ;

namespace {

using querno::Console;
using querno::CursorShape;
using querno::Text;

void run_command(Console& console, const std::string& command) {
  console.begin_outside_command();
  const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ) == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
  }
  console.end_outside_command();
}

// One byte of the terminal, read as a key: Ctrl-C is a byte then.
void read_key(Console& console, querno::platform::Terminal& terminal) {
  terminal.set_reading_keys(true);
  console.flush();
  terminal.read_byte(std::nullopt);
  terminal.set_reading_keys(false);
}

// Flushes, then waits `milliseconds` without reading the keyboard.
void pause(Console& console, int milliseconds) {
  console.flush();
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void set_cursor(Console& console, const std::string& how) {
  if (how == "hide") return console.hide_cursor();
  console.show_cursor(how == "insert" ? CursorShape::kInsert : CursorShape::kNormal);
}

void repeat(Console& console, const std::string& argument) {
  std::size_t blank = argument.find(' ');
  int count = std::atoi(argument.substr(0, blank).c_str());
  char character = blank == std::string::npos ? 'x' : argument[blank + 1];
  console.print_text(Text(std::string(static_cast<std::size_t>(count), character)));
}

void scroll_test(Console& console) {
  for (int i = 1; i <= 30; ++i) console.print_line(Text("line " + std::to_string(i)));
}

void colour(Console& console, const std::string& argument) {
  int foreground = 7;
  int background = 0;
  std::sscanf(argument.c_str(), "%d %d", &foreground, &background);
  console.set_colour(foreground, background);
}

// Runs one operation; false for one that is not known.
bool run(Console& console, querno::platform::Terminal& terminal, const std::string& operation) {
  std::size_t blank = operation.find(' ');
  std::string name = operation.substr(0, blank);
  std::string argument = blank == std::string::npos ? "" : operation.substr(blank + 1);
  int number = std::atoi(argument.c_str());
  auto byte = static_cast<std::uint8_t>(number);
  if (name == "colour") return colour(console, argument), true;
  if (name == "text") return console.print_text(Text(argument)), true;
  if (name == "line") return console.print_line(Text(argument)), true;
  if (name == "write") return console.write_text(Text(argument)), true;
  if (name == "char") return console.write_char(byte), true;
  if (name == "show") return console.show_char(byte), true;
  if (name == "repeat") return repeat(console, argument), true;
  if (name == "number") return console.write_number(number), true;
  if (name == "clear" && argument.empty()) return console.clear_screen(), true;
  if (name == "clear") return console.clear_screen(number), true;
  if (name == "beep") return console.beep(), true;
  if (name == "fkeys") return console.set_function_key_line(argument == "on"), true;
  if (name == "lineend") return console.line_end(), true;
  if (name == "cursor") return set_cursor(console, argument), true;
  if (name == "scrolltest") return scroll_test(console), true;
  if (name == "command") return run_command(console, argument), true;
  if (name == "key") return read_key(console, terminal), true;
  if (name == "pause") return pause(console, number), true;
  if (name == "handback") return console.hand_back(), true;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  auto terminal = querno::platform::make_posix_terminal();
  auto streams = querno::platform::make_posix_standard_streams();
  Console console(*terminal, *streams);
  for (int i = 1; i < argc; ++i) {
    try {
      if (!run(console, *terminal, argv[i])) {
        console.hand_back();
        std::fprintf(stderr, "unknown operation: %s\n", argv[i]);
        return 2;
      }
    } catch (const querno::Failure& failure) {
      console.hand_back();
      std::fprintf(stderr, "failure %d in: %s\n", int{failure.code}, argv[i]);
      return 1;
    }
  }
  console.hand_back();
  return 0;
}
