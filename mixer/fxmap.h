// Knob views of the Knob FX table's rows and the two fillers that complete stock rows.
#pragma once
#include "core/common.h"

struct fx_row_info {
  char name[24];
  int32_t params[6];
  char labels[6][16];
  uint32_t steps[6];
};

BKN_EXPORT int fxmap_rows(uintptr_t kfx, uint32_t uid, int* out, int max);
BKN_EXPORT int fxmap_get(uintptr_t kfx, uint32_t uid, fx_row_info* out);
BKN_EXPORT int fxmap_get_row(uintptr_t kfx, int row, fx_row_info* out);
// Stock UI thread only: they write into the stock rows.
BKN_EXPORT int fxmap_fill_slot(uintptr_t base, uintptr_t kfx, uint32_t uid, int slot, int param, const char* label);
BKN_EXPORT int fxmap_plugin_labels(uintptr_t kfx, int row, uintptr_t effect);
