// The Pad Mix history: the pending pad Mute Grp and Out / Mute Grp batch its commits take, the
// ring that replays Out and Mute Grp values on Undo and Redo, and finding, reading and writing
// an item again. What it calls of the stock and the neighbours sits in one table.
#pragma once
#include <atomic>
#include <cstdint>

#include "core/common.h"
#include "mixer/padmix/padmix_turns.h"

constexpr int kPadmixRing = 512;
constexpr int kPadmixBatchMax = 128;
constexpr int kPadmixRestMs = 500;  // a gesture at rest this long is committed

// The pending pad Mute Grp (0 changed_ms: none).
struct padmix_mutegrp_gesture {
  std::atomic<int64_t> changed_ms{0};
  uintptr_t program;
  int32_t pad, group, multi;
  uint64_t mask[2];
};

// The pending Out or Mute Grp batch (0 changed_ms: none).
struct padmix_batch {
  std::atomic<int64_t> changed_ms{0};
  std::atomic<int> shown_level{-1};  // the level Pad Mix showed as it began (the thread reads it)
  int32_t what, level, count;
  uint64_t mask[2];
  padmix_hist_item items[kPadmixBatchMax];
};

struct padmix_hist_entry {
  uintptr_t group;  // 0: free or forgotten
  int32_t kind, level, count;
  padmix_hist_item* items;
};

// 128-bit item masks.
inline bool padmix_mask_has(const uint64_t* mask, int i) { return (mask[i >> 6] >> (i & 63)) & 1; }
inline void padmix_mask_set(uint64_t* mask, int i) { mask[i >> 6] |= uint64_t(1) << (i & 63); }

padmix_mutegrp_gesture& padmix_mutegrp_st();
padmix_batch& padmix_batch_st();
// Tests: the ring's slot and the next one to reuse.
const padmix_hist_entry* padmix_hist_slot(int i);
int padmix_hist_next();

// What the history calls; filled by padmix_history_init, faked by the host tests.
struct padmix_hist_stock {
  int (*group_begin)(uintptr_t manager, const char* name);  // 0 when open
  void (*group_end)();
  uintptr_t (*last_group)(uintptr_t manager);
  long (*history_size)(uintptr_t manager);
  void (*multisel_turn_end)();
  int (*mutegrp)(const char* track);
  int (*set_mutegrp)(const char* track, int group);  // 1 stored
  int (*submixgrp)(int n);
  int (*set_submixgrp)(int n, int group);
};
void padmix_hist_use(const padmix_hist_stock* stock);
const padmix_hist_stock* padmix_hist_used();
void padmix_history_init();  // padmix_history_a64.cpp

// 1 when the program is one of the drum tracks' programs.
bool padmix_is_drum_program(uintptr_t program);
// The route record of a located object (padmix_hist_locate): a pad instrument's own, else its
// program's strip.
uintptr_t padmix_route_cell(int level, uintptr_t located);

// An item found again in the project: its parameter owner (0: gone); Track items whose track
// went are found by name and point at the track found.
uintptr_t padmix_hist_locate(int level, padmix_hist_item* item);
// Out: the route record of the located object; Mute Grp: the side-file group. 1 when read.
int padmix_hist_read(int what, int level, const padmix_hist_item* item, uintptr_t located, uint8_t out[32]);
int padmix_hist_write(int what, int level, const padmix_hist_item* item, uintptr_t located, const uint8_t value[32]);
// 1 when the two values differ as the history compares them.
int padmix_hist_differs(int what, const uint8_t a[32], const uint8_t b[32]);

// The commit posts and the thread's rule for them: each gesture is committed once it has rested,
// or when Pad Mix closes (the batch also when the level changes).
enum padmix_commit_job : int { PMK_MUTEGRP, PMK_MSEL_VOLUME, PMK_OUTGRP, PMK_COUNT };
void padmix_commits_tick(int open, int level, int64_t now_ms);
void padmix_commits_reset();  // tests

// The Pad Mix jobs of the group writes (stock UI thread).
void padmix_mutegrp_apply();
// A turn of the knob keeps a pending pad Mute Grp open (any thread).
void padmix_mutegrp_touch();
void padmix_erase_auto();
