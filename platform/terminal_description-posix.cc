/*
 * Finds the compiled terminfo entry for TERM and turns it into the terminal's traits. The
 * environment gives an ordered list of folders, and the first file that can be read whole goes to
 * parse_terminfo; its result, the name and NO_COLOR then go to describe_terminal. Without a file
 * the traits are still made, from an empty entry. Nothing is kept between calls.
 */
#include "platform/terminal_description.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/system_calls.h"

namespace querno::platform {
namespace {

constexpr off_t kLargestEntry = 64 * 1024;
constexpr const char* kSystemFolders[] = {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"};

// Not through the system-call table: the environment is the process's own
// memory, and reading it asks the kernel nothing.
std::string variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// The folders to search, in order.
std::vector<std::string> search_folders() {
  std::vector<std::string> folders;
  if (std::string own = variable("TERMINFO"); !own.empty()) folders.push_back(own);
  if (std::string home = variable("HOME"); !home.empty()) folders.push_back(home + "/.terminfo");
  const std::string list = variable("TERMINFO_DIRS");
  bool system_listed = false;
  // An empty item stands for the system folders, once: "/a::/b" gives /a, the three system
  // folders, then /b. Because of `<=`, the empty item after a trailing colon counts too; after the
  // last item `start` is size + 1, which ends the loop.
  for (std::size_t start = 0; !list.empty() && start <= list.size();) {
    std::size_t end = std::min(list.find(':', start), list.size());
    std::string folder = list.substr(start, end - start);
    if (folder.empty() && !system_listed) {
      folders.insert(folders.end(), std::begin(kSystemFolders), std::end(kSystemFolders));
      system_listed = true;
    } else if (!folder.empty()) {
      folders.push_back(folder);
    }
    start = end + 1;
  }
  if (!system_listed)
    folders.insert(folders.end(), std::begin(kSystemFolders), std::end(kSystemFolders));
  return folders;
}

// The whole of the regular file at `path`, when it is one of a sensible size.
std::optional<std::string> read_small_file(const std::string& path) {
  // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer, before fstat can turn it
  // away.
  const int fd = retry_on_eintr([&] {
    return system_calls().open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0);
  });
  if (fd < 0) return std::nullopt;
  struct stat info {};
  std::optional<std::string> content;
  if (system_calls().fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
      info.st_size <= kLargestEntry) {
    std::string bytes(static_cast<std::size_t>(info.st_size), '\0');
    std::size_t got = 0;
    // A read may give less than asked for. A file that ends before its stated size leaves `got`
    // short, and the result is nullopt.
    while (got < bytes.size()) {
      const ssize_t count = retry_on_eintr(
          [&] { return system_calls().read(fd, bytes.data() + got, bytes.size() - got); });
      if (count <= 0) break;
      got += static_cast<std::size_t>(count);
    }
    if (got == bytes.size()) content = std::move(bytes);
  }
  system_calls().close(fd);
  return content;
}

std::string hex_of(unsigned char byte) {
  constexpr char kDigits[] = "0123456789abcdef";
  return {kDigits[byte >> 4], kDigits[byte & 15]};
}

}  // namespace

std::optional<std::string> read_terminfo_entry(std::string_view term) {
  if (!usable_terminal_name(term)) return std::nullopt;
  const std::string name(term);
  for (const std::string& folder : search_folders()) {
    // Two layouts are tried in each folder, by letter and by hex code: x/xterm, then 78/xterm.
    for (const std::string& letter :
         {name.substr(0, 1), hex_of(static_cast<unsigned char>(name[0]))}) {
      if (std::optional<std::string> entry = read_small_file(folder + "/" + letter + "/" + name)) {
        return entry;
      }
    }
  }
  return std::nullopt;
}

TerminalTraits describe_this_terminal() {
  const std::string term = variable("TERM");
  std::optional<TerminfoEntry> entry;
  if (std::optional<std::string> compiled = read_terminfo_entry(term)) {
    entry = parse_terminfo(*compiled);
  }
  return describe_terminal(term, entry, variable("NO_COLOR"));
}

}  // namespace querno::platform
