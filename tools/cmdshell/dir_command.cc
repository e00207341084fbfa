#include "tools/cmdshell/dir_command.h"

#include "platform/interpreter_status.h"
#include "tools/cmdshell/dir_options.h"
#include "tools/cmdshell/directory_reader.h"
#include "tools/cmdshell/listing_form.h"
#include "tools/cmdshell/name_pattern.h"
#include "tools/cmdshell/output.h"

#include <cstddef>

namespace querno::cmdshell {
namespace {

namespace status_of = platform::interpreter_status;

bool is_hidden(const std::string& name) { return name[0] == '.'; }

// `path` as the bare listing gives it: with ".\" in front when it begins
// with "-", so that no program that gets it as an argument takes it for an
// option, or when its second character is a colon, so that no reader takes
// its first for a drive letter.
std::string listed_path(std::string path) {
  // Looks at the start of the whole path, not at the entry's own name: "-x.zip" becomes ".\-x.zip"
  // and "a:b" becomes ".\a:b", but "sub\-x.zip" stays as it is.
  bool needs_prefix = path[0] == '-' || (path.size() > 1 && path[1] == ':');
  return needs_prefix ? ".\\" + path : path;
}

// One run of "dir": walks the tree and writes the listing.
class Lister {
 public:
  Lister(const DirOptions& options, std::string heading_root,
         const platform::CommandStreams& streams)
      : options_(options),
        heading_root_(std::move(heading_root)),
        streams_(streams),
        output_(streams, streams.output) {}

  // Lists `directory`, whose path relative to the current directory is
  // `prefix` ("" or ending in "\").
  void list(const Directory& directory, const std::string& prefix);
  std::size_t listed() const { return listed_; }
  // True when the walk left out a name or a directory.
  bool incomplete() const { return incomplete_; }
  int flush() { return output_.flush(); }

 private:
  // Says on standard error what the listing leaves out, with the text of
  // `error` when it is not 0.
  void leave_out(std::string_view what, int error = 0);
  bool wanted(const DirectoryEntry& entry) const;
  void write_entries(const std::vector<const DirectoryEntry*>& entries, const std::string& prefix);
  void list_subdirectories(const Directory& directory, const std::vector<DirectoryEntry>& entries,
                           const std::string& prefix);

  const DirOptions& options_;
  std::string heading_root_;  // "C:\home\user" for the human headings
  const platform::CommandStreams& streams_;
  Output output_;
  std::size_t listed_ = 0;
  bool incomplete_ = false;
};

void Lister::leave_out(std::string_view what, int error) {
  incomplete_ = true;
  if (error == 0) {
    report(streams_, what);
    return;
  }
  report_errno(streams_, what, error);
}

// Names that begin with a dot are left out only when directories are allowed in the listing; with
// files_only they are kept. The pattern is tested last, on the bare name without its prefix.
bool Lister::wanted(const DirectoryEntry& entry) const {
  if (entry.kind != EntryKind::kFile && entry.kind != EntryKind::kDirectory &&
      entry.kind != EntryKind::kLinkedDirectory) {
    return false;
  }
  if (options_.files_only && entry.kind != EntryKind::kFile) return false;
  if (!options_.files_only && is_hidden(entry.name)) return false;
  return matches_pattern(options_.pattern, entry.name);
}

void Lister::list(const Directory& directory, const std::string& prefix) {
  if (streams_.stop_signal() != 0) return;
  int error = 0;
  const std::vector<DirectoryEntry> entries = directory.read_entries(error);
  if (error != 0) {
    leave_out("dir: cannot read the directory " + (prefix.empty() ? std::string(".") : prefix),
              error);
  }
  std::vector<const DirectoryEntry*> matches;
  for (const DirectoryEntry& entry : entries) {
    if (!wanted(entry)) continue;
    if (can_be_listed(entry.name)) {
      matches.push_back(&entry);
    } else {
      leave_out("dir: left out a name that a listing cannot hold: " + prefix + entry.name);
    }
  }
  write_entries(matches, prefix);
  if (options_.recursive) list_subdirectories(directory, entries, prefix);
}

void Lister::write_entries(const std::vector<const DirectoryEntry*>& entries,
                           const std::string& prefix) {
  // Counted before the two forms part, so both feed the "File not found" decision in run_dir.
  listed_ += entries.size();
  if (options_.bare) {
    for (const DirectoryEntry* entry : entries) {
      output_.write(listing_item(listed_path(prefix + entry->name)));
      output_.write("\r\n");
    }
    return;
  }
  // A directory without matches gets no heading in the human listing.
  if (entries.empty()) return;
  output_.write("\n Directory of " + heading_root_ + prefix + "\n\n");
  for (const DirectoryEntry* entry : entries) {
    output_.write(entry->kind == EntryKind::kFile ? "          " : "   <DIR>  ");
    output_.write(entry->name);
    output_.write("\n");
  }
}

void Lister::list_subdirectories(const Directory& directory,
                                 const std::vector<DirectoryEntry>& entries,
                                 const std::string& prefix) {
  for (const DirectoryEntry& entry : entries) {
    if (entry.kind != EntryKind::kDirectory) continue;
    const std::string path = prefix + entry.name;
    if (!can_be_listed(entry.name)) {
      leave_out("dir: left out a directory that a listing cannot name, with all below it: " + path);
      continue;
    }
    const Directory child = directory.open_child(entry.name);
    if (child.error() != 0) {
      leave_out("dir: cannot open the directory " + path, child.error());
      continue;
    }
    list(child, path + "\\");
  }
}

// "C:\home\user\" for the headings of the human listing.
std::string heading_root(platform::HostFiles& host) {
  const platform::HostPath current = host.current_directory();
  std::string root = std::string(1, platform::kDrive) + ":\\" + current.path;
  // At the root of the drive the path is empty and the text already ends in a backslash; another
  // would double it.
  if (!current.path.empty()) root += '\\';
  return root;
}

}  // namespace

int run_dir(const std::vector<std::string>& arguments, platform::HostFiles& host,
            const platform::CommandStreams& streams) {
  const ParsedDirOptions parsed = parse_dir_options(arguments);
  if (!parsed.error.empty()) {
    report(streams, "dir: " + parsed.error);
    return status_of::kFailed;
  }
  const Directory current = Directory::open_current();
  if (current.error() != 0) {
    report_errno(streams, "dir: cannot open the current directory", current.error());
    return status_of::kFailed;
  }
  Lister lister(parsed.options, parsed.options.bare ? "" : heading_root(host), streams);
  lister.list(current, "");
  // A request to end the run ends the walk before its next directory, as
  // the signal ends the program, and what it has not yet written is lost.
  if (const int signal = streams.stop_signal(); signal != 0) return 128 + signal;
  if (const int error = lister.flush(); error != 0) {
    report_errno(streams, "dir: cannot write the listing", error);
    return output_failure_status(error, status_of::kOutputFault);
  }
  if (lister.incomplete()) return status_of::kIncomplete;
  if (lister.listed() != 0) return status_of::kDone;
  report(streams, "File not found");
  return status_of::kNothingFound;
}

}  // namespace querno::cmdshell
