// complete_path and the 8.3 matching of names against directory entries.
#include "services/complete_path.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "platform/ascii_case.h"
#include "platform/short_form.h"
#include "services/error_code.h"
#include "services/host_errors.h"

namespace querno {
namespace {

constexpr std::size_t kMaxPath = 128;
constexpr std::size_t kNameLength = 8;
constexpr std::size_t kExtensionLength = 3;
constexpr std::size_t kRootLength = 3;  // "C:\"
// "C:", a current directory of the 64 characters that DOS allows, and "\".
// A deeper working directory raises the limit by what it adds beyond that.
constexpr std::size_t kLongestDosStart = 67;

using platform::ShortNameFields;

bool is_separator(char c) { return c == '\\' || c == '/'; }

// The completed path being built, one character of the name at a time: the
// components done, then the one being added, either "." or ".." or the
// fields of an 8.3 name (wildcards allowed).
class Completion {
 public:
  // `start` is the drive and, for a relative name, the current directory.
  explicit Completion(std::string start)
      : path_(std::move(start)),
        limit_(kMaxPath + path_.size() - std::min(path_.size(), kLongestDosStart)) {}

  void add(char c) {
    if (length() + 1 > limit_) raise_error(codes::kBadFileName);
    if (is_separator(c)) return end_component(c);
    if (dots_ > 0) return add_after_dots(c);
    if (c == '.' && fields_.written_length() == 0) {
      dots_ = 1;
      return;
    }
    if (!fields_.add(c)) raise_error(codes::kBadFileName);
    // A ninth character of the name adds the extension's dot with it.
    if (length() > limit_) raise_error(codes::kBadFileName);
  }

  // A last component "." or ".." acts as if a separator followed it.
  CompletedPath finish(char drive) {
    take_component();
    CompletedPath completed;
    completed.path = path_;
    completed.name_part = path_.substr(path_.find_last_of("\\/") + 1);
    completed.drive = drive;
    completed.length_limit = limit_;
    return completed;
  }

 private:
  std::size_t length() const { return path_.size() + dots_ + fields_.written_length(); }

  void end_component(char separator) {
    const bool dots = dots_ > 0;
    take_component();
    if (!dots) path_ += separator;
  }

  // Adds the component being built to the path. A component "." goes with
  // the separator after it, a ".." together with the component before it; a
  // ".." at the root is a bad name.
  void take_component() {
    const int dots = dots_;
    dots_ = 0;
    if (dots == 0) {
      path_ += fields_.written();
      fields_ = ShortNameFields(ShortNameFields::Wildcards::kAllowed);
      return;
    }
    if (dots == 1) return;
    if (path_.size() <= kRootLength) raise_error(codes::kBadFileName);
    std::size_t previous = path_.find_last_of("\\/", path_.size() - 2);
    path_.resize(previous + 1);
  }

  // Only a second dot may follow "." in the same component.
  void add_after_dots(char c) {
    if (c != '.' || dots_ == 2) raise_error(codes::kBadFileName);
    dots_ = 2;
  }

  std::string path_;   // the components done, up to the last separator
  std::size_t limit_;  // the longest path allowed
  int dots_ = 0;       // 1 or 2 while the component is "." or ".."
  ShortNameFields fields_{ShortNameFields::Wildcards::kAllowed};
};

// "C:\" and the drive's current directory with a backslash after it, for a
// name that does not start at the root. 68 when the letter names no drive.
std::string root_part(char drive, std::string_view rest, platform::HostFiles& host) {
  std::string start{drive, ':'};
  if (!rest.empty() && is_separator(rest.front())) return start;
  platform::HostPath current = host.current_directory(drive);
  if (!current.ok()) raise_error(drive_error_code(current.error, codes::kDeviceUnavailable));
  start += '\\' + platform::ascii_upper(current.path);
  if (start.back() != '\\') start += '\\';
  return start;
}

// One field of an 8.3 name padded with blanks; `*` stands for the rest of the
// pattern's field and `?` for any one character.
bool field_matches(std::string_view pattern, std::string_view entry, std::size_t width) {
  for (std::size_t i = 0; i < width; ++i) {
    char wanted = i < pattern.size() ? pattern[i] : ' ';
    char found = i < entry.size() ? entry[i] : ' ';
    if (wanted == '*') return true;
    if (wanted != '?' && wanted != found) return false;
  }
  return true;
}

struct Fields {
  std::string_view name;
  std::string_view extension;
};

// "." and ".." are names without an extension.
Fields fields_of(std::string_view name) {
  if (name == "." || name == "..") return {name, ""};
  std::size_t dot = name.find('.');
  if (dot == std::string_view::npos) return {name, ""};
  return {name.substr(0, dot), name.substr(dot + 1)};
}

}  // namespace

CompletedPath complete_path(std::string_view name, platform::HostFiles& host) {
  char drive = host.current_drive();
  std::string_view rest = name;
  if (name.size() >= 2 && name[1] == ':') {
    drive = platform::ascii_upper(name[0]);
    rest = name.substr(2);
  }
  Completion completion(root_part(drive, rest, host));
  for (char c : rest) completion.add(c);
  return completion.finish(drive);
}

bool matches_8_3(std::string_view pattern, std::string_view entry) {
  Fields wanted = fields_of(pattern);
  Fields found = fields_of(entry);
  return field_matches(wanted.name, found.name, kNameLength) &&
         field_matches(wanted.extension, found.extension, kExtensionLength);
}

}  // namespace querno
