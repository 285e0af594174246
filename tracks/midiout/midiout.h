// MIDI output of drum tracks: each drum track sends on its own MIDI channel (stored in the side
// file under the track's name: 0 follows the global choice, 1-16 its own, 17 Off), the MIDI port
// chosen on one track reaches every drum track, and the notes sent are corrected: tuned pads send
// their pitch from the pad's key root, mutes end sounding notes, every note-off reaches the note
// that was sent, STOP and removed programs end what still sounds.
#pragma once
#include "core/common.h"
#include "core/peek.h"

constexpr int kMidioutOff = 17;
constexpr int32_t kMidioutUnsetPort = 0x7fffffff;
constexpr int kMidioutNoTune = 1000;

// The stock note mapping's answer: low word the MIDI note, high word the mapping word; flags bit 0
// when a note goes out.
struct midiout_mapping {
  uint64_t value;
  uint64_t flags;
};

// What the module calls of the stock and of its neighbours (midiout_a64.cpp binds them; tests
// give fakes). The stock functions are the originals behind the wraps.
struct midiout_stock {
  stock_post_fn post;
  void (*set_param)(uintptr_t owner, uintptr_t program, int target, int id, float value);
  void (*set_ports)(uintptr_t track, int32_t out, int32_t in);  // null: no port wrap
  void (*set_int)(uintptr_t cell, int32_t value);
  void (*set_choice)(uintptr_t cell, int32_t value);
  int (*drum_tracks)(uintptr_t tracks[16]);
  int (*stored_channel)(const char* track_name);
  int (*fan)(uintptr_t owner, uintptr_t program, int pad, int id,
             void (*set)(uintptr_t, uintptr_t, int, int, float), float value);  // null: none
  void (*submix_touch)(uintptr_t program);                                     // null: none
  // the note paths (all null: the note wraps are off)
  midiout_mapping (*map)(uintptr_t table, int note, uint32_t value);
  void (*note_on)(uintptr_t table, uint64_t a, uint64_t output, uintptr_t event);
  void (*note_off)(uintptr_t table, uint64_t a, uint64_t output, uint32_t value, int note);
  void (*aftertouch)(uintptr_t table, uint64_t a, uint64_t output, uint32_t value, int note, int pressure);
  int (*mute_type)();     // 1 Event
  int (*keys_default)();  // -1 none
  int note_258_no_pad;    // the stock build's note table: 258 means no pad (else pad 0)
};
void midiout_use(const midiout_stock* stock);
void midiout_notes_use(const midiout_stock* stock);

// ---- per-track channels, global choice and ports (midiout.cpp) ----
BKN_EXPORT void midiout_init(uintptr_t base);  // midiout_a64.cpp
void midiout_sync() BKN_WEAK;
int midiout_track_ch(uintptr_t track);
void midiout_removal_begin() BKN_WEAK;
void midiout_removal_end() BKN_WEAK;
// The wraps' bodies: the stock parameter setter and the track-port setter.
void midiout_param(uintptr_t owner, uintptr_t program, int target, int id, float value);
void midiout_ports(uintptr_t track, int32_t out, int32_t in);
// v x scale + 0.5 truncated, or -1 when v is no number between -1 and 2 (no conversion then).
int midiout_scaled(float v, int scale);
// The program's row: 1-16 its own channel, 17 Off, 0 none.
int midiout_row_channel(uintptr_t program);
// A current drum program: known at the last sync, or in the table.
int midiout_current_program(uintptr_t program);
void midiout_global(int* channel, int* mode, int32_t* out, int32_t* in);

// ---- notes (midiout_notes.cpp) ----
void midiout_alloff(int on) BKN_WEAK;  // +1 while the stock's all-notes-off routine runs on this thread, -1 after
midiout_mapping midiout_map(uintptr_t table, int note, uint32_t value);
// The pad a drum program's note table (`table`) gives the note (0-127), -1 none.
int midiout_pad_of_note(uintptr_t table, int note);
void midiout_note_on(uintptr_t table, uint64_t a, uint64_t output, uintptr_t event);
void midiout_note_off(uintptr_t table, uint64_t a, uint64_t output, uint32_t value, int note);
void midiout_aftertouch(uintptr_t table, uint64_t a, uint64_t output, uint32_t value, int note, int pressure);
void midiout_after_render(uintptr_t program);  // the render wrap, after the stock render
void midiout_after_flush();                    // the flush wrap, after the stock flush
// Ends the program's open notes and counted notes: force 0 only those a mute silences.
void midiout_end_program(uintptr_t program, int force);
// Drops the note records of programs that are no longer current drum programs.
void midiout_notes_forget();
// Counts for tests and the benchmark: open entries and nonzero counters.
int midiout_open_count();
int midiout_counter_count();
void midiout_notes_reset();  // tests: everything free
