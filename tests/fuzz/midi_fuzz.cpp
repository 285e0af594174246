// Outside MIDI messages as the stock passes them (a 16-byte store, then a signed count: bytes
// inline up to 8, else a pointer) through the screen sleep's dispatch check.
#include <cstdio>
#include <cstring>

#include "ui/sleep.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  // first byte: count (signed), second: whether the device sleeps; the rest: the bytes
  int32_t count = int8_t(data[0]);
  bool asleep = data[1] & 1;
  data += 2;
  size -= 2;
  static const sleep_neighbours none{};
  sleep_use(none, "/nonexistent", asleep ? 1 : 0);
  if (asleep != bool(sleep_active())) sleep_tick();
  uint8_t record[32] = {};
  uint8_t* heap = new uint8_t[size];
  memcpy(heap, data, size);
  if (count > 8) {
    memcpy(record, &heap, sizeof heap);  // a long message lives behind a pointer
  } else {
    memcpy(record, data, size < 16 ? size : 16);
  }
  memcpy(record + 16, &count, sizeof count);
  sleep_dispatch(nullptr, record);
  delete[] heap;
  return 0;
}
