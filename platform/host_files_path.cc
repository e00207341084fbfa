/*
 * Splits a DOS path purely as text, and builds the lookup for reading from up to two calls of
 * resolve_existing. The drive comes off first, then the components are applied left to right. A
 * ".." therefore cancels a name that need not exist: "x\..\inner.txt" leaves only "inner.txt".
 */
#include "platform/host_files_path.h"

#include <cerrno>

#include "platform/host_files.h"
#include "platform/short_form.h"

namespace querno::platform {
namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

// Removes the drive designator; ENODEV when it names another drive.
int strip_drive(std::string_view& path) {
  if (path.size() < 2 || path[1] != ':') return 0;
  char letter = path[0];
  path.remove_prefix(2);
  return letter == kDrive || letter == kDrive - 'A' + 'a' ? 0 : ENODEV;
}

void add_component(DosPathParts& parts, std::string_view component) {
  if (component.empty() || component == ".") return;
  if (component != "..") {
    parts.components.emplace_back(component);
    return;
  }
  // A kept ".." must not be popped, or "..\.." would cancel itself out instead of climbing two
  // levels.
  bool can_climb = !parts.components.empty() && parts.components.back() != "..";
  if (can_climb) {
    parts.components.pop_back();
  } else if (!parts.absolute) {
    parts.components.emplace_back("..");
  }
}

}  // namespace

DosPathParts split_dos_path(std::string_view dos_path) {
  DosPathParts parts;
  parts.error = strip_drive(dos_path);
  if (parts.error != 0) return parts;
  parts.absolute = !dos_path.empty() && is_separator(dos_path[0]);
  std::string_view component;
  // The bound is inclusive so that "sub\" yields a final empty component, which clears
  // has_last_name below.
  for (std::size_t begin = 0; begin <= dos_path.size();) {
    std::size_t end = begin;
    while (end < dos_path.size() && !is_separator(dos_path[end])) ++end;
    component = dos_path.substr(begin, end - begin);
    add_component(parts, component);
    begin = end + 1;
  }
  // Tests the raw last component, since "a\b\.." still leaves "a" in the list.
  parts.has_last_name = !component.empty() && component != "." && component != "..";
  return parts;
}

HostPath HostFiles::resolve_for_reading(std::string_view dos_path) {
  HostPath found = resolve_existing(dos_path);
  if (found.error != ENOENT) return found;
  const std::string cut = short_form_of_path(dos_path);
  if (cut.empty() || cut == dos_path) return found;
  HostPath by_short_form = resolve_existing(cut);
  // If both lookups fail, the caller gets the error for the name as written.
  return by_short_form.ok() ? by_short_form : found;
}

}  // namespace querno::platform
