// libFuzzer target: the end-record finder over any bytes. Besides the
// sanitizers, it checks what a found record must satisfy.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "tools/pkzip/end_record.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using querno::pkzip::EndRecordProblem;
  querno::pkzip::MemorySource source({data, size});
  const querno::pkzip::EndRecordSearch found = querno::pkzip::find_end_record(source);
  if (found.problem != EndRecordProblem::kNone) {
    if (querno::pkzip::describe_problem(found).empty()) __builtin_trap();
    return 0;
  }
  const querno::pkzip::EndRecord& record = found.record;
  if (record.end() != size || std::memcmp(data + record.position, "PK\5\6", 4) != 0) {
    __builtin_trap();
  }
  return 0;
}
