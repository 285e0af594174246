// The touch fader as a MIDI controller: a "MIDI CC" row in the stock FADER menu, and with it
// chosen each fader move queues one controller change for the current track's output port,
// sent when the stock flushes its MIDI output (only the latest value per flush).
#pragma once
#include "core/common.h"

constexpr int32_t kFaderccNoPort = 0x7fffffff;
constexpr uint32_t kFaderccPortLife = 250;  // ms a read output port is used again

// The pending word: bit 63, the port in bits 24-55, status, controller, value.
uint64_t fadercc_word(int32_t port, int channel, int controller, int value);

// What the module reads and calls; the library's own by default, fakes in tests.
struct fadercc_stock {
  uint32_t (*clock_ms)();        // monotonic milliseconds (wrapping)
  int32_t (*current_port)();     // the current track's MIDI output port, kFaderccNoPort unreadable
  int (*menu_acts)();            // the fader menu acts on fader moves
  void (*fader_led)(int level);  // negative: the stock's own LED
  // the stock send-one-message for a flushed word: (output, message, port)
  void (*send)(void* output, const void* message, int32_t port);
};
void fadercc_use(const fadercc_stock& stock);
void fadercc_reset();  // tests: nothing pending, nothing sent, no port cached
void fadercc_set_flush(int on);  // the flush wrap is installed

// The flush wrap's part before the stock flush: sends the pending word, if any.
void fadercc_flush_pending(void* output);

// The row list of the menu: count, and what the show sites and the selection do with it.
struct fadercc_menu_stock {
  void (*string_make)(void* s, const char* text);
  void (*string_free)(void* s);
  void (*row_make)(void* row, const void* name, int mapping);
  void (*rows_emplace)(void* rows, void* row);
};
void fadercc_use_menu(const fadercc_menu_stock& stock);
int fadercc_menu_rows(uintptr_t menu);  // -1 unreadable
// A show site's handler (it replaces the stock call there): the 8th row, and its selection.
void fadercc_show(uintptr_t menu);
// The selection capture: 1 skips the stock selection (the MIDI CC row).
int fadercc_select(uintptr_t menu);

BKN_EXPORT void fadercc_init(uintptr_t base);  // fadercc_a64.cpp
// The current track's MIDI output port, kFaderccNoPort when there is none.
BKN_EXPORT int32_t fadercc_current_port() BKN_WEAK;     // fadercc_a64.cpp
BKN_EXPORT int fadercc_cc(int value) BKN_WEAK;
BKN_EXPORT void fadercc_send(int32_t port, int channel, int controller, int value) BKN_WEAK;
BKN_EXPORT int fadercc_led_ok() BKN_WEAK;
BKN_EXPORT int fadercc_last() BKN_WEAK;
BKN_EXPORT int fadercc_port_ok(int32_t port);
