// Wildcard patterns of the interpreter's "dir", matched against host names.
#pragma once

#include <string_view>

namespace querno::cmdshell {

// True when the host name `name` matches `pattern`: "*" stands for any run of
// bytes (also none), "?" for exactly one byte, and ASCII letters match in
// either case; every other byte matches only itself. So "*.zip" matches
// "foo.zip" and "FOO.ZIP" but not "foo.zip.bak". A pattern ending in ".*" also
// matches a name that lacks that extension: "*.*" matches every name, "read.*"
// also "read".
bool matches_pattern(std::string_view pattern, std::string_view name);

}  // namespace querno::cmdshell
