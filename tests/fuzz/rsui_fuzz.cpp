// The Resample screen's text checks over any bytes where the stock's two texts should lie, and
// K1's accumulator over any values and times.
#include <cstring>

#include "sample/rsui.h"
#include "tests/fuzz/fuzz_input.h"

// The drawing is never reached here; the settings the handlers read.
int text_draw(uint32_t*, int, int, int x, int, const char*, uint32_t, int) { return x; }
int text_width(const char*, int) { return 0; }
int settings_resample_pad() { return 1; }
int settings_resample_pfx() { return 0; }
int settings_resample_kfx() { return 0; }
int settings_resample_tail() { return 0; }
void settings_set_resample_pad(int) {}
void settings_set_resample_pfx(int) {}
void settings_set_resample_kfx(int) {}
void settings_set_resample_tail(int) {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static char title[32], label[32];
  fuzz_input in{data, size};
  in.raw(title, 18);
  in.raw(label, 18);
  static rsui_env e;
  e = {};
  e.resample_shown = [] { return 1; };
  e.now = [] { return int64_t(0); };
  e.write_ro = [](uintptr_t at, const void* b, size_t n) {
    memcpy(reinterpret_cast<void*>(at), b, n);
    return 0;
  };
  e.title = uintptr_t(title);
  e.undo_label = uintptr_t(label);
  rsui_reset();
  rsui_use(&e);
  rsui_title_patch();
  rsui_undo_label(in.byte() & 1);
  rsui_undo_label(in.byte() & 1);
  int64_t t = 0;
  for (int i = 0; i < 32; i++) {
    t += in.byte() * 16;
    rsui_k1_step(in.byte() & 0x7f, t);
  }
  rsui_use(nullptr);
  return 0;
}
