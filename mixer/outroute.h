// A mixer strip's output route: the choices of a kind of strip, where its route stands among
// them, writing one, and its label.
#pragma once
#include "core/common.h"

struct outroute_option {
  int32_t type;      // 0 track, 1 submix, 2 output group (index 0 Master)
  int32_t index;
  int32_t channels;  // 3 stereo, 1 left only, 2 right only
};
static_assert(sizeof(outroute_option) == 12);

// Modules not built yet: null until they are (no submixes, no USB pairs, no route writer).
struct outroute_neighbours {
  int (*knobfx_route)(uintptr_t route, int type, int index);
  uintptr_t (*knobfx_submix)(int j);  // submix j's strip
  int (*knobfx_submix_count)();
  int (*usb16_outs)();  // USB output pairs
};
void outroute_use(const outroute_neighbours& nb);

BKN_EXPORT int outroute_options(int kind, outroute_option* options, int max);
BKN_EXPORT int outroute_index(const outroute_option* options, int count, uintptr_t strip);
BKN_EXPORT float outroute_zone(int kind, uintptr_t strip);
BKN_EXPORT int outroute_write(uintptr_t route, const outroute_option* option);
BKN_EXPORT void outroute_name(uintptr_t strip, int track_number, char* buffer, size_t size);
