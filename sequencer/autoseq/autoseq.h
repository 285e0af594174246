// Automation rest values: for every (track, parameter) that carries the mod's automation, the
// value the parameter has where a sequence has no curve for it. The registry is written on the
// stock UI thread under a per-entry sequence counter and read by the stock thread that restores
// a track's parameters for a sequence; a dying track's values are parked by name.
#pragma once
#include <atomic>

#include "core/common.h"
#include "core/peek.h"

struct sidecar_autorest_entry;

constexpr int kAutoseqEntries = 128;
constexpr int kAutoseqParked = 16;
constexpr int kAutoseqTracks = 24;
constexpr int kAutoseqVolume = 7;

// One lane. The counter is odd while the entry is being written whole; track 0 is a free entry.
struct autoseq_entry {
  std::atomic<uint32_t> sequence;
  std::atomic<uintptr_t> track;
  std::atomic<int32_t> param;
  std::atomic<float> rest;
  std::atomic<int32_t> curve_here;  // 1: the current sequence has a curve for the lane
  std::atomic<uintptr_t> effect;    // an insert parameter's effect, 0 for volume
};

constexpr size_t kAutoseqParkedName = 32;  // a parked track name, cut with the zero
struct autoseq_parked {
  uintptr_t project;
  int32_t param;
  float rest;
  char name[kAutoseqParkedName];
};

struct autoseq_counters {
  uint64_t restores, captures, applies, hand_changes, dtor_calls, cleared, dtor_other_thread, parked, bound;
  uint64_t restore_ns_total, restore_ns_max;
};

// What the registry reaches of the stock; autoseq_init fills it, tests give their own.
struct autoseq_stock {
  void (*apply_param)(uintptr_t program, int target, int param, float value);  // live, no undo step
  uintptr_t (*project)();                          // the current project or 0
  int (*drum_tracks)(uintptr_t out[16]);
  uintptr_t submix_vtable;                         // a bus track's program class
  // what the load and the save read of the sequences, the programs and the side file
  uintptr_t (*sequence_at)(uintptr_t project, int index);  // 0 past the last
  uintptr_t (*event_list)(uintptr_t sequence, uintptr_t track, int zero);
  float (*program_param)(uintptr_t program, int target, int param);
  uintptr_t (*insert_fx)(uintptr_t program, int slot);
  float (*insert_get)(uintptr_t program, int slot, int index);
  int (*sidecar_rest)(const char* target, int param, float* out);
  void (*sidecar_put)(const sidecar_autorest_entry* entries, int n);
  // what the developer word's posted forms write with
  stock_post_fn post_to_ui;
  uintptr_t (*writer)();  // the shown Step Edit's command host, 0 none
  void (*set_param)(uintptr_t writer, uintptr_t program, int target, int param, float value);
  int (*insert_add)(uintptr_t program, int id, int slot);
  void (*insert_set)(uintptr_t program, int slot, int index, float value);
  int (*inserts_on)(uintptr_t program);
};

// Installs the three wraps once ("autoseq_restore", "autoseq_dtor", "autoseq_fxset"); the module
// is on only with all three.
void autoseq_init(uintptr_t base);
// What runs after each wrapped restore: the pad mutes (tracks/, which build on this folder) hand
// it over when they start.
void autoseq_use_after_restore(void (*after)(uintptr_t context));

// Registers a lane (param 7 or an insert's parameter 12); its first value is the rest value.
BKN_EXPORT void autoseq_note(uintptr_t track, int param, uintptr_t effect, float value) BKN_WEAK;
// 1 and the lane's rest value when it is registered, else 0.
BKN_EXPORT int autoseq_rest(uintptr_t track, int param, float* out) BKN_WEAK;
// The tracks that carry rest values (drum tracks, then bus tracks), at most 24: their number.
BKN_EXPORT int autoseq_tracks(uintptr_t out[kAutoseqTracks]) BKN_WEAK;
// The curve-here flag of the track's volume lane; -1 without a track, module or lane.
BKN_EXPORT int autoseq_volume_curve_here(uintptr_t track) BKN_WEAK;
// A volume undo step of a track moved `old_value` to `new_value`: rest values that were the old
// value follow it.
BKN_EXPORT void autoseq_volume_step(uintptr_t track, float old_value, float new_value) BKN_WEAK;
// The whole-entry write: with keep the entry's current rest stays. False when it was not stored
// (module off, no track, registry full).
bool autoseq_put(uintptr_t track, int param, int curve, uintptr_t effect, int keep, float value);
// The parked ring and the index the next parked value goes to.
const autoseq_parked* autoseq_parked_ring(int* next);
BKN_EXPORT void autoseq_debug_counters(autoseq_counters* out);

// The hooks' work, apart from their install (autoseq_a64.cpp).
// What a restore takes of the track before the stock writes the new sequence's values.
struct autoseq_restoring {
  uintptr_t track, program;
  float volume;  // the volume in place while the previous sequence played
};
// Before the stock restores a track's parameters: false when there is nothing to do after it.
bool autoseq_before_restore(uintptr_t context, autoseq_restoring* out);
// After it: puts rest values back, keeps curve flags; a plain volume lane takes the volume before.
void autoseq_restored(uintptr_t context, const autoseq_restoring& before);
// Before the stock destroys a track, on any thread: frees its entries; the owner thread parks them.
void autoseq_track_dying(uintptr_t track);
// Before the stock sets an effect's parameter by hand.
void autoseq_effect_param(uintptr_t effect, int index, float value);

// The module's state for the hooks and tests: the stock services, on, the debug flag.
void autoseq_use(const autoseq_stock* stock, int debug);
void autoseq_enable();
int autoseq_enabled();
// Turns the module off and forgets every entry, parked value, owner and counter (tests).
void autoseq_reset();

// After a project load, on the stock UI thread: every lane's curve and rest value read from the
// sequences; the parked values of the project before are forgotten.
BKN_EXPORT void autoseq_loaded() BKN_WEAK;
// After an undo, a redo or an automation edit: curve flags again, and a track that came back
// takes its parked values.
BKN_EXPORT void autoseq_history_done() BKN_WEAK;
// Around the stock project save: the saved file's end points are the rest values, and rest values
// without an end point go to the side file; the end puts the open project's values back.
BKN_EXPORT void autoseq_save_begin() BKN_WEAK;
BKN_EXPORT void autoseq_save_end() BKN_WEAK;
// The "autoseq" developer word (debug only): 1 handled, 0 not this word.
BKN_EXPORT int autoseq_cmd(const char* line) BKN_WEAK;

// What the load knows of one lane in the current sequence, and the rule that picks its rest value.
struct autoseq_lane {
  int32_t param;
  int curve_here;
  int has_end, has_anchor;
  float end, anchor;
  int64_t last_tick;  // -1 without a point here
  float last;
  float live;
};
// The rest value and the rule's label ("end", "sidecar", "anchor", "last", "live"); the side file
// is asked only for a lane with a curve here and no end point, and never from history.
const char* autoseq_rest_rule(const autoseq_lane& lane, const char* track_name, bool from_history, float* out);
// "\"NAME\"" for a bus track, else "T%02d" of its position + 1; at most 40 bytes with the zero.
constexpr size_t kAutoseqLabel = 40;
void autoseq_track_label(uintptr_t track, int position, char* out);
// The save's direct writes into stock events, put back at its end: {event, old, new}.
constexpr int kAutoseqChanges = 64;
struct autoseq_sync_change {
  uintptr_t event;
  uint32_t old_bits, new_bits;
};
// The changes the running save holds (tests).
const autoseq_sync_change* autoseq_sync_changes(int* n);
