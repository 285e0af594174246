// Random project names on the stock Save Project screen: while SHIFT is held its B3 label reads
// "Random", and SHIFT+B3 writes a fresh name of at most 20 characters into its name field.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/common.h"

// What the module needs of the stock; the installer fills it, tests give their own.
struct namegen_stock {
  int (*save_active)();         // the Save Project screen is shown
  uintptr_t (*save_object)();   // the Save Project screen as recorded, or 0
  int (*note_repeat_shown)();   // may be null
  int (*question_up)();         // may be null
  void (*post)(void (*fn)(void*));  // runs fn on the stock UI thread
  void (*set_label)(uintptr_t screen, const char* text);  // the B3 soft-key label
  void (*set_name)(uintptr_t screen, const char* name);   // the name field, cursor and the change notice
  uint64_t (*clock_seed)();     // the generator's first state; null: from the real-time clock
};
void namegen_use(const namegen_stock& stock, int verbose);

BKN_EXPORT void namegen_init(uintptr_t base);
// B3 (third argument: SHIFT held) and SHIFT (49; third argument: the new SHIFT state): 1 when
// consumed.
BKN_EXPORT int namegen_note(int button, int pressed, int third);
// A new name, never the one made just before, into buf (at most 20 characters).
BKN_EXPORT void namegen_make(char* buf, size_t size);
// On the stock UI thread: the B3 label as SHIFT stands, and a new name into the field.
void namegen_label(void*);
void namegen_fill(void*);

// The generator: r(n) from the current state (seeded from the clock when 0; n 0 gives the whole
// 32-bit draw), and its state.
uint32_t namegen_draw(uint32_t n);
void namegen_set_state(uint64_t state);
uint64_t namegen_state();
