// Track-mute mode: while it is on, the 16 pads mute and unmute the first 16 drum tracks, each
// press one undo step with the track's mute group, the screen shows the track grid and MUTE
// blinks. Also the module's mute primitives that other features use.
#pragma once
#include "core/common.h"
#include "tracks/tmscr.h"

// Installs the hooks once; the mode is armed only when all of them went in.
BKN_EXPORT void trkmute_init(uintptr_t base);

// ---- entry points of the chains ----
BKN_EXPORT int trkmute_note(int button, int velocity, int shift);
BKN_EXPORT int trkmute_pad(int pad, int press, int release);
BKN_EXPORT int trkmute_active();
BKN_EXPORT int trkmute_leds_on();

// ---- mute primitives (stock UI thread) ----
BKN_EXPORT void trkmute_write(uintptr_t writer, uintptr_t track, int mute);
BKN_EXPORT int trkmute_muted(uintptr_t track);
BKN_EXPORT void trkmute_link(uintptr_t writer, uintptr_t track, float value);
BKN_EXPORT void trkmute_grid_fill(track_grid* grid, uint32_t* colours);
BKN_EXPORT void trkmute_snap(track_grid* grid);
BKN_EXPORT int trkmute_pick_rgb(uint32_t* colours, int focus);
BKN_EXPORT int trkmute_mode_rgb(uint32_t* colours);

// What the mode needs of the stock; the installer fills it, tests give their own.
struct trkmute_stock {
  void (*post)(void (*fn)(void*));  // to the stock UI thread
  void (*start_hold)(int press);    // trkmute_hold_elapsed (press) after 700 ms, on another thread
  void (*start_screen)();           // the thread that runs trkmute_screen_cycle every 50 ms
  int (*question)();
  int (*dialog)();
  int (*message)();
  int (*note_repeat)();
  int (*knob_fx)();
  int (*other_screen)(uintptr_t mode_screen);  // a stock screen other than it is shown
  uintptr_t (*visible_screen)();
  uintptr_t (*visible_screen_vt)();
  int (*padbank_held)();
  int (*seq_held)();
  void (*padbank_repaint)();  // the bank object's repaint byte
  int (*hold_setting)();      // "Hold Mute for Track Mute" On
  int (*mute_type)();         // 1 Event, 0 Audio
  // the project
  uintptr_t (*writer)();  // the checked stock parameter writer, 0 none
  int (*drum_tracks)(uintptr_t out[16]);
  uintptr_t (*current_track)();
  uintptr_t (*program_of)(uintptr_t track);
  int (*track_bit)(uintptr_t track);      // the track's mute bit
  int (*program_bit)(uintptr_t program);  // the program's mute bit
  int (*track_name)(uintptr_t track, char* out, size_t size);
  void (*set_track_mute)(uintptr_t writer, uintptr_t track, float value);    // parameter 256
  void (*set_program_mute)(uintptr_t writer, uintptr_t track, float value);  // records while recording
  // a named undo step (undo_name of verb and object) on the writer's command manager
  uintptr_t (*group_begin)(uintptr_t writer, const char* verb, const char* object);
  void (*group_end)(uintptr_t group);
  int (*mutegrp)(const char* name);
  uint32_t (*colour)(uintptr_t track);
  uint32_t (*scale)(uint32_t rgb, float factor);
  int (*midi_ch)(uintptr_t track);
  // lights
  int (*mute_light)(int on);  // MUTE blinking, or the stock's own state again; 0 without a controller
  int (*padled_override)(const uint32_t* colours);
  int (*padmix_leds_on)();
  int (*seq_rgb)(uint32_t* colours);
  // the screen
  void (*show)(int region, const uint32_t* pixels, int on);
  void (*summary)(int region, const char* text, const char* title);
  void (*band)(const uint32_t* screen, int y, int h, const uint32_t* pixels);  // for the screen reader
};
void trkmute_use_stock(const trkmute_stock& stock, int debug);
void trkmute_arm(int on);
void trkmute_hold_elapsed(int press);
void trkmute_mode_set(int on);
int trkmute_mode_on();
int trkmute_blinking();  // MUTE blinks: the stock light routine stays out
void trkmute_leds_update();
void trkmute_unmute_tracks();
// A stock mode switch from `from` to `to`: REC on SEQ keeps the mode, any other switch ends it.
void trkmute_mode_switched(int from, int to);
// One 50 ms cycle of the screen thread.
void trkmute_screen_cycle();

// What covers the grid: -1 hidden (mode off), 0 nothing, 1 Note Repeat (the top band stays the
// stock's), 2 Knob FX (the bottom band), 3 all.
int trkmute_cover();

// The MUTE light the stock would show with the mode off: 0 without the mode object's flag, 3 with
// the first object's flag, else 2 on the pad-mute screen and 1 elsewhere.
int trkmute_stock_mute_light(int mode_flag, int first_flag, int pad_mute_screen);

// The erase filter: whether an automation event of `kind` (1 track, 2 program or pad) with
// `param` on `target` is one that filter id `filter` takes.
int trkmute_filter_takes(int filter, int kind, int param, int target);
