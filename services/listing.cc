/*
 * Hands out the characters of a host file one at a time from a buffer that peek() refills when it
 * is used up; the end of the data, once seen, is kept in end_mark_.
 */
#include "services/listing.h"

#include "services/error_code.h"
#include "services/host_errors.h"

namespace querno {
namespace {

constexpr std::size_t kBufferSize = 4096;
constexpr unsigned char kCtrlZ = 26;

}  // namespace

ListingFile::ListingFile(platform::HostFiles& host, int handle, std::string host_path)
    : host_(host), handle_(handle), host_path_(std::move(host_path)) {}

ListingFile::~ListingFile() {
  if (is_open()) host_.close(handle_);
}

int ListingFile::peek() {
  if (position_ == buffer_.size() && !end_mark_) fill();
  if (end_mark_) return kEnd;
  auto c = static_cast<unsigned char>(buffer_[position_]);
  if (c == kCtrlZ) {
    end_mark_ = true;
    return kEnd;
  }
  return c;
}

void ListingFile::take() {
  if (position_ < buffer_.size()) ++position_;
}

void ListingFile::fill() {
  std::vector<char> data(kBufferSize);
  platform::ReadResult result = host_.read(handle_, data.data(), data.size());
  // Raised before buffer_ and position_ change, so a later peek() asks the host again.
  if (result.error != 0) raise_error(transfer_error_code(result.error));
  data.resize(result.count);
  buffer_ = std::move(data);
  position_ = 0;
  if (buffer_.empty()) end_mark_ = true;
}

int ListingFile::close() {
  int handle = handle_;
  // Cleared first, so the destructor does not close the handle again.
  handle_ = -1;
  return host_.close(handle);
}

}  // namespace querno
