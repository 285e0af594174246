// Offers to add a missing performance effect: KNOB FX with no Knob FX on the master asks "ADD
// KNOB FX?", and the stock Pad FX, Flex Beat and compressor screens opened while their effect is
// off in the side file ask "%s IS OFF". The answer places the effect into a visible master slot
// or its hidden home on the stock UI thread, one answer job at a time.
#pragma once
#include <cstdint>

#include "core/common.h"

struct dialog_spec;

void perfadd_init(uintptr_t base);  // perfadd_a64.cpp

// Rows as the side file numbers them: 1 Pad FX, 2 Flex Beat, 3 Color Comp, 4 Knob FX.
constexpr int kPerfaddRows = 4;

struct perfadd_stock {
  void (*button)(uintptr_t button, int pressed);  // the stock KNOB FX handler
  void (*open_subscreen)(uintptr_t modes, int id);
  void (*post)(void (*fn)());  // the stock UI queue
  size_t button_modes, button_shifted, button_state;
  int (*knobfx_slot)();
  uintptr_t (*master)();
  int (*dialog_open)();
  int (*question)();            // the stock Question screen is shown
  int (*ask)(const dialog_spec* request);
  int (*screen_shown)(int row);  // the stock screen of rows 1..3
  int (*side_row)(int row);      // the side file's row: 0 off, -1 unset
  int (*add)(int kind, int slot);
  int (*free_row)(int kind);
  void (*show_master)(uintptr_t modes);
  long (*thread_id)();
};
// The module on that table (null: off), its state cleared.
void perfadd_use(const perfadd_stock* stock);

// The KNOB FX wrap: 1 when the press was taken for the question.
int perfadd_on_button(uintptr_t button, int pressed);
// One cycle of the watch thread.
void perfadd_watch();
// The dialog's answer callback (2 B2, 3 B3).
void perfadd_answer(int answer);
