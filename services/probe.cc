#include "services/probe.h"

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "services/complete_path.h"
#include "services/console.h"
#include "services/error_code.h"
#include "services/host_errors.h"

namespace querno {
namespace {

constexpr int kCellWidth = 18;
constexpr std::size_t kNameField = 8;
constexpr std::size_t kExtensionField = 4;
constexpr std::string_view kDirectoryTag = "<DIR> ";
constexpr std::string_view kNoTag = "      ";
constexpr std::string_view kBytesFree = "Bytes free";

// The completed path with "*.*" for an empty name part, and the directory
// that holds the entries to list (everything up to the last separator).
struct SearchPattern {
  char drive = platform::kDrive;
  std::string directory;
  std::string name_part;
};

SearchPattern search_pattern(const Text& spec, platform::HostFiles& host) {
  CompletedPath completed = complete_path(spec.view(), host);
  SearchPattern pattern;
  pattern.drive = completed.drive;
  pattern.directory = completed.path.substr(0, completed.path.size() - completed.name_part.size());
  pattern.name_part = completed.name_part.empty() ? "*.*" : completed.name_part;
  if (pattern.directory.size() + pattern.name_part.size() > completed.length_limit) {
    raise_error(codes::kBadFileName);
  }
  return pattern;
}

// The drive letter, ":\" and the drive's current directory in the host's
// letter case, then a line end. A current directory that cannot be read
// means the drive is gone (68) or unreadable (its drive code).
void write_heading(char drive, platform::HostFiles& host, Console& console) {
  platform::HostPath current = host.current_directory(drive);
  if (!current.ok()) {
    note_drive_failure(console, current.error,
                       "cannot read the current directory of drive " + std::string{drive} + ":");
    raise_error(drive_error_code(current.error, codes::kDeviceUnavailable));
  }
  console.write_text(Text(std::string{drive} + ":\\" + current.path));
  console.line_end();
}

// Entries the search yields: ordinary files and directories with an 8.3 form,
// no hidden or system entries, whose short name matches the name part. The
// host lists "." and ".." in every directory but the root, as a DOS drive
// does.
bool is_listed(const platform::DosEntry& entry, const SearchPattern& pattern) {
  if (entry.short_name.empty() || entry.hidden || entry.system) return false;
  return matches_8_3(pattern.name_part, entry.short_name);
}

// A plain directory: one that carries no other attribute. On the host a
// directory the user may not write counts as read-only and gets no tag.
bool is_plain_directory(const platform::DosEntry& entry) {
  return entry.directory && !entry.read_only && !entry.hidden && !entry.system;
}

std::string padded(std::string_view field, std::size_t width) {
  std::string text(field);
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

// Name field of 8, extension field of 4 ("." and the extension), tag of 6.
std::string cell_text(const platform::DosEntry& entry) {
  std::string_view name = entry.short_name;
  std::size_t dot = name.find('.');
  std::string_view base = name.substr(0, dot);
  std::string_view extension = dot == std::string_view::npos ? "" : name.substr(dot);
  return padded(base, kNameField) + padded(extension, kExtensionField) +
         std::string(is_plain_directory(entry) ? kDirectoryTag : kNoTag);
}

void write_cell(const platform::DosEntry& entry, Console& console) {
  console.write_text(Text(cell_text(entry)));
  if ((console.column() - 1) + kCellWidth >= console.width()) console.line_end();
}

// Writes the matching entries in the host's order; 53 when there is none.
// A failed read of the drive fails the probe even after the first cell; any
// other end of the search after a match ends the listing normally.
void write_entries(platform::HostFiles& host, const SearchPattern& pattern, Console& console) {
  platform::DirectoryListing listing = host.list_directory(pattern.directory);
  bool found = false;
  for (const platform::DosEntry& entry : listing.entries) {
    if (!is_listed(entry, pattern)) continue;
    write_cell(entry, console);
    found = true;
  }
  if (is_drive_failure(listing.error)) {
    note_drive_failure(console, listing.error, "cannot read the directory " + pattern.directory);
    raise_error(drive_error_code(listing.error, codes::kFileNotFound));
  }
  if (!found) raise_error(codes::kFileNotFound);
}

void write_free_space(platform::HostFiles& host, Console& console) {
  platform::FreeSpace free = host.free_space();
  if (free.error != 0) {
    note_drive_failure(console, free.error, "cannot read the free space of the drive");
    raise_error(drive_error_code(free.error, codes::kDeviceIoError));
  }
  constexpr std::uint64_t kLargest = std::numeric_limits<std::int64_t>::max();
  console.write_number(static_cast<std::int64_t>(free.bytes < kLargest ? free.bytes : kLargest));
  console.write_text(Text(kBytesFree));
  console.line_end();
}

}  // namespace

void probe_files(const Text& spec, platform::HostFiles& host, Console& console) {
  SearchPattern pattern = search_pattern(spec, host);
  write_heading(pattern.drive, host, console);
  write_entries(host, pattern, console);
  console.line_end();
  write_free_space(host, console);
}

}  // namespace querno
