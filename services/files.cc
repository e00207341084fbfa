// The listing file and delete_file.
#include "services/files.h"

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ascii_case.h"
#include "platform/short_form.h"
#include "services/complete_path.h"
#include "services/console.h"
#include "services/error_code.h"
#include "services/host_errors.h"
#include "services/items.h"
#include "services/listing.h"

namespace querno {

struct FileServices::State {
  platform::HostFiles& host;
  Console& console;
  // File number 1, the one file the program opens; null when closed.
  std::unique_ptr<ListingFile> listing;
};

namespace {

constexpr int kListingNumber = 1;

bool has_wildcards(std::string_view path) { return path.find_first_of("*?") != path.npos; }

// The directory part of a completed path, up to and with its last separator.
std::string directory_of(const CompletedPath& completed) {
  return completed.path.substr(0, completed.path.size() - completed.name_part.size());
}

// The entry of the file whose whole host name is the name part of
// `completed` in some letter case: "dir.dat" is not read through the 8.3
// form of "dir.data". Raises 53 when there is none, 75 when more than one
// name differs only in case ("dir.dat" beside "DIR.DAT"), for a command given
// the name in one case may have written any of them.
platform::DosEntry whole_name_entry(const CompletedPath& completed, platform::HostFiles& host) {
  platform::DirectoryListing listing = host.list_directory(directory_of(completed));
  std::vector<std::string> names;
  for (const platform::DosEntry& entry : listing.entries) names.push_back(entry.host_name);
  std::size_t found = platform::find_whole_name(completed.name_part, names);
  if (found == platform::kAmbiguous) raise_error(codes::kPathFileAccessError);
  if (found == platform::kNoMatch && listing.error != 0) {
    raise_error(open_error_code(listing.error, listing.directory_missing));
  }
  if (found == platform::kNoMatch) raise_error(codes::kFileNotFound);
  return listing.entries[found];
}

// Ordinary files, read-only ones included, that `pattern` names. A file is
// deleted only by its whole host name, in some letter case: a name without
// wildcards never deletes a longer one through its 8.3 form ("dir.dat" is
// not "dir.data"), and a pattern matches only names that are their own 8.3
// form.
bool is_deletable_match(const platform::DosEntry& entry, std::string_view pattern) {
  if (entry.directory || entry.hidden || entry.system || entry.short_name.empty()) return false;
  if (!has_wildcards(pattern)) return platform::equal_ignoring_case(entry.host_name, pattern);
  return platform::equal_ignoring_case(entry.host_name, entry.short_name) &&
         matches_8_3(pattern, entry.short_name);
}

// "A and B", "A, B and C".
std::string listed_names(const std::vector<std::string>& names) {
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += i + 1 == names.size() ? " and " : ", ";
    text += names[i];
  }
  return text;
}

}  // namespace

FileServices::FileServices(platform::HostFiles& host, Console& console)
    : state_(std::make_unique<State>(State{host, console, nullptr})) {}

FileServices::~FileServices() = default;

void FileServices::open_listing(const Text& name) {
  if (name.empty()) raise_error(codes::kBadFileNameOrNumber);
  CompletedPath completed = complete_path(name.view(), state_->host);
  if (has_wildcards(completed.path)) raise_error(codes::kBadFileName);
  if (state_->listing != nullptr) raise_error(codes::kFileAlreadyOpen);
  platform::HostPath found = state_->host.resolve_existing(completed.path);
  if (!found.ok()) raise_error(open_error_code(found.error, found.directory_missing));
  // The listing is read only from the file that the listing command wrote:
  // the one of that whole name, the user's own, not through a symbolic link,
  // which that command refuses to write through, and never from a FIFO, which
  // would keep the program waiting.
  platform::DosEntry entry = whole_name_entry(completed, state_->host);
  platform::OpenedFile opened = state_->host.open_regular_for_reading(entry.host_path);
  if (opened.error != 0) {
    note_drive_failure(state_->console, opened.error, "cannot open " + entry.host_path);
    raise_error(open_error_code(opened.error, false));
  }
  state_->listing = std::make_unique<ListingFile>(state_->host, opened.handle, entry.host_path);
}

bool FileServices::at_end(int number) {
  if (number != kListingNumber || state_->listing == nullptr) {
    raise_error(codes::kBadFileNameOrNumber);
  }
  return state_->listing->peek() == CharacterSource::kEnd;
}

Text FileServices::read_item(int number) {
  if (number != kListingNumber || state_->listing == nullptr) {
    raise_error(codes::kBadFileNameOrNumber);
  }
  return Text(value_rule(collect_item(*state_->listing)).value);
}

void FileServices::close_listing(int number) {
  if (number != kListingNumber || state_->listing == nullptr) return;
  std::unique_ptr<ListingFile> listing = std::move(state_->listing);
  int error = listing->close();
  if (error == 0) return;
  note_drive_failure(state_->console, error, "cannot close " + listing->host_path());
  raise_error(transfer_error_code(error));
}

void FileServices::delete_file(const Text& name) {
  CompletedPath completed = complete_path(name.view(), state_->host);
  platform::DirectoryListing listing = state_->host.list_directory(directory_of(completed));
  if (is_drive_failure(listing.error)) {
    note_drive_failure(state_->console, listing.error,
                       "cannot read the directory of " + completed.path);
    raise_error(drive_error_code(listing.error, 0));
  }
  std::vector<const platform::DosEntry*> matches;
  for (const platform::DosEntry& entry : listing.entries) {
    if (is_deletable_match(entry, completed.name_part)) matches.push_back(&entry);
  }
  if (matches.empty()) raise_error(codes::kFileNotFound);
  for (const platform::DosEntry* entry : matches) delete_entry(*entry);
}

void FileServices::delete_entry(const platform::DosEntry& entry) {
  if (state_->listing != nullptr && state_->listing->host_path() == entry.host_path) {
    raise_error(codes::kFileAlreadyOpen);
  }
  // The host lets anyone who may write the directory remove a file; a file
  // the user may not write counts as read-only and stays.
  if (entry.read_only) raise_error(codes::kPathFileAccessError);
  int error = state_->host.remove(entry.host_path);
  if (error == 0) return;
  note_drive_failure(state_->console, error, "cannot delete " + entry.host_path);
  raise_error(delete_error_code(error));
}

void FileServices::check_comment_source(const Text& name) {
  platform::HostPath found = state_->host.resolve_for_reading(name.view());
  if (!found.ok()) return;
  const std::vector<std::string> spellings = state_->host.case_spellings(found.path);
  if (spellings.size() > 1) {
    state_->console.write_notice("the comment file " + name.bytes() +
                                 " is ambiguous: " + listed_names(spellings) +
                                 " stand in its directory, differing only in letter case");
    raise_error(codes::kPathFileAccessError);
  }
  const int error = state_->host.read_access(found.path);
  if (!is_access_denied(error)) return;
  state_->console.write_notice("cannot read the comment file " + name.bytes() + ": " +
                               std::strerror(error));
  raise_error(codes::kPathFileAccessError);
}

void FileServices::close_all() { close_listing(kListingNumber); }

}  // namespace querno
