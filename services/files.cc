// The listing file and delete_file.
#include "services/files.h"

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ascii_case.h"
#include "platform/short_form.h"
#include "platform/signals.h"
#include "services/complete_path.h"
#include "services/console.h"
#include "services/error_code.h"
#include "services/error_layer.h"
#include "services/host_errors.h"
#include "services/items.h"
#include "services/listing.h"

namespace querno {

struct FileServices::State {
  platform::HostFiles& host;
  Console& console;
  ErrorLayer& errors;
  // File number 1, the one file the program opens; null when closed.
  std::unique_ptr<ListingFile> listing;
  // The listing that the listing command wrote, by its completed name.
  struct Noted {
    std::string completed_path;
    std::string name;  // as the caller gave it
    platform::FileIdentity identity;
  };
  std::optional<Noted> noted;
};

namespace {

constexpr int kListingNumber = 1;

bool has_wildcards(std::string_view path) { return path.find_first_of("*?") != path.npos; }

// The directory part of a completed path, up to and with its last separator.
std::string directory_of(const CompletedPath& completed) {
  return completed.path.substr(0, completed.path.size() - completed.name_part.size());
}

// The entries of the directory of `completed` whose whole host name is its
// name part in some letter case.
platform::DirectoryListing spellings_listing(const CompletedPath& completed,
                                             platform::HostFiles& host) {
  return host.list_spellings(directory_of(completed), completed.name_part);
}

// The entry of `listing` (spellings_listing) of the file whose whole host
// name is the name part of `completed` in some letter case: "dir.dat" is not
// read through the 8.3 form of "dir.data". Raises 53 when there is none, 75
// when more than one name differs only in case ("dir.dat" beside "DIR.DAT"),
// for a command given the name in one case may have written any of them.
platform::DosEntry whole_name_entry(const CompletedPath& completed,
                                    const platform::DirectoryListing& listing) {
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

// The entries of `listing` whose whole name is `name_part` in some letter
// case.
std::vector<const platform::DosEntry*> spellings_of(const platform::DirectoryListing& listing,
                                                    std::string_view name_part) {
  std::vector<const platform::DosEntry*> spellings;
  for (const platform::DosEntry& entry : listing.entries) {
    if (platform::equal_ignoring_case(entry.host_name, name_part)) spellings.push_back(&entry);
  }
  return spellings;
}

// How long a run waits for the lock of its directory: long enough for
// another run of a usual size to end. Anyone who may read the directory can
// hold that lock, so the wait has an end.
constexpr int kDirectoryWaitSeconds = 30;

std::string listing_lost(std::string_view name) {
  return "the listing " + std::string(name) +
         " that the listing command wrote was removed, replaced or changed by another program; "
         "no file of that name is read or deleted";
}

// The comment-file name `name` with the blanks that end it, which only pad
// its 8.3 form, cut off.
std::string_view unpadded(std::string_view name) {
  return name.substr(0, name.find_last_not_of(' ') + 1);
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

FileServices::FileServices(platform::HostFiles& host, Console& console, ErrorLayer& errors)
    : state_(std::make_unique<State>(State{host, console, errors, nullptr, std::nullopt})) {}

FileServices::~FileServices() = default;

void FileServices::hold_current_directory(std::string_view name) {
  platform::HostFiles& host = state_->host;
  const auto stopping = [] { return platform::stop_request_waiting(); };
  if (host.lock_working_directory(0, stopping) != EWOULDBLOCK) return;
  state_->console.write_notice(
      "waiting for another run of querno in this directory to end, at most " +
      std::to_string(kDirectoryWaitSeconds) + " seconds");
  const int error = host.lock_working_directory(kDirectoryWaitSeconds * 1000, stopping);
  if (error == ECANCELED) state_->errors.stop_if_requested();
  if (error != EWOULDBLOCK && error != ECANCELED) return;
  state_->console.write_notice("another process still holds the lock of " + std::string(name) +
                               " after " + std::to_string(kDirectoryWaitSeconds) +
                               " seconds; no listing is made");
  raise_error(codes::kPermissionDenied);
}

void FileServices::note_listing(const Text& name) {
  state_->noted.reset();
  const CompletedPath completed = complete_path(name.view(), state_->host);
  const platform::DirectoryListing listing = spellings_listing(completed, state_->host);
  const std::vector<const platform::DosEntry*> spellings =
      spellings_of(listing, completed.name_part);
  if (spellings.empty()) return;
  if (spellings.size() > 1) {
    std::vector<std::string> names;
    for (const platform::DosEntry* entry : spellings) names.push_back(entry->host_name);
    state_->console.write_notice("the listing " + name.bytes() +
                                 " is ambiguous: " + listed_names(names) +
                                 " stand in the current directory, differing only in letter case");
    raise_error(codes::kPathFileAccessError);
  }
  state_->noted = State::Noted{completed.path, name.bytes(), spellings.front()->identity};
}

const platform::DosEntry* FileServices::noted_entry(const std::string& completed_path,
                                                    const platform::DirectoryListing& listing,
                                                    std::string_view name_part) {
  if (!state_->noted || state_->noted->completed_path != completed_path) return nullptr;
  for (const platform::DosEntry* entry : spellings_of(listing, name_part)) {
    if (entry->identity == state_->noted->identity) return entry;
  }
  if (is_drive_failure(listing.error)) {
    note_drive_failure(state_->console, listing.error,
                       "cannot read the directory of " + completed_path);
    raise_error(drive_error_code(listing.error, 0));
  }
  state_->console.write_notice(listing_lost(state_->noted->name));
  raise_error(codes::kPathFileAccessError);
}

void FileServices::open_listing(const Text& name) {
  if (name.empty()) raise_error(codes::kBadFileNameOrNumber);
  CompletedPath completed = complete_path(name.view(), state_->host);
  if (has_wildcards(completed.path)) raise_error(codes::kBadFileName);
  if (state_->listing != nullptr) raise_error(codes::kFileAlreadyOpen);
  const platform::DirectoryListing listing = spellings_listing(completed, state_->host);
  if (const platform::DosEntry* noted = noted_entry(completed.path, listing, completed.name_part)) {
    platform::OpenedFile opened = state_->host.open_regular_for_reading(noted->host_path);
    const bool lost = opened.error == ENOENT || opened.error == ENOTDIR ||
                      (opened.error == 0 && opened.identity != state_->noted->identity);
    if (opened.error == 0 && lost) state_->host.close(opened.handle);
    if (lost) {
      state_->console.write_notice(listing_lost(state_->noted->name));
      raise_error(codes::kPathFileAccessError);
    }
    if (opened.error != 0) {
      note_drive_failure(state_->console, opened.error, "cannot open " + noted->host_path);
      raise_error(open_error_code(opened.error, false));
    }
    state_->listing = std::make_unique<ListingFile>(state_->host, opened.handle, noted->host_path);
    return;
  }
  platform::HostPath found = state_->host.resolve_existing(completed.path);
  if (!found.ok()) raise_error(open_error_code(found.error, found.directory_missing));
  // The listing is read only from the file that the listing command wrote:
  // the one of that whole name, the user's own, not through a symbolic link,
  // which that command refuses to write through, and never from a FIFO, which
  // would keep the program waiting.
  platform::DosEntry entry = whole_name_entry(completed, listing);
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
  // Only a pattern needs the names of the other files.
  platform::DirectoryListing listing = has_wildcards(completed.name_part)
                                           ? state_->host.list_directory(directory_of(completed))
                                           : spellings_listing(completed, state_->host);
  if (const platform::DosEntry* noted = noted_entry(completed.path, listing, completed.name_part)) {
    delete_entry(*noted);
    state_->noted.reset();
    return;
  }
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

void FileServices::check_comment_source(const Text& name, const Text& listing) {
  const std::string_view typed = unpadded(name.view());
  if (platform::is_null_device_name(typed)) {
    refuse_comment_file("the comment file " + name.bytes() +
                        " is the null device for the command interpreter's redirection, which "
                        "would give every archive an empty comment; a file of that name is "
                        "named .\\" +
                        std::string(typed));
  }
  platform::HostPath found = state_->host.resolve_for_reading(name.view());
  if (!found.ok()) return;
  for (const std::vector<std::string>& spellings : state_->host.spellings_on_path(found.path)) {
    if (spellings.size() < 2) continue;
    const bool own = spellings == state_->host.case_spellings(found.path);
    refuse_comment_file("the comment file " + name.bytes() +
                        " is ambiguous: " + listed_names(spellings) +
                        (own ? " stand in its directory" : " stand on its path") +
                        ", differing only in letter case");
  }
  if (is_current_listing(found.path, listing)) {
    refuse_comment_file("the comment file " + name.bytes() + " is the listing " + listing.bytes() +
                        " of the current directory, which the run writes anew and deletes");
  }
  const int error = state_->host.read_access(found.path);
  if (is_access_denied(error)) {
    refuse_comment_file("cannot read the comment file " + name.bytes() + ": " +
                        std::strerror(error));
  }
  if (!found.longer_name.empty()) {
    state_->console.write_notice("no file is named " + name.bytes() + ": the comment file is " +
                                 found.longer_name + ", whose 8.3 form that name is");
  }
}

bool FileServices::is_current_listing(const std::string& host_path, const Text& listing) {
  const platform::IdentityResult file = state_->host.identify(host_path);
  if (file.error != 0) return false;
  const CompletedPath completed = complete_path(listing.view(), state_->host);
  const platform::DirectoryListing entries = spellings_listing(completed, state_->host);
  for (const platform::DosEntry* entry : spellings_of(entries, completed.name_part)) {
    if (entry->identity.same_file(file.identity)) return true;
  }
  return false;
}

void FileServices::refuse_comment_file(const std::string& why) {
  state_->console.write_notice(why);
  raise_error(codes::kPathFileAccessError);
}

void FileServices::close_all() {
  state_->host.unlock_working_directory();
  close_listing(kListingNumber);
}

}  // namespace querno
