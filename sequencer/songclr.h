// The Song screen additions: SHIFT + B2 clears the whole song (one undo step, "Clear All" shown
// over B2 while SHIFT is held), Quick Add makes a pad tap add its sequence as a song step, and
// the Song rows show the project's global tempo when the project uses one.
#pragma once
#include "core/common.h"
#include "core/peek.h"

// The stock calls and objects the module uses; a null entry answers "no" or does nothing.
struct songclr_stock {
  uintptr_t (*screen)();                 // the recorded Song screen
  int (*screen_shown)();                 // it is shown
  int (*other_screen_active)(uintptr_t screen);
  int64_t (*playhead)(int* playing);     // -1 when unavailable
  int (*popup)(const char* title, const char* text);
  stock_post_fn post;
  void (*song_reset)(void* record);      // the reset command maker, {project, song}
  int (*pad_press)(void* controller, int pad, const void* message);
  void (*button)(void* parser, int note, int velocity);
  int (*quick_add)();                    // the setting "Song Mode: Quick Add"
  int (*dialog_open)();
  void (*row_tempo)(uintptr_t row, float bpm);
  int (*overlay_update)(int region, const uint32_t* pixels, int show);
};
void songclr_use(const songclr_stock& stock);
void songclr_installed();  // the end of the installer: the handlers act from here on
void songclr_reset();      // tests: the module's state back to the start

// The note chain (control-parser thread).
BKN_EXPORT void songclr_shift(int held);
BKN_EXPORT int songclr_note(int note, int pressed);
// The pad dispatch chain: 1 when Quick Add took the press; while it replays a press to the
// stock, `songclr_relaying` answers 1 and the chain passes the press through.
BKN_EXPORT int songclr_pad(void* controller, int pad, const void* message, int pressed, int shift);
BKN_EXPORT int songclr_relaying();

// The Song-row tempo redirect: the global tempo in place of the row's when the project uses one.
void songclr_row_tempo(uintptr_t row, float bpm);
// The posted Clear All job and one step of the label thread, for tests.
void songclr_clear_job();
void songclr_label_step();

BKN_EXPORT void songclr_init(uintptr_t base);  // songclr_a64.cpp
