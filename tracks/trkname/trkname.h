// Renames on the stock name entry (the Save Sample screen's, sub-screen 12540): tracks,
// submixes, sequences, pads and free text, written back as named stock undo steps with a colour
// picked on K1; pad names kept in the side file and moved along when track names change.
#pragma once
#include "core/common.h"
#include "core/peek.h"

// Opens a rename of the object (kind 0 track, 1 submix, 2 sequence, 3 a pad of this program,
// 4 free text) on the manager; 1 when the name entry is now open for it. UI thread. A pad
// rename names the stock's current pad.
BKN_EXPORT int trkname_open(uintptr_t manager, uintptr_t object, int kind);
// Posts the rename of the current pad of the current track.
BKN_EXPORT void trkname_pad_post() BKN_WEAK;
// A free-text rename on the Save Sample screen's manager; whether it opened.
BKN_EXPORT int trkname_open_text(const char* title, const char* initial, void (*on_done)(const char* text),
                                 void (*on_cancel)());
BKN_EXPORT void trkname_open_folder(void (*on_done)(const char* text));
BKN_EXPORT int trkname_active();   // a rename's name entry is shown and active
BKN_EXPORT int trkname_session();  // a rename is open

// Control input (parser thread): 1 consumes.
int trkname_note(int note, int pressed, int shift) BKN_WEAK;
void trkname_shift(int held) BKN_WEAK;
int trkname_cc(int controller, int value) BKN_WEAK;

// The stock Undo (how 0), Redo (1) or a project load (how < 0).
BKN_EXPORT void trkname_history(uintptr_t group, int how) BKN_WEAK;
// The seen-name table: refreshed, or first the side-file pad names of renamed tracks moved.
BKN_EXPORT void trkname_seen_update();
BKN_EXPORT void trkname_seen_rekey();

// The pad's display name: its side-file name (returns 1), else its sample's name (0).
BKN_EXPORT int trkname_pad_label(uintptr_t track, uintptr_t pad, int index, char* out, int size);
BKN_EXPORT uintptr_t trkname_track_of_program(uintptr_t program);
BKN_EXPORT int trkname_pad_name(uintptr_t program, int index, char* out, int size);
// The pad's own colour 0xRRGGBB; 0 when it has none or the program shows one colour on every pad.
BKN_EXPORT uint32_t trkname_pad_own_colour(uintptr_t program, int pad);

// What the module calls of the stock (trkname_a64.cpp binds it).
struct trkname_stock {
  stock_post_fn post;
  void (*open_sub)(uintptr_t manager, int id);
  void (*leave_to)(uintptr_t manager, int id);
  void (*set_string)(uintptr_t cell, const void* text);
  void (*string_make)(void* s, const char* text);
  void (*string_free)(void* s);
  void (*set_track_name)(uintptr_t track, const void* name);
  void (*set_sequence_name)(uintptr_t sequence, const void* name);
  int (*may_enter)(uintptr_t mode);  // the stock SampleSaveMode check
  uintptr_t softkey_refresh;         // the stock refresh of a soft-key cell
  uintptr_t name_entry_vt, main_vt;  // screen classes, as the locator knows them
  // the located objects and screens
  uintptr_t (*sequencer)();
  uintptr_t (*screen_object)(uintptr_t screen_vt);
  int (*screen_shown)(uintptr_t screen_vt);
  int (*other_screen_active)(uintptr_t screen);
  int (*question_active)();
  int (*note_repeat_active)();
  int (*knob_fx_active)();
  int (*current_pad)();           // the setter context's current pad, -1 none
  uintptr_t drum_program_vt;
  // pad colours, on the context {command manager, program factory}; the colour mode 1: Single Pad
  uintptr_t (*controller)();  // the setter's command context
  void (*sample_name)(void* out, uintptr_t program, int pad);  // a stock string
  void (*set_pad_colour)(const uintptr_t* ctx, uintptr_t block, int pad, uint32_t rgb);
  void (*pads_set_all)(const uintptr_t* ctx, uintptr_t block, uint32_t rgb);
  void (*set_colour_mode)(const uintptr_t* ctx, uintptr_t block, int mode);
  void (*region)(int id, const uint32_t* pixels, int show);  // an overlay region
  void (*repaint_pads)(uintptr_t block);                      // a program's pads in their colours
  void (*main_update)(uintptr_t screen);                      // the main SEQ screen takes up changes
};
void trkname_use_stock(const trkname_stock* stock);
// The show routine ran (screen shown or hidden); the SampleSaveMode check.
void trkname_on_show(uintptr_t screen, int shown);
int trkname_may_enter(uintptr_t mode);
// One cycle of the list thread (every 30 ms): the preset list and the K1 swatch drawn.
void trkname_list_cycle();
// A project load, before the stock resets the current program's pad colours: the other drum
// programs still at the factory colours get the Sample ones; 0 when the stock reset must be
// skipped (the current program has colours per pad).
int trkname_load_pad_colours(uintptr_t current_program);
void trkname_init(uintptr_t base);  // trkname_a64.cpp
