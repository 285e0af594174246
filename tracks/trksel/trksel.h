// Track selection: the pad dispatch chain that every pad message passes before the stock may
// play it, and the pickers on two buttons: SEQ + pad or encoder picks a sequence, PAD BANK +
// SHIFT or encoder turns the pads into a track picker (applied at PAD BANK's release; + and -
// move the current track).
#pragma once
#include "core/common.h"

// ---- the pad chain ----

// The handler of the capture on the stock pad handler: 1 consumes the event.
BKN_EXPORT int trksel_pad_dispatch(void* controller, int pad, const void* message);

struct pad_event {
  void* controller;
  int pad;              // 0..15
  const void* message;  // the stock MIDI message
  const uint8_t* bytes;
  int status, velocity;
  int press, release;   // as the guard classified the event
  int value;            // velocity for 0x9n, 0 for 0x8n, -1 for anything else
  int shift, sample_held;
};
// When a row is offered the event.
enum pad_when : uint8_t {
  pad_always,
  pad_no_hold,                  // none of PAD BANK, an armed SEQ hold and SHIFT is down
  pad_not_bank,                 // PAD BANK not down
  pad_not_bank_press,           // not a press while PAD BANK is down
  pad_not_bank_or_sample_press, // not a press while PAD BANK or SAMPLE is down
};
// A null `run` is a handler whose module is not built yet: the chain passes over it.
struct pad_row {
  const char* handler;
  pad_when when;
  int (*run)(const pad_event& e);  // nonzero consumes
};
struct pad_chain {
  const pad_row* relaying;  // a replay in progress: the stock gets the event untouched
  size_t relaying_count;
  const pad_row* learn;     // MIDI learn, before the guard
  const pad_row* early;     // after the guard, before the picks
  size_t early_count;
  const pad_row* late;      // after the picks
  size_t late_count;
};
// The chain over a given table; the capture runs the library's own.
int trksel_chain_run(const pad_chain& chain, void* controller, int pad, const void* message);

// ---- entry points from the button and controller chains ----

BKN_EXPORT int trksel_note(int button, int velocity) BKN_WEAK;  // PAD BANK, SAMPLE; always 0
BKN_EXPORT void trksel_shift(int on) BKN_WEAK;
BKN_EXPORT int trksel_move_note(int button, int velocity, int shift) BKN_WEAK;  // + and -
// SEQ: 0 pass on, 1 consumed, 2 consumed and SEQ tapped into the stock, 3 SEQ pressed into the
// stock first.
BKN_EXPORT int trksel_seq_note(int button, int velocity, int shift) BKN_WEAK;
BKN_EXPORT int trksel_enc_seen(int controller, int value) BKN_WEAK;  // never consumes
BKN_EXPORT int trksel_cc(int controller, int value) BKN_WEAK;

// ---- queries and commands ----

BKN_EXPORT int trksel_held() BKN_WEAK;      // PAD BANK down and held in the stock
BKN_EXPORT int trksel_seq_held();  // a SEQ hold is armed
// The drum-track index a pick in progress would select, or -1.
BKN_EXPORT int trksel_preview(int current, int count);
BKN_EXPORT void trksel_seq_step(int delta) BKN_WEAK;  // the MIDI-learned Next / Previous Sequence
// Makes drum track `index` the stock's current track and refreshes (stock UI thread); nothing
// without a project, out of range or when it is current already.
BKN_EXPORT void trksel_set_current(int index) BKN_WEAK;
// The stock started sequence `index`: a queued one plays now.
void trksel_sequence_started(int index);

// ---- the pick lights and the select grid's feeds (trksel_lights.cpp) ----

BKN_EXPORT void trksel_refresh();  // on the stock UI thread
void trksel_refresh_post();        // the same, posted there from any thread
// The pad colours while PAD BANK is held (audio thread): 1 when filled, 0 for the stock's own.
BKN_EXPORT int trksel_bank_rgb(uint32_t* colours) BKN_WEAK;
BKN_EXPORT int trksel_seq_rgb(uint32_t* colours);  // the SEQ view; 0 without bank or sequences
BKN_EXPORT void trksel_mute_combo(int any);         // PAD BANK + MUTE
BKN_EXPORT void trksel_bank_poll();                 // each select-grid cycle
BKN_EXPORT void trksel_next_poll(int any);          // ... forgets a queue once the transport stopped
BKN_EXPORT int trksel_grid_kind();                  // 0 none, 1 tracks, 2 sequences
BKN_EXPORT void trksel_grid_used(int kind);
// The pick marks of a select-grid record: the track pick (white mark and title), the sequence the
// SEQ encoder moved to (white mark).
struct track_grid;
BKN_EXPORT void trksel_grid_target(track_grid* grid);
BKN_EXPORT void trksel_seq_grid_target(track_grid* grid);
// The refresh's hand-over of the record a SEQ or PAD BANK hold shows (trksel_grid.cpp).
void trksel_grid_feed();
// The sequence record: the bank of 16 holding `shown`, each used one coloured, names shortened.
void trksel_seq_grid_fill(track_grid* grid, int count, int current, int queued, int shown,
                          int (*name)(int index, char* out, size_t size));
// The PAD BANK button light from the stock's light state and mode objects: 0 while PAD BANK is
// not held, else 2 with either state bit set, else 1.
int trksel_pbled_level(uintptr_t lights, uintptr_t mode);

// What the picks need of the stock; a null entry makes that pick do nothing.
struct ui_closure;
struct trksel_stock {
  void (*post)(ui_closure* closure);  // stock_post_to_ui
  uintptr_t (*padbank)();       // the pad-bank controller when the stock's own call showed none
  int (*question)();            // a stock question is shown
  int (*dialog)();              // the library's dialog is open
  int (*note_repeat)();         // the stock Note Repeat screen is shown
  int (*seq_screen)();          // a screen where SEQ picks: the Sample screen alone, or a SEQ-pick screen
  int (*playing)();             // the transport plays
  // the project's drum tracks: their count (0 without a project), the current one's index (-1
  // none), making one current
  int (*track_count)();
  int (*current_track)();
  void (*select_track)(int index);
  int (*pad_in_use)(int pad);   // a pad 0..127 of the current drum track's program holds a sample
  uintptr_t (*track_object)(int index);
  int (*track_name)(int index, char* out, size_t size);  // 0 when it has none
  // the sequences: count, current index (-2 unreadable), select (-1 without a usable Sequencer),
  // and whether one exists and is not "(unused)"
  int (*sequence_count)();
  int (*current_sequence)();
  int (*select_sequence)(int index);
  int (*sequence_used)(int index);
  int (*sequence_name)(int index, char* out, size_t size);
  void (*redraw_labels)();  // the Sample screen's label and name field drawn again
};
void trksel_use_stock(const trksel_stock& stock, int debug);
// The locator found the Sequencer: the Sample screen's labels are drawn again on the UI thread.
void trksel_sequencer_found();
// The entry capture on a stock pad-bank controller call: keeps its first argument.
int trksel_pb(uintptr_t controller);
void trksel_init(uintptr_t base);  // trksel_a64.cpp
// A project was loaded: the armed track becomes current, or the current one is armed.
BKN_EXPORT void trksel_loaded(uintptr_t project) BKN_WEAK;

// ---- texts (trksel_text.cpp) ----

// The Sample screen's pad label, e.g. "S01 T02 A05": the sequence part with sequence >= 0, the
// track part with track >= 0 ("+" for the new-track slot at track_count), then bank and pad of
// the stock pad index 0..127.
int trksel_label_text(char* out, size_t size, int sequence, int track, int track_count, int pad);
// A text wider than box / min_scale (0.7 for 0) cut after F - 2 characters, F the characters that
// fit, its blanks dropped and ".." added: 1 when `out` holds the cut text.
int trksel_fit_cut(const char* text, float text_width, float box_width, float min_scale, char* out, size_t size);
// The same cut, then shortened further while the text measures wider than box / min_scale: the
// cut assumes characters of average width, and wider ones would push ".." out of the box.
int trksel_fit_measured(const char* text, float (*width)(const char* text, void* user), void* user, float box_width,
                        float min_scale, char* out, size_t size);
// The text's first `keep` characters (at most 124 bytes), trailing blanks dropped, and "..".
void trksel_cut_after(const char* text, int keep, char* out, size_t size);
void trksel_default_name(int index, char out[24]);  // "Sequence %02d"
// A Song row's code ("B01"): the sequence it names, or -1; and whether the row shows the name.
int trksel_song_code_index(const char* code);
int trksel_song_shows_name(int index, const char* code, const char* name);
// A name the user gave to sequence `index`, which a project load keeps.
int trksel_load_keeps_name(int index, const char* name);
// A copy onto `destination` whose name is another sequence's default: 1, and the name to give.
int trksel_copy_name(int destination, const char* name, char out[24]);
void trksel_grid_name(const char* name, char out[24]);  // "Sequence 05" -> "S05", "" -> "-"
// The label text for the stock pad index `pad` with the picks in progress; the pad is kept for
// the name field.
int trksel_label_for(int pad, char* out, size_t size);
// The name field's text by precedence: the sequence being picked, the track being picked, else
// the "Sample Screen Name" setting ("Next ..." while a sequence waits); "" keeps the stock's.
void trksel_name_text(char* out, size_t size);
// The label's words (ending at a blank, at most 15 characters) and which are drawn red: the
// sequence part while it is picked, the track part while PAD BANK is held, the pad while SAMPLE is.
struct trksel_word {
  int offset, length;
  bool red;
};
int trksel_label_words(const char* text, trksel_word* words, int max);
bool trksel_seq_part_active();

// ---- light colours (trksel_lights.cpp) ----

uint8_t trksel_chop_banks(int slices);  // bit k: more than 16k slices (bank A: any)
// Bit k: one of the entries 16k..16k+15 below count (at most 128) is used.
uint8_t trksel_group_banks(int count, int (*used)(int index, void* user), void* user);
int32_t trksel_banks_word(int bank, uint8_t used);  // bank << 8 | used; -1 without a bank
// The bank view: pads 1-8 the banks (current white, used red, empty dim red), 9-16 dark; 0 for -1.
int trksel_bank_view(int32_t word, uint32_t* colours);
struct trksel_seq_view {
  int bank, count, current, queued;
  int (*used)(int index, void* user);  // exists and is not "(unused)"
  void* user;
  uint32_t current_rgb, used_rgb;
};
void trksel_seq_colours(const trksel_seq_view& view, uint32_t* colours);

// ---- Mute mode follows the track (trksel_mute.cpp) ----

struct mutemode_stock {
  void (*mute_switch)(uintptr_t object, int on);            // the stock switch (its trampoline)
  void (*select_track)(uintptr_t project, uintptr_t track);  // stock_select_track (its trampoline)
  uintptr_t (*current_track)(uintptr_t project);
};
// Kept by reference: the installer fills in trampolines as its wraps go in.
void mutemode_use_stock(const mutemode_stock& stock, int debug);
// The wraps of the stock Mute-mode switch and of stock_select_track.
void trksel_mutemode(uintptr_t object, int on);
void trksel_settrack(uintptr_t project, uintptr_t track);
// The audio-thread tick: runs a Mute-mode switch handed over by a selection.
void trksel_audio_tick() BKN_WEAK;
void mutemode_reset_for_tests();

// ---- track sync (trksel_tsync.cpp) ----

struct tsync_stock {
  int (*submit)(uintptr_t manager, uintptr_t command, uintptr_t control);  // stock_submit_command
  void (*tsync)(uintptr_t object, uintptr_t track);                        // the stock sync step
  void (*arm_exclusive)(uintptr_t track);  // only that drum track record-armed
  uintptr_t evlist_vtable;                 // the event-list edit command's class
};
// Kept by reference: the installer fills in trampolines as its wraps go in.
void tsync_use_stock(const tsync_stock& stock, int debug);
// The wraps of stock_submit_command and of the stock track-sync step.
int trksel_submit(uintptr_t manager, uintptr_t command, uintptr_t control);
void trksel_tsync(uintptr_t object, uintptr_t track);

// Tests: the clock (64-bit milliseconds) and a fresh start.
void trksel_use_clock(int64_t (*now_ms)());
void trksel_reset_for_tests();

