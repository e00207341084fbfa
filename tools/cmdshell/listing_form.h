// How a name is written as one item of a bare listing so that the reader of
// the listing file gets it back exactly. The reader is querno's: collect_item
// and value_rule (services/items.h) over the listing file
// (services/listing.h). tests/contracts/listing_round_trip_test.cc links both
// and checks that every name for which can_be_listed holds reads back.
#pragma once

#include <string>
#include <string_view>

namespace querno::cmdshell {

// True when a listing can carry the host name `component`: it holds no double
// quote (which would end a quoted item), no backslash (the listing's own
// separator of components) and no control character (a byte below 32 other
// than TAB, or 127: line ends, Ctrl-Z which ends the listing's data, and
// anything that would act on a terminal).
bool can_be_listed(std::string_view component);

// The item that reads back as `path`, a relative path of components for which
// can_be_listed holds, joined by backslashes: `path` itself, or `path` in
// double quotes when a plain item would change it, that is when it holds a
// comma or begins or ends with a blank or a TAB.
std::string listing_item(std::string_view path);

}  // namespace querno::cmdshell
