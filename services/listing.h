// An open listing file: the host file read in order through a buffer, with
// the end mark of the file's data.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/host_files.h"
#include "services/items.h"

namespace querno {

class ListingFile : public CharacterSource {
 public:
  // Takes over `handle`, opened on `host_path`.
  ListingFile(platform::HostFiles& host, int handle, std::string host_path);
  ~ListingFile() override;
  ListingFile(const ListingFile&) = delete;
  ListingFile& operator=(const ListingFile&) = delete;

  // The next character, or kEnd at the end of the data: the end of the file
  // or its first Ctrl-Z. Once met, the end stays: nothing more is read.
  // Raises the code of a refused read (70 or 75, 57 on a device); the read
  // position stays where it was.
  int peek() override;
  void take() override;

  // Closes the host file; errno, or 0. Afterwards the file is closed
  // whatever the host reported.
  int close();
  bool is_open() const { return handle_ >= 0; }
  const std::string& host_path() const { return host_path_; }

 private:
  void fill();

  platform::HostFiles& host_;
  int handle_;
  std::string host_path_;
  std::vector<char> buffer_;
  std::size_t position_ = 0;  // the next character in buffer_
  bool end_mark_ = false;
};

}  // namespace querno
