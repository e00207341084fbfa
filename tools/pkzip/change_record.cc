#include "tools/pkzip/change_record.h"

namespace querno::pkzip {

std::string change_record_name(std::uint64_t device, std::uint64_t inode,
                               std::uint64_t record_position) {
  return ".pkzip-unfinished-" + std::to_string(device) + "-" + std::to_string(inode) + "-" +
         std::to_string(record_position);
}

}  // namespace querno::pkzip
