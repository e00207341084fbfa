// Fuzzes complete_path with the input as the name, from the current directory
// C:\WORK and from the root. A completion either raises 64 or 68 or gives a
// path of the completed form: the drive and a colon, a separator, 8.3
// components with no "." or "..", no a..z, no forbidden character, at most
// 128 characters beyond what the current directory adds, and a name part that
// is what follows the last separator. Completing the completed path again
// gives the same path, and so do the name in another case, with the other
// separator or with the current drive written out.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/testing/host_files_fake.h"
#include "services/complete_path.h"
#include "services/error_code.h"

namespace querno {
namespace {

constexpr std::size_t kMaxPath = 128;
constexpr std::string_view kForbidden = "\"+,:;<=>[]|";

void check(bool condition) {
  if (!condition) __builtin_trap();
}

bool is_separator(char c) { return c == '\\' || c == '/'; }

// Each component between separators is "NAME", "NAME." or "NAME.EXT" with
// at most 8 and 3 characters, and never "." or "..".
void check_components(std::string_view components) {
  std::size_t start = 0;
  while (start <= components.size()) {
    std::size_t end = components.find_first_of("\\/", start);
    if (end == std::string_view::npos) end = components.size();
    std::string_view component = components.substr(start, end - start);
    std::size_t dot = component.find('.');
    if (dot == std::string_view::npos) {
      check(component.size() <= 8);
    } else {
      check(dot >= 1 && dot <= 8);
      check(component.find('.', dot + 1) == std::string_view::npos);
      check(component.size() - dot - 1 <= 3);
    }
    start = end + 1;
  }
}

void check_characters(std::string_view path) {
  for (std::size_t i = 2; i < path.size(); ++i) {
    const char c = path[i];
    check(!(c >= 'a' && c <= 'z'));
    check(static_cast<unsigned char>(c) >= 32);
    check(kForbidden.find(c) == std::string_view::npos);
  }
}

// `extra` is what the current directory adds beyond the root: "WORK\" is 5.
void check_form(std::string_view name, const CompletedPath& completed, std::size_t extra) {
  const std::string& path = completed.path;
  check(path.size() >= 3 && path[0] == completed.drive && path[1] == ':');
  check(is_separator(path[2]));
  check(!(completed.drive >= 'a' && completed.drive <= 'z'));
  const bool has_drive = name.size() >= 2 && name[1] == ':';
  const std::string_view rest = has_drive ? name.substr(2) : name;
  const bool from_root = !rest.empty() && is_separator(rest.front());
  check(path.size() <= kMaxPath + (from_root ? 0 : extra));
  check(has_drive || completed.drive == 'C');
  check_characters(path);
  if (path.size() > 3) check_components(std::string_view(path).substr(3));
  const std::size_t last = path.find_last_of("\\/");
  check(completed.name_part == std::string_view(path).substr(last + 1));
}

// The completed path of a name that fits completes to itself.
void check_stable(const CompletedPath& completed, platform::HostFiles& host) {
  if (completed.path.size() > kMaxPath) return;
  try {
    CompletedPath again = complete_path(completed.path, host);
    check(again.path == completed.path);
    check(again.name_part == completed.name_part);
  } catch (const Failure&) {
    __builtin_trap();
  }
}

// A completion's result: the path and name part, or the code raised.
struct Outcome {
  std::string path;
  std::string name_part;
  ErrorCode code = 0;
  bool operator==(const Outcome&) const = default;
};

Outcome outcome_of(std::string_view name, platform::HostFiles& host, std::size_t extra) {
  try {
    CompletedPath completed = complete_path(name, host);
    check_form(name, completed, extra);
    return {completed.path, completed.name_part};
  } catch (const Failure& failure) {
    check(failure.code == codes::kBadFileName || failure.code == codes::kDeviceUnavailable);
    return {"", "", failure.code};
  }
}

std::string with_backslashes(std::string text) {
  for (char& c : text) c = c == '/' ? '\\' : c;
  return text;
}

// The case of the name, the kind of separator and an explicit current drive
// change nothing but the separators in the result.
void check_variants(std::string_view name, const Outcome& outcome, platform::HostFiles& host,
                    std::size_t extra) {
  std::string lower(name);
  for (char& c : lower) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  check(outcome_of(lower, host, extra) == outcome);
  Outcome backslashed = outcome_of(with_backslashes(std::string(name)), host, extra);
  check(backslashed.code == outcome.code);
  check(backslashed.path == with_backslashes(outcome.path));
  if (name.size() >= 2 && name[1] == ':') return;
  check(outcome_of("C:" + std::string(name), host, extra) == outcome);
}

void complete(std::string_view name, platform::HostFiles& host, std::size_t extra) {
  const Outcome outcome = outcome_of(name, host, extra);
  check_variants(name, outcome, host, extra);
  if (outcome.code != 0) return;
  CompletedPath completed{outcome.path, outcome.name_part};
  completed.drive = outcome.path[0];
  check_stable(completed, host);
}

}  // namespace
}  // namespace querno

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static querno::platform::FakeHostFiles* in_work = [] {
    auto* host = new querno::platform::FakeHostFiles;
    host->set_current_directory("C:\\WORK");
    return host;
  }();
  static querno::platform::FakeHostFiles* at_root = new querno::platform::FakeHostFiles;
  const std::string_view name(reinterpret_cast<const char*>(data), size);
  querno::complete(name, *in_work, 5);
  querno::complete(name, *at_root, 0);
  return 0;
}
