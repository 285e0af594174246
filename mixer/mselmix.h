// Multi Select of Pad Mix strips: the selection of one level (Pad, Track or Submix), the PAD FX +
// pad gesture that switches it on and off, the taps that toggle strips, the rules that end it and
// the queries the Pad Mix draws and fans its edits out with. The control parser presses and
// releases, the Pad Mix thread ticks and asks, the UI thread takes the focus requests.
#pragma once
#include <cstdint>

#include "core/common.h"

// One step of the selection's timers; Pad Mix's thread calls it every cycle.
BKN_EXPORT void mselmix_tick() BKN_WEAK;
// Items selected on that level while Multi Select is on there, else 0.
BKN_EXPORT int mselmix_bar(int level) BKN_WEAK;
// The bar's noun of the level: "PADS", "TRACKS" or "SUBMIXES".
BKN_EXPORT const char* mselmix_noun(int level) BKN_WEAK;
// Changes with every new selection.
BKN_EXPORT int mselmix_version() BKN_WEAK;
// 1 when the item (0..127) of the level is selected; the level's 128-bit mask (item i is bit
// i % 64 of word i / 64), zero when off.
BKN_EXPORT int mselmix_has(int level, int item) BKN_WEAK;
BKN_EXPORT void mselmix_mask(int level, uint64_t* mask) BKN_WEAK;
// 1 when the item (0..127) of the level is selected and is not the Pad Mix's focus: it shows white.
BKN_EXPORT int mselmix_white(int level, int item) BKN_WEAK;
// 1 when Multi Select takes a pad pressed while PAD FX is held (item: the strip index).
BKN_EXPORT int mselmix_press(int level, int item, int pad) BKN_WEAK;
BKN_EXPORT void mselmix_release(int pad) BKN_WEAK;
// The selected item that many steps from item (clamped), -1 without a selection.
BKN_EXPORT int mselmix_step(int level, int item, int steps) BKN_WEAK;
// "mmxget": the selection's line in the log, then the Pad Mix's dump on the UI thread.
BKN_EXPORT void mselmix_log() BKN_WEAK;

// Starts the module on the real neighbours (it posts through the Pad Mix's UI queue).
void mselmix_init(uintptr_t base);

// What the module asks of its neighbours and the clock; mselmix_init fills the real ones.
struct mselmix_env {
  int64_t (*now_ms)();
  int (*setting)();                            // "Multi Select" is on
  int (*level)();                              // the Pad Mix's selectable level, -1 none
  int (*focus)(int level);                     // its focused item there, -1 none
  uintptr_t (*owner)(int level, int* count);   // the items' owner and count
  void (*pick)(int level, int item);           // moves the focus (UI thread)
  int (*padfx_held)();
  void (*dump)();                              // the Pad Mix's dump (posts itself)
  void (*post)(void (*fn)());                  // runs fn on the stock UI thread
};
// Starts the module on that table (tests; null: back to not started), state cleared.
void mselmix_use(const mselmix_env* env);
