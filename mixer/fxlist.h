// The insert FX list: the Knob FX table in table order with the catalogue's own extras at fixed
// places, filtered by the settings' hide mask.
#pragma once
#include "core/common.h"

constexpr int kFxExtras = 6, kFxInsertList = 34, kFxExtraPresets = 16;

struct fx_list_entry {
  uint32_t uid;
  int32_t row;  // stock table row, or -10..-15 for an extra
  uint32_t group;
  char name[24];
};

struct fx_preset {
  int32_t param;
  float value;
};

struct fx_extra {
  uint32_t uid;
  const char* name;
  int32_t params[6];
  const char* labels[6];
  int after_row;
  int group;
  fx_preset presets[kFxExtraPresets];
  int preset_count;
  uint32_t steps[6];
};

const fx_extra* fxlist_extra(int row_id);  // for -10..-15, else null
int fxlist_extra_row(uint32_t uid);        // -10..-15, or 0 for no extra

BKN_EXPORT int fxlist_item(int position, const char** name);  // hide index, -1 outside 0..33
BKN_EXPORT int fxlist_get(uintptr_t kfx, fx_list_entry* out, int max);
BKN_EXPORT int fxlist_preset(uintptr_t kfx, const fx_list_entry* entry, fx_preset* out, int max);
