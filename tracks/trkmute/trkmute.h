// Track-mute mode: while it is on, the 16 pads mute and unmute the first 16 drum tracks, each
// press one undo step with the track's mute group, the screen shows the track grid and MUTE
// blinks. Also the module's mute primitives that other features use.
#pragma once
#include <atomic>

#include "core/common.h"
#include "sequencer/automate.h"
#include "tracks/tmscr.h"

// Installs the hooks once; the mode is armed only when all of them went in.
BKN_EXPORT void trkmute_init(uintptr_t base);

// ---- entry points of the chains ----
BKN_EXPORT int trkmute_note(int button, int velocity, int shift) BKN_WEAK;
BKN_EXPORT int trkmute_pad(int pad, int press, int release);
BKN_EXPORT int trkmute_active();
BKN_EXPORT int trkmute_leds_on();
// The fader moved while ERASE is held: in Track Volume mode the stock's erase question becomes
// a track erase. Never consumes.
BKN_EXPORT int trkmute_fader_erase(int) BKN_WEAK;

// ---- mute primitives (stock UI thread) ----
BKN_EXPORT void trkmute_write(uintptr_t writer, uintptr_t track, int mute);
BKN_EXPORT int trkmute_muted(uintptr_t track);
BKN_EXPORT void trkmute_link(uintptr_t writer, uintptr_t track, float value);
BKN_EXPORT void trkmute_grid_fill(track_grid* grid, uint32_t* colours);
BKN_EXPORT void trkmute_snap(track_grid* grid);
// The pad colours of the track pick and of the mode: the count of tracks, or -1 (colours 0)
// while the module is not installed.
BKN_EXPORT int trkmute_pick_rgb(uint32_t* colours, int focus);
BKN_EXPORT int trkmute_mode_rgb(uint32_t* colours);
// Developer command: track `number` (from 1) muted (value nonzero) or unmuted through the track
// mute parameter, on the stock UI thread.
BKN_EXPORT void trkmute_dev_track(int number, int value) BKN_WEAK;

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
  uintptr_t (*drum_program)();  // the current program when it is a drum program
  int (*pad_muted)(uintptr_t program, int pad);
  void (*set_pad_mute)(uintptr_t writer, uintptr_t program, int pad, float value);
  int (*recording)();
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
  // the track erase
  uintptr_t (*eraser)();                // the stock AutomationEraser, 0 none
  int (*erase_emit)(int param);         // the eraser's question for one parameter's automation
  void (*select_track)(uintptr_t track);
  void (*track_dialog)();               // the next erase dialog erases a track; null when absent
  int (*fader_track_volume)();          // the fader is in Track Volume mode; null when absent
};
void trkmute_use_stock(const trkmute_stock& stock, int debug);
// The checked stock parameter writer (the table's), 0 none.
uintptr_t trkmute_writer();
void trkmute_arm(int on);
int trkmute_armed();
void trkmute_hold_elapsed(int press);
void trkmute_mode_set(int on);
int trkmute_mode_on();
int trkmute_blinking();  // MUTE blinks: the stock light routine stays out
void trkmute_leds_update();
void trkmute_unmute_tracks();
// The stock all-mutes action in one step: the current drum program's pads and the tracks.
void trkmute_unmute_pads();
// A stock mode switch from `from` to `to`: REC on SEQ keeps the mode, any other switch ends it.
void trkmute_mode_switched(int from, int to);
// One 50 ms cycle of the screen thread.
void trkmute_screen_cycle();

// The track label of the erase dialog: "T%02d NAME" (name cut to 23 bytes), or "Track %02d" when
// the name is empty or only the stock's "Track N" of that number.
void trkmute_erase_title(const char* name, int number, char* out, size_t size);
int trkmute_erase_armed();
// Inside the stock's erase question: 1 when it erases a track (counted while ERASE + pad builds
// it), and then the track label it names.
int trkmute_erase_track_case();
void trkmute_erase_label(char* out, size_t size);
// One 50 ms step of the erase arm: disarms 1 s after the question closed, 2 s when it never came.
void trkmute_erase_cycle();
// The erase filter around the stock's: a track erase (the filter closure's first parameter id 256
// or 7, among `ids`) also takes the track's mute or volume automation, for closures met while the
// erase was armed (the last 8). 1 accepts.
int trkmute_erase_filter(int stock_match, uintptr_t closure, int ids, int first_id, int kind, int param, int target);

// What covers the grid: -1 hidden (mode off), 0 nothing, 1 Note Repeat (the top band stays the
// stock's), 2 Knob FX (the bottom band), 3 all.
int trkmute_cover();

// The MUTE light the stock would show with the mode off: 0 without the mode object's flag, 3 with
// the first object's flag, else 2 on the pad-mute screen and 1 elsewhere.
int trkmute_stock_mute_light(int mode_flag, int first_flag, int pad_mute_screen);

// ---- mutes that belong to each sequence (trkmute_perseq.cpp) ----

// The byte a new command keeps of the sequence it was made in (sequence + 1, 0 none): for a mute
// command the explicit target when one is set (then consumed), else the current sequence.
int trkmute_bind(int mute_command, int current);
void trkmute_set_target(int sequence);  // -1 none
int trkmute_target();
// The sequence a do or undo of a command bound to `bound` (the byte) writes into instead of the
// live state: the bound one when it and the current one exist and differ, else -1.
int trkmute_redirect(int bound, int current, int sequences);
// One do or undo of a mute command: with a redirect target (and, for a do, the first-execution
// flag clear) the value goes into that sequence's stored values instead of the live state; when
// no clip takes it, the stock step runs after all.
struct trkmute_step {
  uintptr_t command;
  int target;      // trkmute_redirect's answer
  uint8_t* first;  // the first-execution flag byte (bit 0)
  int undo;
  uintptr_t track;
  int mute;     // 256 the track's mute, 257 the program's, 0-127 a pad's
  float value;  // the new value for a do, the old for an undo
  int (*write)(uintptr_t track, int mute, int sequence, float value);  // 1: a clip took it
  uint64_t (*stock)(uintptr_t command);
};
uint64_t trkmute_command_step(const trkmute_step& s);
// A clip's per-sequence value list from its first node: the first node with parameter `id`
// decides; 1 and its value when its target is `target` too. Bounded, safe on a broken list.
int trkmute_walk_value(uintptr_t head, int id, int target, float* value);
BKN_EXPORT void trkmute_loaded() BKN_WEAK;
// A load that found the writer or the Sequencer missing, run again on the UI thread once both
// are there (from the screen cycle, which such a load starts).
void trkmute_load_retry();
// Starts the track-mute screen's thread, which also runs the load retry, once.
void trkmute_screen_start();
BKN_EXPORT int trkmute_seq_mute_ok();
void trkmute_perseq_init(uintptr_t base);  // from trkmute_init (trkmute_perseq_a64.cpp)
// ---- the writer and the commands (trkmute_perseq_writer.cpp) ----
// What the per-sequence mutes call of the stock, filled by trkmute_perseq_init: the writer's
// functions when they are the expected ones (`enabled`), the two parameter commands' own
// functions once their wraps are in (`stpc_on`, `sppc_on`).
struct trkmute_perseq_stock {
  void (*post)(struct ui_closure* closure);
  uintptr_t (*sequencer)();  // the located Sequencer
  uintptr_t (*setter)();     // the located AutomationParameterSetter
  uintptr_t sequencer_vtable;
  int enabled, stpc_on, sppc_on;
  void (*perseq_ctor)(uintptr_t w, uintptr_t props, uintptr_t project, uintptr_t sequencer, uintptr_t arg);
  void (*perseq_flag_set)(uintptr_t props, int on);
  void (*perseq_set_sequence)(uintptr_t w, int zero, int sequence);
  void (*perseq_write)(uintptr_t w, uintptr_t clip, int target, int param, float value);
  void (*clip_lookup)(void* out, uintptr_t project, const void* key);
  void (*release_ref)(uintptr_t control);
  uintptr_t (*sequence_at)(uintptr_t project, int index);
  void (*set_track_param)(uintptr_t writer, uintptr_t track, int id, const float* previous, int zero, float value);
  void (*set_param)(uintptr_t writer, uintptr_t program, int target, int id, float value);
  void (*set_param_ex)(uintptr_t writer, uintptr_t program, int target, int id, int zero, float value);
  void (*stpc_ctor)(uintptr_t c, uintptr_t track, int param, float value, float old);
  uint64_t (*stpc_do)(uintptr_t c);
  uint64_t (*stpc_undo)(uintptr_t c);
  uint64_t (*stpc_merge)(uintptr_t c, uintptr_t next);
  void (*sppc_ctor)(uintptr_t c, uintptr_t program, int origin, int target, int param, float value, float old);
  uint64_t (*sppc_do)(uintptr_t c);
  uint64_t (*sppc_undo)(uintptr_t c);
  uint64_t (*sppc_merge)(uintptr_t c, uintptr_t next);
};
void trkmute_perseq_use(const trkmute_perseq_stock* stock);
// The handlers that take the parameter commands' functions' place.
struct trkmute_perseq_hooks {
  decltype(trkmute_perseq_stock::stpc_ctor) stpc_ctor;
  decltype(trkmute_perseq_stock::stpc_do) stpc_do, stpc_undo;
  decltype(trkmute_perseq_stock::stpc_merge) stpc_merge;
  decltype(trkmute_perseq_stock::sppc_ctor) sppc_ctor;
  decltype(trkmute_perseq_stock::sppc_do) sppc_do, sppc_undo;
  decltype(trkmute_perseq_stock::sppc_merge) sppc_merge;
};
const trkmute_perseq_hooks& trkmute_perseq_hook_set();
// Explode All Seqs: the track muted in another sequence's stored mutes (Mute Type Event: the
// track's, Audio: the program's). 1 done, 0 already muted there, -1 not possible.
BKN_EXPORT int trkmute_mute_in_seq(uintptr_t writer, uintptr_t track, int sequence);
// Explode's source muted: with Mute Type Event its drum track, else the program.
BKN_EXPORT void trkmute_explode_mute(uintptr_t writer, uintptr_t program);
// Developer commands "pmclips" (a log of live and stored pad mutes) and "tmpsq" (a log of the
// stock per-sequence flag, set to `value` when it is 0 or 1).
BKN_EXPORT void trkmute_dev_pmclips() BKN_WEAK;
BKN_EXPORT void trkmute_dev_psq(int value) BKN_WEAK;

// What the pad mutes use of the per-sequence writer (stock UI thread).
uintptr_t trkmute_perseq_writer();  // the writer object while it serves the current project
int trkmute_perseq_busy(uintptr_t w);
int trkmute_current_sequence();  // -1 none
int trkmute_sequence_count();
struct trkmute_clip {
  uintptr_t clip, control;
};
trkmute_clip trkmute_clip_get(uintptr_t project, uintptr_t track, int sequence);  // one reference more
void trkmute_clip_put(trkmute_clip c);
int trkmute_clip_pads(uintptr_t clip, uint64_t keys[2], uint64_t muted[2]);  // under the clip's mutex
void trkmute_clip_write(uintptr_t clip, int target, int param, float value);
// The pad mutes (trkmute_padmute_a64.cpp): installed by the per-sequence init once its checks
// passed; the fill after a load; the sequence pad mutes belong to now (-1 none).
void trkmute_padmute_init(uintptr_t base);
// What they call of the stock (trkmute_padmute_live.cpp runs them): the wrapped functions' own
// entries are filled once their wraps are in.
struct trkmute_padmute_stock {
  void (*post)(struct ui_closure* closure);
  uintptr_t (*sequencer)();
  uintptr_t sequencer_vtable, drum_program_vtable;
  void (*apply_param)(uintptr_t program, int target, int id, float value);
  void (*pad_setter)(uintptr_t instr, int id, float value);
  void (*load_file)(uintptr_t loader, uintptr_t path, int kit);
};
void trkmute_padmute_use(const trkmute_padmute_stock* stock, int debug);
struct trkmute_padmute_hooks {
  decltype(trkmute_padmute_stock::pad_setter) pad_setter;
  decltype(trkmute_padmute_stock::load_file) load_file;
};
const trkmute_padmute_hooks& trkmute_padmute_hook_set();
int trkmute_padmute_start();  // the worker and the mutes on: 0, or -1
void trkmute_fill_padmutes(uintptr_t project);
int trkmute_padmute_stamp();
// After the stock restored a track's parameters for a sequence: its stored pad mutes again, but
// for pads changed in the last 150 ms.
BKN_EXPORT void trkmute_pad_restore(uintptr_t context);
extern "C" BKN_EXPORT int trkmute_padmutes_ready(void);

// ---- pad mutes that belong to each sequence (trkmute_padmute.cpp) ----

// A pad-mute change as the setter saw it: the pad instrument, the sequence it belongs to, 0/1.
struct trkmute_pad_change {
  uintptr_t instr;
  int32_t sequence, state;
};
// A ring of changes that any thread pushes without a lock (8 attempts; a full ring loses the
// change, counted) and the UI thread alone takes from.
constexpr uint32_t kRingSlots = 256;
struct trkmute_ring_slot {
  std::atomic<uint32_t> seq;  // position + 1 while it holds an item
  trkmute_pad_change change;
};
struct trkmute_ring {
  trkmute_ring_slot slot[kRingSlots];
  std::atomic<uint32_t> head, tail, lost;
};
void trkmute_ring_init(trkmute_ring* r);
int trkmute_ring_push(trkmute_ring* r, uintptr_t instr, int sequence, int state);  // 0: lost
int trkmute_ring_front(trkmute_ring* r, trkmute_pad_change* out);  // 1: an item (out may be null)
void trkmute_ring_pop(trkmute_ring* r);
// The last 16 pad-mute writes, each entry a sequence lock (counter odd while it is written).
constexpr uint32_t kRecentWrites = 16;
struct trkmute_recent_entry {
  std::atomic<uint32_t> counter;
  std::atomic<uintptr_t> instr;
  std::atomic<int32_t> sequence, state;
  std::atomic<uint64_t> ns;
};
struct trkmute_recent {
  trkmute_recent_entry entry[kRecentWrites];
  std::atomic<uint32_t> index;
};
void trkmute_recent_note(trkmute_recent* t, uintptr_t instr, int sequence, int state, uint64_t now_ns);
// The fast-PLAY guard: 1 when a settled entry wrote this instrument's live state in `sequence`
// less than 150 ms before now, so a restore keeps the live state.
int trkmute_recent_keeps(const trkmute_recent* t, uintptr_t instr, int sequence, int live, uint64_t now_ns);
// A clip's stored pad mutes from its first value node: the pads with an entry and those stored
// muted (128-bit sets); the number of entries. Bounded, safe on a broken list.
int trkmute_walk_pads(uintptr_t head, uint64_t keys[2], uint64_t muted[2]);

void trkmute_song_init(uintptr_t base);     // from trkmute_init
// What the song conversion's wraps (trkmute_song_convert.cpp) call of the stock.
struct trkmute_song_group {
  uintptr_t manager, group;
  int64_t depth;
};
struct trkmute_song_clip {
  uintptr_t clip, control;
};
struct trkmute_song_clip_key {
  uintptr_t track, sequence;
  int32_t create, reserved;
};
struct trkmute_song_stock {
  void (*stock_convert)(uintptr_t c, uintptr_t project, uintptr_t target, uintptr_t song, uintptr_t props);
  void (*stock_step)(uintptr_t conversion);
  uintptr_t (*sequence_at)(uintptr_t project, int index);
  uintptr_t (*event_list)(uintptr_t sequence, uintptr_t track, int zero);
  void (*clip_lookup)(trkmute_song_clip* out, uintptr_t project, const trkmute_song_clip_key* key);
  void (*release_ref)(uintptr_t control);
  void (*set_list_swing)(uintptr_t controller, uintptr_t list, int64_t amount, float a, float b);
  uint64_t (*song_target)(uintptr_t project);
  trkmute_song_group (*group_begin)(uintptr_t manager, const void* name, const void* second);
  void (*group_end)(trkmute_song_group* record);
  void (*string_make)(void* out, const char* text);
  void (*string_free)(void* s);
  int by_root;  // the extras run when the target's list root changed (the stock marks no use)
};
void trkmute_song_use(const trkmute_song_stock* stock);
struct trkmute_song_hooks {
  decltype(trkmute_song_stock::stock_convert) convert;
  decltype(trkmute_song_stock::stock_step) step;
};
const trkmute_song_hooks& trkmute_song_hook_set();
// The per-sequence properties the writer object's Sequencer holds, while that object serves the
// current project; 0 otherwise.
uintptr_t trkmute_perseq_props();

// ---- the song conversion (trkmute_song.cpp) ----

// The most parts a conversion writes pad mutes for: the table is sized to the song up to this.
constexpr int kSongParts = 4096, kSongTracks = 16;
// What one part (one play of a song step's sequence) holds for one drum track: the pads with a
// stored pad mute, those stored muted, and the notes with a pad-mute point at the part's tick 0.
struct trkmute_part {
  uint64_t stored[2], muted[2], events[2];
};
// Room for `capacity` parts; with no arrays the parts are only counted.
struct trkmute_song_table {
  int capacity;
  trkmute_part* part;  // capacity x kSongTracks: see trkmute_song_part
  uint64_t* start;     // each part's first tick in the converted sequence
  int32_t* sequence;
};
// Allocates room for `capacity` (1..kSongParts) parts, all zero; false when it cannot.
bool trkmute_song_table_make(trkmute_song_table* table, int capacity);
void trkmute_song_table_free(trkmute_song_table* table);
inline trkmute_part& trkmute_song_part(const trkmute_song_table* table, int track, int part) {
  return table->part[size_t(part) * kSongTracks + size_t(track)];
}
struct trkmute_song_step {
  int32_t sequence, repeats;
};
// The parts of a song's steps: each repeat (below 2: once) of a step whose sequence has a length
// (length() below 0: no such sequence) is one part, starting where the one before ended. At most
// the table's capacity; *cut is set when more were left out. Returns the count.
int trkmute_song_parts(const trkmute_song_step* steps, int count, int64_t (*length)(void* ctx, int sequence),
                       void* ctx, trkmute_song_table* table, int* cut);
// One drum track's pad-mute points: for every part, one per pad muted in some part whose note is
// 0..127: 1.0 where that part mutes it, else 0.0; replacing only where the part had no point.
// `out` holds parts x (pads muted in some part). Returns the count.
int trkmute_song_points(const trkmute_song_table* table, int track, int parts, const int32_t pad_note[128],
                        automation_point* out);
