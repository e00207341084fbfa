// For tests: a listing file's data read back as the program reads dir.dat,
// through FileServices, so that a test of what the command interpreter
// writes checks it against the real reader.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace querno {

// The value of every item of a listing file that holds `data`, in order, up
// to the end of its data (its first Ctrl-Z). Raises what the reader raises:
// 62 when the data ends in blanks.
std::vector<std::string> read_listing_items(std::string_view data);

}  // namespace querno
