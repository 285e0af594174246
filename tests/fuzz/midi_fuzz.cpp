// Outside MIDI messages as the stock passes them (a 16-byte store, then a signed count: bytes
// inline up to 8, else a pointer) through the screen sleep's dispatch check, the input filter
// (over a settings object whose receive channel the input picks) and MIDI learn's input hook
// (over a map of controllers and notes, its worker playing into a dispatch that drops them).
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/builds/layout.h"
#include "ui/midilearn/midilearn.h"
#include "ui/pcchan.h"
#include "ui/sleep.h"

// The Learn overlay is never drawn here: learning stays off.
int overlay_update(int, const uint32_t*, int) { return 0; }
void a11y_clear(const uint32_t*, int, int, int, int, int, int) {}
void a11y_screen(int, const char*) {}

namespace {
alignas(8) uint8_t settings[32], filemgmt[stock_layout::filemgmt_size];
uintptr_t fake_filemgmt() { return uintptr_t(filemgmt); }
void drop(void*, const void*) {}

// A map with a controller, a knob, a pad note in hold and a command in tap, on channels 1 and
// 10; the hook answers only once the worker has read it.
void start_learn() {
  char folder[] = "/tmp/midi_fuzz.XXXXXX";
  if (!mkdtemp(folder)) abort();
  char path[64];
  snprintf(path, sizeof path, "%s/brakmod-midi.txt", folder);
  FILE* f = fopen(path, "w");
  if (!f) abort();
  fputs("cc 1 7 knob 0\ncc 10 9 button 0x52 tap\nnote 10 36 pad 1\nnote 1 60 cmd 1 tap\ncc 1 8 cmd 91\n", f);
  fclose(f);
  midilearn_use_folder(strdup(folder));
  midilearn_set_installed(1, 1);
  if (midilearn_start({drop, 0}, 0) != 0) abort();
  alignas(8) uint8_t probe[32] = {0xb0, 7, 1};
  int32_t three = 3;
  memcpy(probe + 16, &three, sizeof three);
  while (!midilearn_ingress(probe, 1)) usleep(1000);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = (start_learn(), true);
  (void)started;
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
  pcchan_use({fake_filemgmt, vtable, 0});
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
  midilearn_ingress(record, port);
  delete[] heap;
  return 0;
}
