// The load guard's JSON size of any file: -1, or the file's size (or its gzip trailer's length)
// in MiB, never more than 4 GiB's worth for a gzip file.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

#include "tests/fuzz/fuzz_input.h"
#include "files/loadguard.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzz_file(data, size);
  long mib = loadguard_json_mib(path.c_str());
  bool gz = size >= 18 && data[0] == 0x1f && data[1] == 0x8b;
  if (mib < 0 || (gz && mib > 4095) || (!gz && mib != long(size >> 20))) __builtin_trap();
  return 0;
}
