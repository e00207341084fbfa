// For tests: the values of the items of a listing file's data, read by the
// rules of the program that reads the listing. What dir /B writes must read
// back through this exactly.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace querno::cmdshell::testing {

// Every item of `data`, in order, as the listing reader gives them. Adds a
// test failure when the data ends in blanks, which the reader refuses.
std::vector<std::string> read_listing_items(std::string_view data);

}  // namespace querno::cmdshell::testing
