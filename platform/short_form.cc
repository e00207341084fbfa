/*
 * Cuts names to their 8.3 form and chooses from a list of host names the one that a component
 * means. Characters pass one at a time through ShortNameFields, and one refusal leaves the whole
 * name without a form; paths are split at their separators and each part is cut alone. Of the
 * lookups, only find_host_name goes on to compare 8.3 forms; the others compare whole names.
 * Nothing here reads a directory: the caller supplies the names.
 */
#include "platform/short_form.h"

#include <string_view>

#include "platform/ascii_case.h"

namespace querno::platform {
namespace {

constexpr std::size_t kNameLength = 8;
constexpr std::size_t kExtensionLength = 3;
constexpr std::string_view kForbidden = "\"+,:;<=>[]|\\/";
constexpr std::string_view kWildcards = "*?";

// Among the names for which `matches` holds, the index of the first in byte
// order.
template <class Predicate>
std::size_t first_in_byte_order(const std::vector<std::string>& names, Predicate matches) {
  std::size_t best = kNoMatch;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (!matches(names[i])) continue;
    // The strict comparison keeps the earlier index among equal names. Byte order makes the choice
    // independent of the order of the list.
    if (best == kNoMatch || names[i] < names[best]) best = i;
  }
  return best;
}

bool is_separator(char c) { return c == '\\' || c == '/'; }

// For a field that is empty or all blanks the search gives npos, and npos + 1 wraps to 0, so the
// whole field is erased.
void drop_trailing_blanks(std::string& field) { field.erase(field.find_last_not_of(' ') + 1); }

// The short form of one name without the blanks that pad its fields.
std::string unpadded_short_form(std::string_view name) {
  std::string form = short_form(name);
  if (form == "." || form == "..") return form;
  const std::size_t dot = form.find('.');
  std::string base = form.substr(0, dot);
  std::string extension = dot == std::string::npos ? "" : form.substr(dot + 1);
  drop_trailing_blanks(base);
  drop_trailing_blanks(extension);
  // Reached both by a name without an 8.3 form and by one whose name field held only blanks.
  if (base.empty()) return "";
  return extension.empty() ? base : base + "." + extension;
}

}  // namespace

bool ShortNameFields::add(char c) {
  // Without the cast, bytes above 127 would be negative where char is signed, and be refused as
  // control characters.
  if (static_cast<unsigned char>(c) < 32 || kForbidden.find(c) != std::string_view::npos) {
    return false;
  }
  if (wildcards_ == Wildcards::kRefused && kWildcards.find(c) != std::string_view::npos) {
    return false;
  }
  if (c == '.') {
    // A dot at the start of a name (other than "." and "..", which are no
    // names of their own) or a second extension dot is not allowed.
    if (name_.empty() || in_extension_) return false;
    in_extension_ = true;
    return true;
  }
  if (!in_extension_ && name_.size() < kNameLength) {
    name_ += ascii_upper(c);
    return true;
  }
  // A 9th character falls through to here without a dot: "abcdefghij" becomes ABCDEFGH and IJ.
  // Characters past the third are dropped, yet count as accepted.
  in_extension_ = true;
  if (extension_.size() < kExtensionLength) extension_ += ascii_upper(c);
  return true;
}

std::string ShortNameFields::written() const {
  return in_extension_ ? name_ + "." + extension_ : name_;
}

std::string short_form(std::string_view host_name) {
  // These must be answered before the loop, as add refuses a dot while the name is empty.
  if (host_name == "." || host_name == "..") return std::string(host_name);
  if (host_name.empty()) return "";
  ShortNameFields fields(ShortNameFields::Wildcards::kRefused);
  for (char c : host_name) {
    if (!fields.add(c)) return "";
  }
  if (fields.extension().empty()) return fields.name();
  return fields.name() + "." + fields.extension();
}

std::string short_form_of_path(std::string_view dos_path) {
  // The drive is set aside first because add refuses its colon.
  const std::size_t drive = dos_path.size() >= 2 && dos_path[1] == ':' ? 2 : 0;
  std::string cut(dos_path.substr(0, drive));
  dos_path.remove_prefix(drive);
  while (!dos_path.empty()) {
    std::size_t end = 0;
    while (end < dos_path.size() && !is_separator(dos_path[end])) ++end;
    if (end > 0) {
      std::string name = unpadded_short_form(dos_path.substr(0, end));
      if (name.empty()) return "";
      cut += name;
    }
    // The separator is copied as it was written. Each pass takes at least a name or a separator,
    // so the loop ends, also on doubled separators.
    if (end < dos_path.size()) cut += dos_path[end++];
    dos_path.remove_prefix(end);
  }
  return cut;
}

bool is_null_device_name(std::string_view name) { return equal_ignoring_case(name, "nul"); }

std::size_t find_host_name(std::string_view component, const std::vector<std::string>& host_names) {
  // A pass of its own, so that an exact match late in the list beats an earlier one that differs
  // in case.
  for (std::size_t i = 0; i < host_names.size(); ++i) {
    if (host_names[i] == component) return i;
  }
  std::size_t found = first_in_byte_order(
      host_names, [&](const std::string& name) { return equal_ignoring_case(name, component); });
  if (found != kNoMatch) return found;
  // The component is upper-cased but not cut: README.TX does not find "readme.txt".
  const std::string wanted = ascii_upper(component);
  return first_in_byte_order(host_names,
                             [&](const std::string& name) { return short_form(name) == wanted; });
}

std::size_t find_spelling(std::string_view component, const std::vector<std::string>& host_names) {
  for (std::size_t i = 0; i < host_names.size(); ++i) {
    if (host_names[i] == component) return i;
  }
  return find_whole_name(component, host_names);
}

std::size_t find_whole_name(std::string_view component,
                            const std::vector<std::string>& host_names) {
  std::size_t found = kNoMatch;
  for (std::size_t i = 0; i < host_names.size(); ++i) {
    if (!equal_ignoring_case(host_names[i], component)) continue;
    // The second match settles it, even if one of the two is spelled exactly like the component;
    // find_spelling looks for that one before it calls here.
    if (found != kNoMatch) return kAmbiguous;
    found = i;
  }
  return found;
}

}  // namespace querno::platform
