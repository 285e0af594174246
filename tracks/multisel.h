// Multi Select on the Sample screen: SAMPLE + pad held 1 s turns it on, short SAMPLE + pad
// presses add or remove pads, and every pad parameter the stock writes for the focus pad is
// written to all selected pads too, one undo step per knob gesture.
#pragma once
#include "core/common.h"
#include "core/peek.h"

// What the module reads and calls of the stock (multisel_a64.cpp binds it).
struct multisel_stock {
  stock_post_fn post;
  int (*focus_pad)();          // the setter context's current pad, -1 none
  uintptr_t (*program)();      // the setter context's program
  void (*select_pad)(int pad);
  int (*sample_screen)();      // the Sample screen is shown in normal mode, no stock screen over it
  int (*question)();           // the stock Question screen is shown
  int (*pad_bank)();           // 0-7, -1 unreadable
  uintptr_t (*manager)();      // the command manager of the undo groups
  int (*recording)();          // the sequencer's record flag
  int (*eq_page_open)();       // the Sample screen's EQ page; null: closed
  int (*levels16_on)();        // 16 Levels; null: off
  // the Keys page's services (null: absent) and the stock parameter read
  uintptr_t (*pad_sample)(int pad);
  int (*pad_shift)(int pad);
  void (*set_key)(uintptr_t sample, int key, int mode, int flag);
  uintptr_t (*pad_instr)(int pad);
  void (*set_root)(uintptr_t instr, int root);
  float (*param_value)(uintptr_t program, int pad, int id);
  // the library's own screens: its dialog is open, the Sample pad lights repainted, the bar
  // region (pixels null: hidden) and its live predicate
  int (*dialog_open)();
  void (*repaint)();
  void (*bar)(const uint32_t* pixels);
  void (*bar_live)(int (*live)());
};
void multisel_use(const multisel_stock* stock, uint32_t (*clock)());  // clock null: now_ms
void multisel_init(uintptr_t base);  // multisel_a64.cpp; starts the poll thread

BKN_EXPORT void multisel_sample(int held);
BKN_EXPORT int multisel_pad(int pad, int press, int release, int sample_held);
using multisel_setter = void (*)(uintptr_t writer, uintptr_t program, int pad, int id, float value);
BKN_EXPORT int multisel_fan(uintptr_t writer, uintptr_t program, int pad, int id, multisel_setter set, float value);
BKN_EXPORT void multisel_turn_end() BKN_WEAK;
// The Keys page's key (0-11, mode, flag) and root (0-128) for every selected pad: 1 taken
// (posted), 0 the caller sets the one pad.
BKN_EXPORT int multisel_key(int key, int mode, int flag);
BKN_EXPORT int multisel_root(int root);
// Developer commands "msel N" (on with the focus pad, or off) and "mselget ID FIRST LAST" (a log
// of the selection and up to 16 pads' values of parameter ID); 0 refused.
BKN_EXPORT void multisel_set(int on) BKN_WEAK;
BKN_EXPORT int multisel_get(int id, int first, int last) BKN_WEAK;
BKN_EXPORT int multisel_white(int pad) BKN_WEAK;
BKN_EXPORT int multisel_active();
BKN_EXPORT int multisel_has(int pad);
BKN_EXPORT void multisel_bar_paint(uint32_t* pixels, int stride, int height, int x, int y, int count, const char* noun);

// One cycle of the 100 ms poll (tests call it with their own clock); the worker's closure.
void multisel_poll();
void multisel_work(void*);
int multisel_count();
