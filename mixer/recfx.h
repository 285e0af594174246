// SHIFT+B2 on the Sample Record screen opens the Pad Mix's Input FX page, and while SHIFT is held
// the B2 label tells whether the input's inserts are on. Runs on the control parser's thread and
// only reads.
#pragma once
#include <cstdint>

#include "core/common.h"

void recfx_init(uintptr_t base);
// The note dispatcher's SHIFT fan-out.
BKN_EXPORT void recfx_shift(int on);
// B2 (note 13): 1 when the press, or the release after a taken press, is the shortcut's.
BKN_EXPORT int recfx_note(int button, int pressed);
// -1 while the B2 label belongs to To Seq; 1 or 0 (the input's effects on or off) while the
// Input FX page owns it.
BKN_EXPORT int recfx_label() BKN_WEAK;

// What the shortcut asks; recfx_init fills the real ones.
struct recfx_env {
  int (*front)();                 // the Sample Record screen is shown with nothing over it
  uintptr_t (*input_chain)();     // the input program's insert chain, 0 none
  int (*chain_on)(uintptr_t chain);
  void (*show_input)();           // posts opening the Pad Mix's Input page
};
// Tests: enables the shortcut on that table (null: off), state cleared.
void recfx_use(const recfx_env* env);
