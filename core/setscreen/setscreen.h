// The settings screen: the library's own pages over two stock screens, its hosts (the Settings
// page and its sub-pages over MIDI Config, Fader Overrides over the FADER menu). This is the
// screen's model and its input; the settings thread (core/setscreen/setcycle.h) draws it and carries out
// its requests.
#pragma once
#include "core/builds/layout.h"
#include <atomic>

#include "core/common.h"
#include "core/setscreen/fpick.h"


enum settings_page : int32_t {
  kPageSettings = 0,
  kPageList = 1,
  kPageTemplate = 2,
  kPageShortcuts = 3,
  kPageHome = 4,
  kPageFader = 5,
  kPageLearn = 6,
};

// Page 1's lists, numbered as the hide masks of the settings file.
enum settings_list : int32_t { kListKnobFx, kListSeqNames, kListTrkNames, kListSubNames, kListPadNames, kListInsertFx };

// Every word is read and written atomically: the handlers run on the control-parser thread,
// the settings thread and the frame painter read them at the same time.
struct settings_screen_state {
  std::atomic<int32_t> shown, host;  // host 0 MIDI Config, 1 the FADER menu
  std::atomic<int32_t> page, cursor, top, saved_top, editing, auto_section{-1};
  std::atomic<uint32_t> pressed[4];  // one flag per note: its press was consumed
  std::atomic<int32_t> list_id, list_cursor, list_top;
  std::atomic<int32_t> template_cursor, template_top, template_choice{-1}, template_rescan, projects;
  std::atomic<int32_t> home_request;
  std::atomic<int32_t> learn_cursor, learn_top, command_mode, command_cursor, command_top, clear_request;
  std::atomic<int32_t> usb16_notice, usb48k_request, timesig_notice;
  std::atomic<int32_t> pad8_countdown, fast_cycles;
  std::atomic<int32_t> tab_state{-1}, learn_keys;
};

// One row of the MIDI Learn list.
struct settings_learn_row {
  uint32_t source_key;
  int32_t mode;  // 1 tap, 0 hold, -1 a value target
  char source[16];
  char target[24];
};
static_assert(sizeof(settings_learn_row) == 48);

// A question the settings ask through the dialog: title, up to three lines, the B3 label; the
// answer gets the button pressed.
constexpr int kSettingsAnswerB3 = 3;
struct settings_question {
  const char* title;
  const char* lines[3];
  const char* b3;
  bool highlight, no_b1, wide;
  void (*answer)(int);
};

// What the screen and its thread reach outside the settings: the stock screens, the overlay and
// the dialog, and modules that may not be in the build (null: that call is left out).
struct settings_neighbours {
  int (*midi_config_active)();
  uintptr_t (*midicfg_object)();
  int (*fader_menu_active)();
  uintptr_t (*fader_menu_object)();
  int (*other_screen_active)(uintptr_t object);
  void (*request_rescan)();
  int (*overlay_update)(int id, const uint32_t* pixels, int show);
  int (*overlay_hold_flips)(int ms);
  void (*overlay_set_live)(int id, int (*live)());
  void (*overlay_set_wait)(int id);
  int (*ask)(const settings_question* q);  // 0 shown, else another dialog is open
  int (*tapled)(int blink);
  void (*stepmap_apply)(int step_edit);
  void (*sleep_tick)();
  int (*sleep_active)();
  void (*btnled_pad_refresh)();
  int (*monitor_shown)();
  int (*fxlist_item)(int index, const char** name);
  const char* (*fxfilter_name)(int row);
  int (*midilearn_list)(settings_learn_row* rows, int max);
  char* (*midilearn_cmd_name)(int command, char* buffer, int size);
  void (*midilearn_edit)(int op, uint32_t source_key);
  void (*midilearn_toggle)();
  void (*midilearn_learn_command)(int command);
  const stock_layout::build_traits* build;  // the stock build's rows; null: the current stock
};

// Before settings_init; the library passes the wiring's settings_library_neighbours().
void settings_use(const settings_neighbours& nb);
const settings_neighbours& settings_nb();
const stock_layout::build_traits& settings_build();

settings_screen_state& settings_screen();
folder_picker& settings_picker();

// The chains' handlers (control-parser thread); 1 consumes.
BKN_EXPORT int settings_note(int note, int velocity, int shift);
BKN_EXPORT int settings_cc(int cc, int value, int shift);
// SHIFT+PAD 8 reaches the stock (it opens MIDI Config); the Settings page may follow it.
BKN_EXPORT void settings_pad8_press();
BKN_EXPORT void settings_scroll_to(int from, int to);
// Opens the Settings page over MIDI Config (the B2 press, or the thread after SHIFT+PAD 8).
void settings_open_midi_config();

// The page model, as the drawing reads it.
constexpr int kSettingsLines = 7;
constexpr int kCommandLast = 91;
int settings_page_first(int page);
int settings_page_end(int page);  // one past the last row
int settings_row_visible(int row, int page);
int settings_section_open(int header_row);
int settings_list_size(int list);
const char* settings_preset_name(int list, int i);  // null for the effect lists
int settings_learn_entries(settings_learn_row* rows);  // fills up to 128 rows
