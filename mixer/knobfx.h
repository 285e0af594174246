// The stock Undo and Redo told to the modules that keep state beside the stock history, and the
// stock's sync after each project load.
#pragma once
#include "core/common.h"

// The most recent command of the manager's undo history (after a group closed, that group's
// compound command), or 0.
BKN_EXPORT uintptr_t knobfx_last_group(uintptr_t manager);

// Fills a stock output-route record: the type (0 track, 1 submix, 2 Out) and index given,
// stereo, the stock's default source channels (left 0, right 1) and gain 1.0; returns the
// default left source channel.
BKN_EXPORT int knobfx_route(uintptr_t route, int type, int index);

// Submix bus i's program (0-based; the project's submix list, class-checked), or 0; how many
// there are (1 to 8, 1 without a project).
BKN_EXPORT uintptr_t knobfx_submix(int index);
BKN_EXPORT int knobfx_submix_count();
void knobfx_use_submix_class(uintptr_t vtable);
// The uid of an insert effect, 0 for none.
BKN_EXPORT uint32_t knobfx_uid(uintptr_t effect);

// Least forms until the master insert and submixes 2 to 8 land.
BKN_EXPORT uintptr_t knobfx_master() BKN_LATER;
BKN_EXPORT uintptr_t knobfx_input() BKN_LATER;
BKN_EXPORT int knobfx_slot() BKN_LATER;
BKN_EXPORT int knobfx_perf_of(uint32_t uid) BKN_LATER;
BKN_EXPORT int knobfx_hide(int slot) BKN_LATER;
BKN_EXPORT int knobfx_unhide(int kind, int slot) BKN_LATER;
BKN_EXPORT void knobfx_list_insert(int on) BKN_LATER;
BKN_EXPORT void knobfx_remove_done(uintptr_t manager) BKN_LATER;

// What the wraps call: the stock undo, redo and load sync (their trampolines).
struct knobfx_stock {
  int (*undo)(uintptr_t manager);
  int (*redo)(uintptr_t manager);
  void (*sync)(uintptr_t knobfx, uint64_t flag);
};
void knobfx_use_stock(const knobfx_stock& stock);

// The wraps of the stock undo, redo and load sync.
int knobfx_on_undo(uintptr_t manager);
int knobfx_on_redo(uintptr_t manager);
void knobfx_on_sync(uintptr_t knobfx, uint64_t flag);

void knobfx_init(uintptr_t base);  // knobfx_a64.cpp
