// Outside MIDI messages as the stock passes them (a 16-byte store, then a signed count: bytes
// inline up to 8, else a pointer) through the screen sleep's dispatch check and the input filter
// (over a settings object whose receive channel the input picks).
#include <cstdio>
#include <cstring>

#include "core/builds/layout.h"
#include "ui/pcchan.h"
#include "ui/sleep.h"

namespace {
alignas(8) uint8_t settings[32], filemgmt[stock_layout::filemgmt_size];
uintptr_t fake_filemgmt() { return uintptr_t(filemgmt); }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  // first byte: count (signed), second: whether the device sleeps, the port kind and the
  // receive channel; the rest: the bytes
  int32_t count = int8_t(data[0]);
  bool asleep = data[1] & 1;
  int32_t port = data[1] & 2 ? 0x7ffffff6 : 1;
  const uintptr_t vtable = 0x1000, object = uintptr_t(settings);
  memcpy(settings, &vtable, sizeof vtable);
  settings[stock_layout::midisettings_channel] = data[1] >> 2;
  memcpy(filemgmt + stock_layout::filemgmt_midi, &object, sizeof object);
  pcchan_use({fake_filemgmt, vtable});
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
  pcchan_filter(record, port);
  delete[] heap;
  return 0;
}
