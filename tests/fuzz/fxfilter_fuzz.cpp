// The Knob FX list filter over any bytes as stock memory: the FX Select screen, its list widget
// and the Knob FX table, words tagged 0xA5 in their top byte pointing back into the bytes. The
// turn wraps and the list thread's cycle must stay inside their buffers whatever the highlighted
// row, the flags, the table's rows and their names. A table may run past the bytes: its rows are
// read through the safe reads only.
#include <cstring>

#include "core/regions.h"
#include "fuzz_input.h"
#include "mixer/fxdump.h"
#include "mixer/fxfilter.h"
#include "ui/dialog.h"

namespace {
constexpr size_t kArena = 4096;
constexpr uintptr_t kScreenClass = 0x5C4EE70, kKfxClass = 0x6F00A0;
alignas(16) unsigned char arena[kArena + 64];
uint32_t hidden_mask;
uintptr_t screen, kfx;
int pick, target_row;
}  // namespace

int settings_insfx_hidden(int) { return 0; }
int dialog_ask(const dialog_spec*) { return 0; }
// Every name drawn is a whole text of at most 47 characters.
int text_draw(uint32_t*, int w, int h, int x, int, const char* text, uint32_t, int) {
  size_t n = strnlen(text, 256);
  if (n == 256 || w != kFxfilterW || h != kFxfilterH) __builtin_trap();
  int chars = 0;
  for (size_t i = 0; i < n; i++) chars += (uint8_t(text[i]) & 0xC0) != 0x80;
  if (chars > kFxfilterNameChars) __builtin_trap();
  return x;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_input in{data, size};
  uint8_t mode = in.byte();
  hidden_mask = in.take<uint32_t>();
  uint16_t screen_at = in.take<uint16_t>(), kfx_at = in.take<uint16_t>();
  int delta = int8_t(in.byte());
  pick = mode & 4;
  target_row = int8_t(in.byte());
  memset(arena, 0, sizeof arena);
  in.raw(arena, kArena);
  uintptr_t a = reinterpret_cast<uintptr_t>(arena);
  for (size_t at = 0; at + 8 <= kArena; at += 8) {
    uint64_t w;
    memcpy(&w, arena + at, 8);
    if (w >> 56 == 0xA5) w = a + (w & 0xFFFF) % kArena, memcpy(arena + at, &w, 8);
    if (w >> 56 == 0xA6) w = a + (w & 0xFFFF), memcpy(arena + at, &w, 8);  // may end past the bytes
    if (w >> 56 == 0x5C) w = kScreenClass, memcpy(arena + at, &w, 8);
    if (w >> 56 == 0x6F) w = kKfxClass, memcpy(arena + at, &w, 8);
  }
  screen = a + (screen_at % kArena & ~size_t(7));
  kfx = a + (kfx_at % kArena & ~size_t(7));

  fxcat_stock cat{};
  cat.knobfx_owner = 32;
  cat.rows_in_object = mode & 1;
  cat.owner_rows = mode & 1 ? 32 : 8;
  cat.row_size = mode & 2 ? 344 : 352;
  cat.row_bound = 64 * cat.row_size;
  fxdump_use_stock(&cat);

  static const fxfilter_stock st = {
      .base = 0,
      .screen_class = kScreenClass,
      .kfx_class = kKfxClass,
      .screen_state = 16,
      .screen_knobfx = 24,
      .screen_list = 32,
      .list_owner = 0,
      .list_highlight = 8,
      .list_flags = 12,
      .kfx_row = 48,
      .screen = [] { return screen; },
      .knobfx = [] { return kfx; },
      .rows = fxdump_kfx_rows,
      .hidden = [](int row) { return row >= 0 && row < 28 ? int(hidden_mask >> row & 1) : 0; },
      .turn = [](uintptr_t, int, int) {},
      .encoder = [](uintptr_t, int) {},
  };
  fxfilter_use(&st);
  static const fxfilter_view view = {
      .pick_shown = [] { return pick; },
      .pick_target = [](int) { return target_row; },
      .dialog_open = [] { return 0; },
      .other_screen = [](uintptr_t) { return 0; },
      .limit_notice = [](uintptr_t) {},
      .vstcheck = nullptr,
      .update = [](int id, const uint32_t*, int) {
        if (id != REGION_fxfilter_list && id != REGION_fxfilter_b2) __builtin_trap();
        return 0;
      },
  };
  if (mode & 8) fxfilter_reset_for_test();

  int rows = fxfilter_rows(kfx);
  if (rows < 0 || rows > kFxListRows) __builtin_trap();
  int skipped = fxfilter_skip(screen, delta);
  if (delta == 0 && skipped != 0) __builtin_trap();
  fxfilter_on_turn(screen, mode >> 4, delta);
  fxfilter_on_encoder(screen + (mode >> 5) * 8, delta);
  for (int i = 0; i < 2; i++) fxfilter_cycle(view);
  return 0;
}
