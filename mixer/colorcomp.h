// The stock compressor screen on a Color Comp insert of a drum track's or a submix's program:
// whenever the stock shows the screen it is pointed (view, meter, the program's four reference
// entries) at the program the Pad Mix wants, and returned to the master when the binding can no
// longer hold. Show, tick, slot hook and words run on the stock UI thread; the Pad Mix thread
// reads the label.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/common.h"

void colorcomp_init(uintptr_t base);  // colorcomp_a64.cpp
// After every stock mode switch: a mode other than the compressor screen's drops the wish.
BKN_EXPORT void colorcomp_mode_switch(int mode) BKN_WEAK;
// 1 while the module is on and its label holds a binding or "Hidden".
BKN_EXPORT int colorcomp_gate() BKN_WEAK;
// The Pad Mix thread's step: posts the check of a shown screen to the UI thread.
BKN_EXPORT void colorcomp_tick() BKN_WEAK;
// Copies the label ("T01", "Sub 2", "Hidden" or ""); the label's change counter.
BKN_EXPORT int colorcomp_label(char* buffer, size_t size) BKN_WEAK;
// Binds the next compressor screen to the program (the master: no wish); returns the master.
BKN_EXPORT uintptr_t colorcomp_want(uintptr_t program) BKN_WEAK;
// Before a slot of a chain takes `effect` (0: none).
BKN_EXPORT void colorcomp_slot_pre(uintptr_t chain, int slot, uintptr_t effect) BKN_WEAK;
// "ccadd T S", "ccbind T", "cclog" (count: the line's words); 1 handled.
BKN_EXPORT int colorcomp_cmd(const char* word, int a, int b, int count) BKN_WEAK;

constexpr uint32_t kColorCompUid = 0x43434d50u;  // 'CCMP'
constexpr int kColorCompRefs = 4;
constexpr int kColorCompMode = 8356;

// The first Color Comp of a chain (at most 64 slots), 0 none.
uintptr_t colorcomp_find(uintptr_t chain, int (*count)(uintptr_t chain), uintptr_t (*get)(uintptr_t chain, int slot),
                         uint32_t (*uid)(uintptr_t effect));

// The stock and the neighbours the module reaches through; colorcomp_init fills the real ones.
struct colorcomp_stock {
  // the three wrapped functions (their trampolines)
  void (*show)(uintptr_t screen, uint64_t flag);
  void (*dtor)(uintptr_t chain);
  void (*meter)(uintptr_t screen, uintptr_t effect);
  // the view's effect reference setter and its view-to-program function
  void (*set_effect)(uintptr_t view, uintptr_t effect);
  void (*to_program)(uintptr_t view, uintptr_t program);
  // a program's reference entry 0..3 and its acquire and release
  uintptr_t (*ref_entry)(uintptr_t program, int index);
  void (*acquire)(uintptr_t entry);
  void (*release)(uintptr_t entry);
  int (*count_inserts)(uintptr_t chain);
  uintptr_t (*get_insert)(uintptr_t chain, int slot);
  uint32_t (*uid)(uintptr_t effect);
  void (*post)(void (*fn)());  // the stock UI queue; null keeps the module off
  long (*thread_id)();
  // neighbours
  uintptr_t (*cscreen)();
  uintptr_t (*master)();
  int (*drum_programs)(uintptr_t programs[16]);
  uintptr_t (*submix)(int index);
  int (*submix_count)();
  int (*hidden_row)();  // the side file's Color Comp row: 2 hidden
  uintptr_t (*chain_of)(uintptr_t program);
  int (*effect_id)();    // the stock effect id of 'CCMP', 0 none
  int (*track_add)(uintptr_t program, int id, int slot);
  uintptr_t cscreen_class, meter_class;
  size_t screen_view, view_effect, view_program, screen_meter, meter_program, meter_effect, ref_uses;
  int raise_uses;  // the acquire does not count: the bind raises the use count itself
};
// Switches the module on that table (null: off); its state is cleared.
void colorcomp_use(const colorcomp_stock* stock);
// The wraps.
void colorcomp_on_show(uintptr_t screen, uint64_t flag);
void colorcomp_on_dtor(uintptr_t chain);
void colorcomp_on_meter(uintptr_t screen, uintptr_t effect);
// The UI thread's tick (what colorcomp_tick posts).
void colorcomp_tick_run();
