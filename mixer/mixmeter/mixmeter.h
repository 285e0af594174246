// The mixer model behind the Pad Mix's two mixer views: which strips each view lists, the stock
// meters held while they show, the published rows, and the actions, erase and MIDI mix control
// that work from them.
#pragma once
#include "core/common.h"

struct ui_closure;

// One strip row of the views.
struct mixer_strip {
  int32_t kind;    // 0 drum track, 1 submix, 2 master, 3 pad, 4 input
  int32_t number;  // track 1..16, submix 1..8, pad 0..127, else 0
  char label[8];
  char name[24];
  uint32_t colour;  // 0xRRGGBB, 0 none
  float volume;     // 0..1, -1 unreadable
  float gain;       // linear
  float pan;        // 0..1, -1 unreadable or none
  float peak_l, peak_r, hold_l, hold_r;
  int32_t mute, solo, silent, can_mute, can_solo;
  char out_name[12];
  float out_position;  // -1 none
  int32_t group, group_count, midi_channel;
};

constexpr int kMixerRows = 128;
struct mixer_snapshot {
  int32_t view;   // 0 none, 1 Ch. Mixer, 2 Pad Mixer
  int32_t count;  // 0..128
  int32_t mark;   // the current track's (view 1) or the selected pad's (view 2) row, -1 none
  mixer_strip rows[kMixerRows];
};

// Field offsets within a stock mixer channel (a pad instrument, or a program's own).
struct mixchan_fields {
  size_t mute, solo, silent;  // bit 0 of a byte each
  size_t users;               // the meter's user count (int32), then peak L/R and hold L/R (f32)
  size_t pan, gain, level;    // f32
  size_t route;               // the output route record {type, index}
  size_t strip;               // what outroute_* take as the channel's strip
};

// What the model reaches of the stock and its neighbours; filled by the installer, faked by tests.
struct mixmeter_stock {
  void (*post)(ui_closure* closure);
  void (*meter_take)(uintptr_t meter);
  void (*meter_release)(uintptr_t meter);
  void (*meter_reset)(uintptr_t meter);
  void (*set_param)(uintptr_t writer, uintptr_t program, int index, int id, float value);
  uintptr_t (*event_list)(uintptr_t sequence, uintptr_t track);
  int (*pad_in_use)(uintptr_t program, int pad);
  void (*set_output_route)(uintptr_t cell, const void* record);
  // one named undo step around the writes between them; begin answers 1 when it opened
  int (*group_begin)(uintptr_t writer, const char* name);
  void (*group_end)();
  // the stock erase of the clip's events the closure accepts, one undoable command under name
  void (*erase_events)(uintptr_t writer, uintptr_t clip, const ui_closure* filter, const char* name);
  int (*erase_filter_match)(const void* record, uintptr_t event);  // null when not accepted
  int id_alone;  // the stock filter record names one id, not a list
  void (*write_param)(uintptr_t program, int index, int id, float value);  // no undo entry
  void (*param_change)(uintptr_t writer, uintptr_t program, int index, int id, int how, float value, float before);
  uintptr_t drum_vtable;
  mixchan_fields pad, program;
  size_t program_channel;  // a program's channel within it (0: the program itself)
  // the project and its parts
  uintptr_t (*project)();
  uintptr_t (*sequence)();   // the current StockSequence
  int (*sequence_index)();   // its index, 0 without one
  uintptr_t (*current_track)();
  int (*drum_tracks)(uintptr_t tracks[16]);
  uintptr_t (*master)();
  uintptr_t (*input)();
  uintptr_t (*submix)(int i);
  int (*submix_count)();
  uintptr_t (*bus_track)(int i);  // the project's bus track i (0-based), 0 past the end
  uintptr_t (*writer)();          // the parameter writer with controller and command manager, or 0
  uintptr_t (*controller)(uintptr_t writer);
  int (*selected_pad)();          // -1 none
  uintptr_t (*track_program)(uintptr_t track);
  uintptr_t (*pad_instr)(uintptr_t program, int pad);  // from the program's pad vector, 0 none
  int (*pad_note)(uintptr_t program, int pad);         // the pad's note, -1 none
  int (*note_pad)(uintptr_t program, int note);        // the pad the note plays, -1 none
  // neighbours
  int (*track_name)(uintptr_t track, char* out, size_t n);
  uint32_t (*track_colour)(uintptr_t track);
  void (*track_short)(int number, char* out, size_t n);
  uintptr_t (*track_of_program)(uintptr_t program);
  uint32_t (*pad_own_colour)(uintptr_t program, int pad);
  void (*pad_label)(uintptr_t track, uintptr_t instr, int pad, char* out, size_t n);
  int (*track_muted)(uintptr_t track);
  void (*track_mute_write)(uintptr_t writer, uintptr_t track, int mute);
  void (*track_mute_link)(uintptr_t writer, uintptr_t track, float value);
  int (*submixgrp)(int number);
  int (*strip_grp)(int kind, int number, uintptr_t program, uintptr_t track, int* count);
  int (*strip_midich)(int kind, uintptr_t track);
  int (*submix_live)(int bus);
  void (*submix_touch)(uintptr_t program);
  void (*input_meter)(float out[2]);
  int (*monitor_on)();
  int (*rec_armed)(uintptr_t controller);
  int (*param_takeover)();
  int (*fader_takeover)();
  int (*out_options)(int kind, void* options, int max);  // outroute_option records
  int (*out_index)(const void* options, int count, uintptr_t strip);
  float (*out_zone)(int kind, uintptr_t strip);
  int (*out_write)(uintptr_t route, const void* option);
  void (*out_name)(uintptr_t strip, int track_number, char* out, size_t n);
  int debug;
};
void mixmeter_use(const mixmeter_stock* stock);  // the installer's last step; tests call it
BKN_EXPORT void mixmeter_init(uintptr_t base);    // the library only (mixmeter_a64.cpp)

// The Pad Mix thread, once per cycle: 0 none, 1 Ch. Mixer, 2 Pad Mixer.
BKN_EXPORT void mixmeter_tick(int view);
BKN_EXPORT void mixmeter_snapshot(mixer_snapshot* out);
// The same, for a reader that keeps its copy: the snapshot's change count moves only when a
// refresh published other bytes. Copies only when it moved past seen (0: always) and answers
// the count of what out holds.
BKN_EXPORT uint32_t mixmeter_snapshot_since(mixer_snapshot* out, uint32_t seen);
// The program's strip (pad 0..127, or negative for the program itself): 1 with the row filled.
BKN_EXPORT int mixmeter_strip_of(uintptr_t program, int pad, mixer_strip* out);
// Changes a strip on the stock UI thread later (actions 1 to 9).
BKN_EXPORT void mixmeter_action(int kind, int number, int action, int value) BKN_WEAK;
// Erases a strip parameter's automation in the sequence (all: every parameter) later.
BKN_EXPORT void mixmeter_erase(int kind, int number, int param, int all, uintptr_t sequence);
// MIDI learn: volume (what 3) or pan (9) of a track, submix or the master; the gesture's end.
BKN_EXPORT void mixmeter_ctl(int kind, int number, int what, int value);
BKN_EXPORT void mixmeter_ctl_end();
// Closes a MIDI mix gesture at once, before a stock Undo or Redo (stock UI thread).
BKN_EXPORT void mixmeter_turn_end() BKN_WEAK;

// ---- shared by the module's parts (stock UI thread) ----
struct mixer_context {
  uintptr_t project, sequence, track, program, master, input;
  uintptr_t tracks[16];
  int track_count;
  uintptr_t submixes[8];
  int submix_count;
  int selected_pad;
};
struct mixer_strip_ref {
  int32_t kind, number;
  uintptr_t track, program, channel;
};
struct solo_target {
  uintptr_t program;
  int32_t target, param, state;
};
constexpr int kSoloTargets = 16 * 129;
void mixmeter_context_fill(mixer_context* c);
int mixmeter_strip_lookup(const mixer_context* c, int kind, int number, mixer_strip_ref* out);
int mixmeter_ref_valid(const mixer_context* c, const mixer_strip_ref* r);
void mixmeter_strip_row(const mixer_strip_ref* r, mixer_strip* row, int h);
void mixmeter_pad_routes(const mixer_context* c);
int mixmeter_submix_targets(const mixer_context* c, int s, solo_target* out);
// The refresh, run as the posted closure does (tests call it as the UI thread).
void mixmeter_refresh();
// The channel's fields (kind 3 a pad's), and a strip's label.
const mixchan_fields& mixmeter_fields(int kind);
int mixmeter_flag(uintptr_t channel, int kind, size_t field);
float mixmeter_float(uintptr_t channel, int kind, size_t field);
void mixmeter_label(int kind, int number, char* out, size_t n);
uintptr_t mixmeter_writer();
int mixmeter_installed();
const mixmeter_stock& mixmeter_stock_used();
int mixmeter_held_count();
int mixmeter_refresh_count();
// Submix solo flags (1-based number).
int mixmeter_submix_solo(int number);
void mixmeter_set_submix_solo(int number, int on);
void mixmeter_input_rearm();
void mixmeter_reset_held();
// The runs of the queues (posted closures; tests call them as the UI thread).
void mixmeter_run_volume();
void mixmeter_run_pan();
void mixmeter_run_output();
void mixmeter_run_volume_step();
void mixmeter_run_action();
void mixmeter_erase_run();
int mixmeter_erase_filter(const void* record, uintptr_t event);
void mixmeter_midi_apply();
void mixmeter_midi_commit();
// Forgets every queue and gesture (tests).
void mixmeter_forget();
