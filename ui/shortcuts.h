// SHIFT+pad shortcuts: with SHIFT held, a pad (or SAMPLE and SEQ) runs the action the user
// picked for it in the settings, and everything of that pad until its release stays away from
// the stock. The stock's answer whether to count in at start follows the library's setting.
#pragma once
#include "core/common.h"
#include "core/hook.h"

// Keeps the stock pad handler and UI post, fills the neighbours and redirects the count-in
// question (shortcuts_a64.cpp).
void shortcuts_init(uintptr_t base);
// Upper modules the library's neighbours reach; each one's installer fills its own.
struct shortcuts_upper {
  bkn_hook<int()> copyx_active;  // the stock COPY PAD screen on its copy page
  bkn_hook<int(int view)> stepscr_view;  // the step grid's view to open (returns its argument)
  bkn_hook<void()> splitui_open;  // the Split screen
};
shortcuts_upper& shortcuts_up();

// The pad chain: 1 consumes the event.
BKN_EXPORT int shortcuts_pad(void* controller, int pad, const void* message, const uint8_t* bytes, int shift);
// 1 while a press is replayed into the stock pad handler, which must then get it untouched.
BKN_EXPORT int shortcuts_relaying();
// SHIFT+SAMPLE or SHIFT+SEQ whose setting is one of the actions below (the note chain).
BKN_EXPORT int shortcuts_button(void* parser, int action);

// The settings' value indexes ("shiftpad1" ..., "shiftsample", "shiftseq").
enum shortcut_action : int {
  kShortcutStock = 0,
  kShortcutFollow = 1,
  kShortcutCountIn = 2,
  kShortcutPadView = 3,
  kShortcutMixer = 4,
  kShortcutOff = 5,
  kShortcutInputConfig = 6,
  kShortcutPadFx = 7,
  kShortcutTuner = 8,
  kShortcutStems = 9,
  kShortcutLearn = 10,
};

// What the shortcuts call; a null member is a module that is not there (its action still logs
// and presses its button into the stock).
struct shortcuts_neighbours {
  int (*shortcut)(int pad);  // the action of SHIFT+PAD n (1 to 16)
  int (*question_active)();
  int (*copy_page_active)();  // the stock COPY PAD screen on its copy page
  void (*pad8_press)();
  int (*stepscr_view)(int seq_view);
  void (*padmix_force)();
  void (*padmix_force_mode)(int mode);
  void (*splitui_open)();
  void (*midilearn_toggle)();
  void (*button_to_stock)(void* parser, int note, int velocity);
  void (*post)(void (*invoker)(void*));  // onto the stock UI thread
  int (*follow_playhead)();
  void (*set_follow_playhead)(int on);
  int (*popup)(const char* title, const char* text);  // 0 shown
  int (*countin_start)();
  int (*pad_press)(void* controller, int pad, const void* message);  // the stock pad handler
};
void shortcuts_use(const shortcuts_neighbours& nb);  // also forgets every pad's state
// The tuner, a floor above, hands over its toggle and close when it starts; none: no tuner.
struct shortcuts_tuner {
  void (*toggle)();
  void (*close)();
};
void shortcuts_use_tuner(const shortcuts_tuner* tuner);
// Pad Mix fills its two setters from above (the neighbours' own, when set, come first).
void shortcuts_use_padmix(void (*force)(), void (*force_mode)(int mode));

// The answer to the stock's count-in question, given the stock's own.
int shortcuts_countin(int stock_answer);
