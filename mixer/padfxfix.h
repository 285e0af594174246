// Pad FX Fixed: with the setting on, a Pad FX pad press latches its effect and a second press
// ends it; the FADER sets the depth of every latched pad ("Effect Mix"). Five stock functions of
// the Pad FX are wrapped: pad release, pad pressure, pad press, leaving Pad FX and the effect's
// process function, where the fader and the switch-off reach the latched pads on the audio
// thread. A second Pad FX instance follows the main one's parameters.
#pragma once
#include "core/common.h"

BKN_EXPORT void padfxfix_init(uintptr_t base);  // padfxfix_a64.cpp
BKN_EXPORT int padfxfix_on();                   // 1 while a Pad FX pad reports activity
BKN_EXPORT int padfxfix_follow_count();
BKN_EXPORT int padfxfix_cc(int controller, int value);  // 1: the fader move is taken
BKN_EXPORT void padfxfix_toggle() BKN_WEAK;             // flips the "Pad FX Fixed" setting

// ---- the pieces the wraps run, over a stock table (the library's or a test's) ----

using padfxfix_press_fn = void (*)(uintptr_t controller, long pad, float depth);
using padfxfix_release_fn = void (*)(uintptr_t controller, long pad);
using padfxfix_leave_fn = void (*)(uintptr_t controller);
using padfxfix_process_fn = void (*)(uintptr_t processor, uint64_t a1, uint64_t a2, uint64_t a3);
struct padfxfix_stock {
  padfxfix_press_fn press, pressure;  // pressure: (controller, pad, pressure)
  padfxfix_release_fn release;
  padfxfix_leave_fn leave;
  padfxfix_process_fn process;
  float (*get_param)(uintptr_t processor, long index);
  void (*set_param)(uintptr_t processor, long index, float value);
  uintptr_t (*props)();  // the performance-effect properties of the Pad FX
  uintptr_t processor_class, table_class;
  // The services the fader asks.
  int (*fixed)(), (*fader_mix)(), (*padfx_shown)(), (*fader_takeover)();
  void (*set_fixed)(int on);
  int on;     // all five wraps are in place
  int debug;  // the per-pad log
};
void padfxfix_use(const padfxfix_stock* stock);
void padfxfix_reset();  // tests: the state as at start

void padfxfix_on_press(uintptr_t controller, long pad, float depth);
void padfxfix_on_release(uintptr_t controller, long pad);
void padfxfix_on_pressure(uintptr_t controller, long pad, float pressure);
void padfxfix_on_leave(uintptr_t controller);
void padfxfix_on_process(uintptr_t processor, uint64_t a1, uint64_t a2, uint64_t a3);
uint16_t padfxfix_latched();  // tests
