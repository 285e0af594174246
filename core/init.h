// Start-up state other core pieces read after the constructor.
#pragma once
#include "core/common.h"

// The stock load address, published (release) late in the constructor; 0 before that.
uintptr_t late_base();

// Stock functions that code in the core module calls, filled by the constructor.
struct core_cells {
  uintptr_t post_to_ui;
  uintptr_t audition_play, audition_stop, path_is_file, string_free, get_selected_file;
  uintptr_t dispatch_midi;
};
const core_cells* core_stock_cells();
