// Reading the entries of an open host directory: the one reader of the host
// layer's listings and of the command interpreter's dir.
#pragma once

#include <string>
#include <vector>

namespace querno::platform {

struct DirectoryName {
  std::string name;
  // What the directory says of the entry's type (DT_REG, DT_DIR, ...; DT_UNKNOWN
  // when it says nothing), without a look at the entry itself.
  unsigned char type = 0;
};

struct DirectoryNames {
  std::vector<DirectoryName> entries;  // in byte order of their names, without "." and ".."
  int error = 0;                       // a failed read; the entries before it stay
};

// The entries of the open directory `dir_fd`, read through a descriptor of
// their own, so that `dir_fd` stays open and usable for lookups beside them.
// A read that EINTR interrupts is made again.
DirectoryNames read_directory(int dir_fd);

}  // namespace querno::platform
