// The terminal's description: the compiled terminfo entry that TERM names,
// read by this program itself, and the traits of the terminal that follow
// from it and from the environment.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/terminal.h"

namespace querno::platform {

// The capabilities of a compiled terminfo entry that the program looks at.
struct TerminfoEntry {
  bool generic = false;    // gn: a generic line type, no real terminal
  bool hard_copy = false;  // hc: a printing terminal
  int colours = -1;        // colors: how many; -1 when absent
  // cup and the key capabilities (kcub1, kf1 ... kf63, kLFT, and the
  // extended ones such as kLFT5 and the cursor shapes Ss and Se), by their
  // terminfo names; only those present.
  std::map<std::string, std::string, std::less<>> strings;
};

// Parses a compiled entry in either storage format (16-bit or 32-bit
// numbers), with its extended capabilities. nullopt when the bytes are no
// such entry or are cut short.
std::optional<TerminfoEntry> parse_terminfo(std::string_view compiled);

// The key sequences that `entry` names, each with its PC key: the cursor and
// editing keys, their shifted and modified forms (the extended names with a
// modifier digit 2 to 8, as for xterm) and F1 to F63, where F13 to F24 are F1
// to F12 with Shift, then Ctrl, Ctrl-Shift, Alt and Alt-Shift. A sequence
// that does not start with ESC, that looks like one of the terminal's own
// replies (a cursor report), or that an earlier key already took, is left out.
std::vector<KeySequence> key_sequences(const TerminfoEntry& entry);

// The traits of a terminal named `term`, with `entry` its terminfo entry
// (nullopt: none was found), and `no_color` the value of NO_COLOR (empty when
// unset). The entry tells the colours (none, 8 with bold for the bright ones,
// or 16 and more) and whether the cursor takes shapes (Ss in the form
// "ESC [ %p1%d SP q", with Se to put it back). A terminal that the database
// does not know keeps the xterm sequences.
TerminalTraits describe_terminal(std::string_view term, const std::optional<TerminfoEntry>& entry,
                                 std::string_view no_color);

// True for a value of TERM that may name a file of the database: not empty,
// at most 128 bytes, no '/', and not "." or "..".
bool usable_terminal_name(std::string_view term);

// The compiled entry of `term` from the database, searched as the terminfo
// library searches it: $TERMINFO, ~/.terminfo, each folder of $TERMINFO_DIRS
// (an empty one standing for the system folders), then /etc/terminfo,
// /lib/terminfo and /usr/share/terminfo; in each, the folder named by the
// first letter of `term` or by its code in hex. Only a regular file of at
// most 64 KiB is read. nullopt when none is found or `term` is not usable.
std::optional<std::string> read_terminfo_entry(std::string_view term);

// describe_terminal for this process: TERM, its entry, NO_COLOR.
TerminalTraits describe_this_terminal();

}  // namespace querno::platform
