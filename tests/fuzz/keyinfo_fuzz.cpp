// The sample information reads of the key tools over any bytes: a sample record and an audio
// holder whose name points inside them, at their end or anywhere; a key is valid only in range,
// and the analysis never reads more than the stream holds or 60 s of it.
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/builds/layout.h"
#include "sample/keydet.h"
#include "sample/keyset.h"

namespace L = stock_layout;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  std::vector<unsigned char> memory(L::sample_name + L::stock_string_size + 64, 0);
  memcpy(memory.data(), data + 2, std::min(size - 2, memory.size()));
  uintptr_t begin = uintptr_t(memory.data());
  // the name's text: inside the record, just past its end, or a wild address
  uintptr_t text = data[0] < 200 ? begin + data[0] % memory.size() : data[0] < 230 ? begin + memory.size() : 0x10;
  memcpy(memory.data() + L::sample_name + L::string_data, &text, 8);

  keyset_info info;
  if (!keyset_read_info(begin, &info) || memchr(info.name, 0, sizeof info.name) == nullptr) __builtin_trap();
  int pitch = -7, mode = -7;
  if (keyset_get(begin, &pitch, &mode) && (pitch < 0 || pitch > 11 || (mode != 1 && mode != 2))) __builtin_trap();
  keyset_log(begin, "fuzz");

  keydet_format f;
  long n = keydet_read_format(begin + (data[1] % 64), &f);
  if (n < 0 || n > f.frames || (n > 0 && (f.channels < 1 || f.channels > 8 || n > 60L * f.rate))) __builtin_trap();
  return 0;
}
