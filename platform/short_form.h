// The 8.3 form of host names, and the choice of the host entry that a DOS
// path component names.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace querno::platform {

// The name and extension fields of an 8.3 name, built one character at a
// time by the DOS completion rule: letters a to z upper-cased, the first 8
// characters of the name kept, a 9th one before any dot moved into the
// extension, the extension cut to 3 characters. The one builder of those
// fields: short_form takes a host name through it, complete_path each
// component of a name or pattern.
class ShortNameFields {
 public:
  enum class Wildcards { kRefused, kAllowed };

  explicit ShortNameFields(Wildcards wildcards) : wildcards_(wildcards) {}

  // Adds `c` to the fields. False, and the fields as they were, when `c`
  // makes the name invalid: a byte below 32, one of " + , : ; < = > [ ] |
  // \ /, * or ? unless wildcards are allowed, a dot at the start of the
  // name, or a second extension dot. Characters that the fields have no
  // room for are dropped.
  bool add(char c);

  const std::string& name() const { return name_; }
  const std::string& extension() const { return extension_; }
  // The fields as they stand: the name, then "." and the extension once it
  // has begun ("README." after "readme.").
  std::string written() const;
  std::size_t written_length() const {
    return name_.size() + (in_extension_ ? 1 + extension_.size() : 0);
  }

 private:
  Wildcards wildcards_;
  std::string name_;
  std::string extension_;
  // Once the extension has begun: a dot came, or a 9th character of the name.
  bool in_extension_ = false;
};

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

// True when the command interpreter takes the word `name` of a redirection
// for the null device, whatever file of that name there is: "nul" in any
// letter case.
bool is_null_device_name(std::string_view name);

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
