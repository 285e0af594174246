// Screen sleep: after the chosen minutes without input the backlight goes to 0 and the button
// lights off; the first control input only wakes the device (it and its release are swallowed).
// Never while the sequencer plays, sampling, the looper runs or a stock question shows.
#pragma once
#include "core/common.h"

// Installs the capture on the stock parser dispatch (unless MIDI learn's wrap calls
// sleep_dispatch itself) and reads the development timeout BRAKMOD_SLEEP_SEC (sleep_a64.cpp).
void sleep_init(uintptr_t base);

// 1 when the event given to the stock control parser is to be swallowed.
BKN_EXPORT int sleep_dispatch(void* parser, const void* event);
BKN_EXPORT void sleep_midi_activity();  // an input from a MIDI port
BKN_EXPORT void sleep_tick();           // every 30 ms, from the settings thread
BKN_EXPORT int sleep_active();
BKN_EXPORT uint64_t sleep_last_input_ms();  // monotonic

// What the sleep asks of the rest of the system; null members answer 0.
struct sleep_neighbours {
  int (*minutes)();  // 0 Off, or 5, 10, 20, 30
  int (*transport_running)();
  int (*sample_record_active)();
  int (*question_active)();
  void (*btnled_sleep)(int on);
};
// The neighbours, the backlight file and the development timeout in ticks (0: none).
void sleep_use(const sleep_neighbours& nb, const char* backlight, int test_ticks);
// The looper, a floor above, says whether it plays when it starts; none: never.
void sleep_use_looper(int (*active)());
