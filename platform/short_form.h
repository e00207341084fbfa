// The 8.3 form of host names, and the choice of the host entry that a DOS
// path component names.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace querno::platform {

// The 8.3 form of a host name under the DOS completion rule: letters a to z
// upper-cased, the first 8 characters of the name kept, a 9th one before any
// dot moved into the extension behind a ".", the extension cut to 3
// characters, a final "." of an empty extension dropped ("readme." gives
// README). "." and ".." are their own forms. "" when the name has none: a
// second extension dot, a dot after a leading ".", a character below 32,
// one of " + , : ; < = > [ ] | * ? \ /, or an empty name.
std::string short_form(std::string_view host_name);

// `dos_path` with each of its names cut to the 8.3 form that short_form
// gives, less the blanks that end its name or its extension: the 8.3 rule
// pads both fields with blanks, so "CMT.TXT " and "README " name CMT.TXT and
// README. The drive, the separators, "." and ".." stay as they are. "" when a
// name has no 8.3 form.
std::string short_form_of_path(std::string_view dos_path);

// True when `a` and `b` are equal ignoring the case of ASCII letters.
bool equal_ignoring_case(std::string_view a, std::string_view b);

// The index in `host_names` of the entry that the DOS component `component`
// names: an exact match wins; otherwise the first in byte order that equals
// it ignoring ASCII case; otherwise the first in byte order whose short_form
// equals it upper-cased. kNoMatch when none does.
inline constexpr std::size_t kNoMatch = static_cast<std::size_t>(-1);
inline constexpr std::size_t kAmbiguous = kNoMatch - 1;
std::size_t find_host_name(std::string_view component, const std::vector<std::string>& host_names);

// The index in `host_names` of the entry whose whole name is `component`:
// the one spelled exactly so, else the one that equals it ignoring ASCII
// case; kAmbiguous when no name is spelled so and several equal it ignoring
// case ("Notes" beside "notes" for "NOTES"), kNoMatch when none does. Never
// a name through its 8.3 form.
std::size_t find_spelling(std::string_view component, const std::vector<std::string>& host_names);

// The index in `host_names` of the one entry whose whole name is `component`
// in some letter case: the name by which a file is created, replaced or
// deleted, never through the 8.3 form of a longer name ("dir.dat" is not
// "dir.data"). kNoMatch when none is; kAmbiguous when more than one is
// ("DIR.DAT" beside "Dir.dat"), for then no one of them is the file meant.
std::size_t find_whole_name(std::string_view component, const std::vector<std::string>& host_names);

}  // namespace querno::platform
