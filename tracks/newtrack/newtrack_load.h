// Loading WAV files into pads and kits into drum tracks, each copied into the project's data
// folder first, and the three hooks on the stock's own kit load.
#pragma once
#include "core/common.h"
#include "core/peek.h"

// With options each loaded pad is first made a copy of the model pad.
struct newtrack_load_options {
  uintptr_t program;  // the model pad's program
  uint32_t pad;
  int32_t keep_fx;
};

// What the loads call in the stock beyond the track operations' table, and the trampolines of
// the three hooks.
struct newtrack_load_stock {
  int (*load_sample)(uintptr_t program, int pad, const void* path);  // 0 loaded
  void (*erase_pads)(uintptr_t program, int from, int to);
  int (*pad_index)(const char* name);  // three characters; -1 no pad name
  void (*copy_pad)(uintptr_t controller, uintptr_t from, uintptr_t to, int from_pad, int to_pad);
  void (*clip_lookup)(void* pair, uintptr_t project, uintptr_t key);
  void (*release_ref)(uintptr_t control);
  void (*clear_pool)(uintptr_t project);
  uint64_t (*kit_perform)(uintptr_t command);
  void (*clip_replace)(uintptr_t command);
  uintptr_t kit_vtable;
  float (*param_value)(uintptr_t program, int pad, int id);  // a pad parameter, normalised
};
void newtrack_load_use(const newtrack_load_stock& stock);
// Installs "newtrack_csp", "newtrack_ltc" and "newtrack_cpc" (newtrack_load_a64.cpp).
void newtrack_load_init(uintptr_t base);

// The hooks' handlers.
void newtrack_csp(uintptr_t project);
uint64_t newtrack_ltc(uintptr_t command);
void newtrack_cpc(uintptr_t command);

// UI thread. The number of files loaded.
BKN_EXPORT int newtrack_load_wavs(const char* const* paths, const uint32_t* pads, int count, const char* undo_name,
                                  const newtrack_load_options* options);
// Into a new drum track inserted after `after`; -1 when there is no project or no new track.
BKN_EXPORT int newtrack_load_wavs_new_track(const char* const* paths, const uint32_t* pads, int count,
                                            const char* undo_name, int after, const newtrack_load_options* options);
// Any thread: queue loading one file into a pad of the current track ("Split"), or Load Kit.
BKN_EXPORT void newtrack_ldwav_post(int pad, const char* path) BKN_WEAK;
BKN_EXPORT int newtrack_kit_post(const char* path, int allow_vazsample);
