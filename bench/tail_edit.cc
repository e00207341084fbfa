// tail_edit COMMENT-FILE DIRECTORY: the least work of setting the archive
// comment of every *.zip file below DIRECTORY, for bench/run.sh to compare
// with: the comment read once; for each archive, open it, read its last 22
// bytes (the end record of an archive without a comment), write the comment
// length and the comment, close it. No check, no lock, no record of an
// unfinished change, no times kept: a floor, not a tool. Exits with 1 when
// an archive does not end in an end record without a comment.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr int kEndRecord = 22;
std::string comment;
int failures = 0;

void edit(int directory, const char* name) {
  const int fd = openat(directory, name, O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    ++failures;
    return;
  }
  struct stat info {};
  unsigned char tail[kEndRecord];
  if (fstat(fd, &info) != 0 || info.st_size < kEndRecord ||
      pread(fd, tail, kEndRecord, info.st_size - kEndRecord) != kEndRecord ||
      std::memcmp(tail, "PK\5\6", 4) != 0) {
    ++failures;
    close(fd);
    return;
  }
  std::string bytes;
  bytes.push_back(static_cast<char>(comment.size() & 0xFF));
  bytes.push_back(static_cast<char>(comment.size() >> 8));
  bytes += comment;
  const off_t at = info.st_size - 2;
  if (pwrite(fd, bytes.data(), bytes.size(), at) != static_cast<ssize_t>(bytes.size())) ++failures;
  close(fd);
}

void walk(int directory) {
  DIR* listing = fdopendir(directory);
  if (listing == nullptr) return;
  while (const dirent* entry = readdir(listing)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (entry->d_type == DT_DIR) {
      const int child = openat(directory, entry->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (child >= 0) walk(child);
    } else if (name.size() > 4 && name.compare(name.size() - 4, 4, ".zip") == 0) {
      edit(directory, entry->d_name);
    }
  }
  closedir(listing);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: tail_edit COMMENT-FILE DIRECTORY\n", stderr);
    return 2;
  }
  std::FILE* file = std::fopen(argv[1], "rb");
  if (file == nullptr) return 1;
  char buffer[65536];
  const std::size_t count = std::fread(buffer, 1, sizeof buffer, file);
  std::fclose(file);
  comment.assign(buffer, count);
  const int top = open(argv[2], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (top < 0) return 1;
  walk(top);
  return failures == 0 ? 0 : 1;
}
