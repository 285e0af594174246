// Key detection on any floats (NaN and infinities included): the analysis gives one of its four
// answers with a key and mode in range, and the resampler at a rate taken from the input never
// writes past its room and makes exactly its count.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "sample/kdet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  uint32_t head;
  memcpy(&head, data, 4);
  size_t n = (size - 4) / 4;
  std::vector<float> x(n);
  if (n) memcpy(x.data(), data + 4, n * 4);
  int key = -1, mode = -1;
  double score;
  int r = kdet_analyze(x.data(), long(n), &key, &mode, &score);
  if (r < -2 || r > 1) __builtin_trap();
  if (r >= 0 && (key < 0 || key > 11 || (mode != 1 && mode != 2))) __builtin_trap();
  static auto rs = std::make_unique<kdet_rs>();
  int rate = 4000 + int(head % 188001);
  if (kdet_rs_init(rs.get(), rate) != 0) __builtin_trap();
  long room = long((long long)n * 22050 / rate) + 2;
  std::vector<float> out(size_t(room) + 400);
  long made = kdet_rs_push(rs.get(), x.data(), long(n), out.data(), room);
  if (made < 0 || made > room) __builtin_trap();
  long rest = kdet_rs_flush(rs.get(), out.data() + made, long(out.size()) - made);
  if (rest < 0 || made + rest != long(((long long)n * 22050 + rate - 1) / rate)) __builtin_trap();
  return 0;
}
