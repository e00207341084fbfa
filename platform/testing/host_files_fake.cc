/*
 * Answers file operations from a tree of nodes held in memory. A path is split, made into a list
 * of names from the root and walked down the tree, which ends in a Walk holding a node, a place
 * for a new file or an errno. Host paths are rebuilt from the stored names on the way up and can
 * be passed back in as DOS paths. Injected failures sit in one list, matched by an upper-case key
 * made from the path, and are mostly asked before the tree is. Open handles share ownership of
 * their node, so a file that is removed stays readable through them.
 */
#include "platform/testing/host_files_fake.h"

#include <algorithm>
#include <cerrno>
#include <stdexcept>

#include "platform/ascii_case.h"
#include "platform/host_files_path.h"

namespace querno::platform {

struct FakeHostFiles::Node {
  std::string name;  // "" for the root
  std::uint64_t inode = 0;
  std::int64_t changes = 0;  // the change time: how often contents or attributes were set
  bool directory = false;
  Attributes attributes;
  std::string contents;
  // Not owning, as the parent already owns this node through `children`. It stays valid after
  // remove(), because directories are never taken out of the tree. Null marks the root.
  Node* parent = nullptr;
  std::vector<std::shared_ptr<Node>> children;  // in the order they were added

  // A file added again keeps its inode but gets a higher `changes`, so its identity differs from
  // the one taken before.
  FileIdentity identity() const { return {1, inode, changes, 0}; }

  // The names stand in the order of `children`, so an index that a name search returns is also the
  // index of the child. Filtering or sorting here would make lookup(), spelled() and created_in()
  // return the wrong node.
  std::vector<std::string> child_names() const {
    std::vector<std::string> names;
    for (const auto& child : children) names.push_back(child->name);
    return names;
  }

  // The child that `component` names by the lookup rules.
  std::shared_ptr<Node> lookup(std::string_view component) const {
    std::size_t found = find_host_name(component, child_names());
    return found == kNoMatch ? nullptr : children[found];
  }

  // The child whose whole name `component` is (find_spelling); null, with
  // `ambiguous` set when several are.
  std::shared_ptr<Node> spelled(std::string_view component, bool& ambiguous) const {
    std::size_t found = find_spelling(component, child_names());
    ambiguous = found == kAmbiguous;
    return found == kNoMatch || ambiguous ? nullptr : children[found];
  }

  // Compares exactly, letter case included, which is what lets add_node put "cmt.txt" beside
  // "CMT.TXT".
  std::shared_ptr<Node> child_named(std::string_view wanted) const {
    for (const auto& child : children) {
      if (child->name == wanted) return child;
    }
    return nullptr;
  }

  // The stored names from the root down to this node.
  std::vector<std::string> names_from_root() const {
    std::vector<std::string> names;
    // Stops at the node without a parent, so the root's empty name is left out and the root itself
    // gives an empty list. The climb collects the names from the bottom up, hence the reversal.
    for (const Node* node = this; node->parent != nullptr; node = node->parent) {
      names.push_back(node->name);
    }
    std::reverse(names.begin(), names.end());
    return names;
  }
};

// Where a lookup ended: the node the path names, or for a file about to be
// created its directory and the name as written.
struct FakeHostFiles::Walk {
  // On success either `node` is set, or `directory` and `new_name` are, the latter only under
  // Rule::kCreate. Callers must test `error` before they use a pointer.
  std::shared_ptr<Node> node;
  std::shared_ptr<Node> directory;
  std::string new_name;
  int error = 0;
  // Tells a path that breaks off on the way from one whose last name alone is absent.
  bool directory_missing = false;

  static Walk failed(int error_number, bool missing) {
    return Walk{nullptr, nullptr, "", error_number, missing};
  }
};

namespace {

std::string joined(const std::vector<std::string>& names) {
  std::string path;
  for (const std::string& name : names) path += "\\" + name;
  return path.empty() ? "\\" : path;
}

// "C:\" and the names joined by backslashes.
std::string host_path_of(const std::vector<std::string>& names) { return "C:" + joined(names); }

// The components of `parts` from the root, a relative path read from
// `current`.
std::vector<std::string> from_root(const DosPathParts& parts,
                                   const std::vector<std::string>& current) {
  // ".." is worked out on the names alone, before any lookup, so the name it cancels need not
  // exist: from the current directory \WORK, "NONE\..\X" becomes WORK, X. At the root ".." stays
  // at the root.
  std::vector<std::string> names = parts.absolute ? std::vector<std::string>{} : current;
  for (const std::string& component : parts.components) {
    if (component != "..") {
      names.push_back(component);
    } else if (!names.empty()) {
      names.pop_back();
    }
  }
  return names;
}

bool is_below_or_at(std::string_view key, std::string_view top) {
  if (top == "\\" || key == top) return true;
  // The separator after `top` is required, so that "\WORK" covers "\WORK\A" but not "\WORKS". The
  // root is handled above, since its key already ends in the separator.
  return key.size() > top.size() && key.substr(0, top.size()) == top && key[top.size()] == '\\';
}

}  // namespace

FakeHostFiles::FakeHostFiles() : root_(std::make_shared<Node>()) { root_->directory = true; }

FakeHostFiles::~FakeHostFiles() = default;

// Finds or creates the node for `path`. A node that exists is returned as it is, whatever its
// kind, so callers check `directory` themselves.
FakeHostFiles::Node& FakeHostFiles::add_node(std::string_view path, bool directory) {
  DosPathParts parts = split_dos_path(path);
  if (parts.error != 0) throw std::invalid_argument("fake host: not drive C");
  std::vector<std::string> names = from_root(parts, current_);
  Node* node = root_.get();
  for (std::size_t i = 0; i < names.size(); ++i) {
    // Nothing has been added yet when this throws: a directory created by this call is empty, so a
    // file can only be met among nodes that were there before.
    if (!node->directory) throw std::invalid_argument("fake host: a file on the way");
    bool last = i + 1 == names.size();
    std::shared_ptr<Node> child = last ? node->child_named(names[i]) : node->lookup(names[i]);
    if (child == nullptr) {
      child = std::make_shared<Node>();
      child->name = names[i];
      child->inode = next_inode_++;
      child->parent = node;
      // Names before the last become directories even when a file is being added.
      child->directory = directory || !last;
      node->children.push_back(child);
    }
    node = child.get();
  }
  return *node;
}

void FakeHostFiles::add_file(std::string_view path, std::string_view contents,
                             Attributes attributes) {
  Node& node = add_node(path, false);
  // Also catches a path that names the root, for which add_node returns the root node.
  if (node.directory) throw std::invalid_argument("fake host: a directory of that name");
  node.contents = contents;
  node.attributes = attributes;
  ++node.changes;
}

void FakeHostFiles::add_directory(std::string_view path, Attributes attributes) {
  // A directory that exists keeps its children and only has its attributes replaced.
  Node& node = add_node(path, true);
  if (!node.directory) throw std::invalid_argument("fake host: a file of that name");
  node.attributes = attributes;
}

void FakeHostFiles::set_current_directory(std::string_view path) {
  // Keeps the stored names, so "\work\SUB" gives WORK, SUB when the tree holds WORK. The last name
  // is matched exactly, as in add_node.
  current_ = add_node(path, true).names_from_root();
}

void FakeHostFiles::fail(Operation operation, std::string_view path, int error, std::size_t after) {
  // The key is fixed here, so a relative path is read from the directory current at this call and
  // a later change of directory does not move the failure. The path need not exist in the tree.
  failures_.push_back({operation, path.empty() ? "" : key_of(path), error, after});
}

std::string FakeHostFiles::key_of(std::string_view dos_path) const {
  // Built from the path as written, not from the stored names: spellings that differ in ASCII case
  // share a key, while another name that leads to the same node gives another key.
  return ascii_upper(joined(from_root(split_dos_path(dos_path), current_)));
}

const FakeHostFiles::Injected* FakeHostFiles::failure(Operation operation,
                                                      std::string_view key) const {
  // The first match wins, so an earlier failure for every path hides a later one for a single
  // path. The pointer leads into `failures_` and must not be kept across fail() or
  // clear_failures().
  for (const Injected& candidate : failures_) {
    if (candidate.operation != operation) continue;
    if (candidate.key.empty() || candidate.key == key) return &candidate;
  }
  return nullptr;
}

const FakeHostFiles::Injected* FakeHostFiles::resolve_failure(std::string_view key) const {
  for (const Injected& candidate : failures_) {
    if (candidate.operation != Operation::kResolve) continue;
    // Unlike failure(), a match covers the whole subtree: one set on \WORK also stops \WORK\SUB\X.
    if (candidate.key.empty() || is_below_or_at(key, candidate.key)) return &candidate;
  }
  return nullptr;
}

// The checks run in a fixed order: errors in the path itself, then injected failures, then the
// tree. An injected errno therefore shows even for a path that does not exist, but not for one
// that cannot be split.
FakeHostFiles::Walk FakeHostFiles::walk(std::string_view dos_path, Rule rule) {
  DosPathParts parts = split_dos_path(dos_path);
  if (parts.error == 0 && rule == Rule::kCreate && !parts.has_last_name) parts.error = EINVAL;
  if (parts.error != 0) return Walk::failed(parts.error, false);
  std::vector<std::string> names = from_root(parts, current_);
  if (const Injected* injected = resolve_failure(ascii_upper(joined(names)))) {
    return Walk::failed(injected->error, false);
  }
  Walk result = descend(names, rule);
  // A trailing separator, "." or ".." names a directory.
  if (result.node != nullptr && !parts.has_last_name && !result.node->directory) {
    return Walk::failed(ENOTDIR, true);
  }
  return result;
}

// The child of `directory` whose whole name is `name` in some letter case,
// or the place for a new one.
FakeHostFiles::Walk FakeHostFiles::created_in(const std::shared_ptr<Node>& directory,
                                              const std::string& name) {
  // Three outcomes: several matches are refused, no match gives the directory and the name as
  // written, and one match gives the existing node, so that the caller uses its stored spelling.
  // That node may be a directory.
  std::size_t found = find_whole_name(name, directory->child_names());
  if (found == kAmbiguous) return Walk::failed(ENOTUNIQ, false);
  if (found == kNoMatch) return Walk{nullptr, directory, name, 0, false};
  return Walk{directory->children[found], nullptr, "", 0, false};
}

FakeHostFiles::Walk FakeHostFiles::descend(const std::vector<std::string>& names, Rule rule) const {
  std::shared_ptr<Node> node = root_;
  for (std::size_t i = 0; i < names.size(); ++i) {
    bool last = i + 1 == names.size();
    // Checked before each step down, so a file in the middle of a path gives ENOTDIR, while a file
    // as the last name is accepted. An empty list of names skips the loop and yields the root.
    if (!node->directory) return Walk::failed(ENOTDIR, true);
    // Only the last name gets the create rule; the directories before it have been found by the
    // ordinary lookup.
    if (last && rule == Rule::kCreate) return created_in(node, names[i]);
    bool ambiguous = false;
    std::shared_ptr<Node> child =
        rule == Rule::kWholeNames ? node->spelled(names[i], ambiguous) : node->lookup(names[i]);
    if (ambiguous) return Walk::failed(ENOTUNIQ, false);
    // For \WORK\SUB\X, a missing SUB is not the last name and sets directory_missing; a missing X
    // leaves it false.
    if (child == nullptr) return Walk::failed(ENOENT, !last);
    node = child;
  }
  return Walk{node, nullptr, "", 0, false};
}

// Goes through walk(), so a kResolve failure in force on the path makes an existing file count as
// absent here, and contents() return "".
bool FakeHostFiles::exists(std::string_view path) { return walk(path, Rule::kLookup).error == 0; }

std::string FakeHostFiles::contents(std::string_view path) {
  Walk found = walk(path, Rule::kLookup);
  if (found.error != 0 || found.node->directory) return "";
  return found.node->contents;
}

HostPath FakeHostFiles::current_directory(char drive) {
  HostPath result;
  if (drive != kDrive && drive != kDrive - 'A' + 'a') {
    result.error = ENODEV;
  } else if (const Injected* injected = failure(Operation::kCurrentDirectory, "")) {
    result.error = injected->error;
  } else {
    // The leading backslash is dropped: WORK, SUB gives "WORK\SUB", and the root gives an empty
    // path.
    result.path = joined(current_).substr(1);
  }
  return result;
}

HostPath FakeHostFiles::resolve_existing(std::string_view dos_path) {
  Walk found = walk(dos_path, Rule::kLookup);
  HostPath result;
  result.error = found.error;
  result.directory_missing = found.directory_missing;
  if (found.error != 0) return result;
  result.path = host_path_of(found.node->names_from_root());
  const DosPathParts parts = split_dos_path(dos_path);
  // Set when the lookup matched by something other than the stored name in some letter case, so
  // the caller learns the real name. A path without a last name has nothing to compare.
  if (parts.has_last_name && !equal_ignoring_case(found.node->name, parts.components.back())) {
    result.longer_name = found.node->name;
  }
  return result;
}

HostPath FakeHostFiles::resolve_whole_names(std::string_view dos_path) {
  Walk found = walk(dos_path, Rule::kWholeNames);
  HostPath result;
  result.error = found.error;
  result.directory_missing = found.directory_missing;
  if (found.error == 0) result.path = host_path_of(found.node->names_from_root());
  return result;
}

// Works on the text alone: the tree and the injected failures are not consulted, and the names
// keep the case in which they were written.
HostPath FakeHostFiles::written_path(std::string_view dos_path) {
  DosPathParts parts = split_dos_path(dos_path);
  if (parts.error == 0 && !parts.has_last_name) parts.error = EINVAL;
  HostPath result;
  result.error = parts.error;
  if (parts.error == 0) result.path = host_path_of(from_root(parts, current_));
  return result;
}

HostPath FakeHostFiles::resolve_for_create(std::string_view dos_path) {
  Walk found = walk(dos_path, Rule::kCreate);
  HostPath result;
  result.error = found.error;
  result.directory_missing = found.directory_missing;
  if (found.error != 0) return result;
  if (found.node != nullptr) {
    result.path = host_path_of(found.node->names_from_root());
    return result;
  }
  // The directories take their stored spelling and the new name stays as written: "\work\new.txt"
  // in a tree with WORK gives "C:\WORK\new.txt". Nothing is added to the tree.
  std::vector<std::string> names = found.directory->names_from_root();
  names.push_back(found.new_name);
  result.path = host_path_of(names);
  return result;
}

DosEntry FakeHostFiles::entry_for(const Node& node, std::string_view short_name) const {
  DosEntry entry;
  // For "." and ".." the node is the directory itself or its parent: the names shown are the dots,
  // while path, attributes and identity come from that node.
  bool dots = short_name == "." || short_name == "..";
  entry.short_name = dots ? std::string(short_name) : short_form(node.name);
  entry.host_name = dots ? std::string(short_name) : node.name;
  entry.host_path = host_path_of(node.names_from_root());
  entry.directory = node.directory;
  entry.read_only = node.attributes.read_only;
  // The dot entries are left out, since their leading dot would otherwise mark them hidden, and so
  // would a hidden directory's own attribute.
  entry.hidden = !dots && (node.attributes.hidden || node.name[0] == '.');
  entry.system = node.attributes.system;
  entry.identity = node.identity();
  return entry;
}

DirectoryListing FakeHostFiles::list_directory(std::string_view dos_directory) {
  DirectoryListing listing;
  Walk found = walk(dos_directory, Rule::kLookup);
  if (found.error == 0 && !found.node->directory) found.error = ENOTDIR;
  if (found.error != 0) {
    listing.error = found.error;
    // Replaces the walk's own flag: here the last name is the directory to list, so its absence
    // counts as a missing directory too.
    listing.directory_missing = found.error == ENOENT || found.error == ENOTDIR;
    return listing;
  }
  const Node& directory = *found.node;
  if (directory.parent != nullptr) {
    listing.entries.push_back(entry_for(directory, "."));
    listing.entries.push_back(entry_for(*directory.parent, ".."));
  }
  for (const auto& child : directory.children) listing.entries.push_back(entry_for(*child, ""));
  // Made from the stored names, so a kList failure matches however the caller spelled the
  // directory. It does not reach the directories below.
  std::string key = ascii_upper(joined(directory.names_from_root()));
  if (const Injected* injected = failure(Operation::kList, key)) {
    // The dot entries count towards `after`: below the root, 3 leaves ".", ".." and the first
    // child. The minimum keeps resize() from padding a shorter listing with blank entries.
    listing.entries.resize(std::min(listing.entries.size(), injected->after));
    listing.error = injected->error;
  }
  return listing;
}

DirectoryListing FakeHostFiles::list_spellings(std::string_view dos_directory,
                                               std::string_view name) {
  DirectoryListing listing = list_directory(dos_directory);
  // Filters after any injected cut, so a matching entry beyond the cut is lost while the listing
  // still carries the error.
  std::erase_if(listing.entries,
                [&](const DosEntry& entry) { return !equal_ignoring_case(entry.host_name, name); });
  return listing;
}

FreeSpace FakeHostFiles::free_space() {
  FreeSpace result;
  if (const Injected* injected = failure(Operation::kFreeSpace, "")) {
    result.error = injected->error;
    return result;
  }
  result.bytes = free_bytes_;
  return result;
}

OpenedFile FakeHostFiles::open_for_reading(const std::string& host_path) {
  OpenedFile result;
  std::string key = key_of(host_path);
  if (const Injected* injected = failure(Operation::kOpen, key)) {
    result.error = injected->error;
    return result;
  }
  Walk found = walk(host_path, Rule::kLookup);
  if (found.error == 0 && found.node->directory) found.error = EISDIR;
  if (found.error != 0) {
    result.error = found.error;
    return result;
  }
  // Numbers only go up and are not reused, so a closed handle gives EBADF instead of reaching a
  // file opened later.
  result.handle = next_handle_++;
  result.identity = found.node->identity();
  // The key comes from the path used for opening, and read() and close() match their failures
  // against it.
  handles_[result.handle] = Handle{found.node, key, 0};
  opened_.push_back(host_path_of(found.node->names_from_root()));
  return result;
}

int FakeHostFiles::read_access(const std::string& host_path) {
  if (const Injected* injected = failure(Operation::kOpen, key_of(host_path))) {
    return injected->error;
  }
  // A directory also gives 0, since only the walk's error is looked at.
  return walk(host_path, Rule::kLookup).error;
}

std::vector<std::string> FakeHostFiles::case_spellings(const std::string& host_path) {
  Walk found = walk(host_path, Rule::kLookup);
  if (found.error != 0 || found.node->parent == nullptr) return {};
  std::vector<std::string> spellings;
  for (const std::string& name : found.node->parent->child_names()) {
    // The node's own name is among the results, so a file without a twin gives a list of one.
    if (equal_ignoring_case(name, found.node->name)) spellings.push_back(name);
  }
  return spellings;
}

std::vector<std::vector<std::string>> FakeHostFiles::spellings_on_path(
    const std::string& host_path) {
  Walk found = walk(host_path, Rule::kLookup);
  if (found.error != 0) return {};
  std::vector<const Node*> path;
  for (const Node* node = found.node.get(); node->parent != nullptr; node = node->parent) {
    path.insert(path.begin(), node);
  }
  std::vector<std::vector<std::string>> along;
  for (const Node* node : path) {
    along.emplace_back();
    for (const std::string& name : node->parent->child_names()) {
      if (equal_ignoring_case(name, node->name)) along.back().push_back(name);
    }
    // Stops at the first level with more than one spelling, which is then the last list. With
    // CMT.TXT and cmt.txt in \WORK, the result is {WORK}, {CMT.TXT, cmt.txt}; with a second
    // directory named work, it is {WORK, work} alone.
    if (along.back().size() > 1) break;
  }
  return along;
}

IdentityResult FakeHostFiles::identify(const std::string& host_path) {
  IdentityResult result;
  Walk found = walk(host_path, Rule::kLookup);
  result.error = found.error;
  if (found.error == 0) result.identity = found.node->identity();
  return result;
}

int FakeHostFiles::lock_working_directory(int wait_ms, const std::function<bool()>& stopping) {
  if (const Injected* injected = failure(Operation::kLock, "")) {
    // `stopping` is asked once, and only for EWOULDBLOCK with a wait above zero; other errors are
    // returned without calling it.
    if (injected->error == EWOULDBLOCK && wait_ms > 0 && stopping()) return ECANCELED;
    return injected->error;
  }
  directory_locked_ = true;
  return 0;
}

OpenedFile FakeHostFiles::open_regular_for_reading(const std::string& host_path) {
  // An injected failure comes first, as in open_for_reading.
  if (failure(Operation::kOpen, key_of(host_path)) != nullptr) return open_for_reading(host_path);
  Walk found = walk(host_path, Rule::kLookup);
  // Refused before a handle is made, so opened() does not record it. Missing files and directories
  // fall through to open_for_reading, which reports their errors.
  if (found.error == 0 && !found.node->directory && found.node->attributes.system) {
    OpenedFile result;
    result.error = EINVAL;
    return result;
  }
  return open_for_reading(host_path);
}

ReadResult FakeHostFiles::read(int handle, char* buffer, std::size_t size) {
  ReadResult result;
  auto open = handles_.find(handle);
  if (open == handles_.end()) {
    result.error = EBADF;
    return result;
  }
  Handle& file = open->second;
  std::size_t available =
      file.node->contents.size() - std::min(file.position, file.node->contents.size());
  if (const Injected* injected = failure(Operation::kRead, file.key)) {
    // With `after` 4 and a file of 10 bytes, a read of 8 delivers 4 and the next one fails. A file
    // that ends before `after` bytes never meets the failure and ends with a count of 0.
    if (file.position >= injected->after) {
      result.error = injected->error;
      return result;
    }
    available = std::min(available, injected->after - file.position);
  }
  result.count = std::min(size, available);
  file.node->contents.copy(buffer, result.count, file.position);
  file.position += result.count;
  return result;
}

int FakeHostFiles::close(int handle) {
  auto open = handles_.find(handle);
  if (open == handles_.end()) return EBADF;
  // Copied because erasing the entry destroys the key, which is still needed to look for a
  // failure. The handle is gone even when an error is returned.
  std::string key = open->second.key;
  handles_.erase(open);
  const Injected* injected = failure(Operation::kClose, key);
  return injected != nullptr ? injected->error : 0;
}

int FakeHostFiles::remove(const std::string& host_path) {
  if (const Injected* injected = failure(Operation::kRemove, key_of(host_path))) {
    return injected->error;
  }
  Walk found = walk(host_path, Rule::kLookup);
  if (found.error != 0) return found.error;
  // This also keeps the root out, whose null parent would be dereferenced below.
  if (found.node->directory) return EISDIR;
  auto& siblings = found.node->parent->children;
  // Searches for the node itself, not its name, so a sibling that differs only in case is
  // untouched. `found` still owns the node afterwards, and its parent link is intact, so the path
  // can be built for removed().
  siblings.erase(std::find(siblings.begin(), siblings.end(), found.node));
  removed_.push_back(host_path_of(found.node->names_from_root()));
  return 0;
}

}  // namespace querno::platform
