// Automation rest values: for every (track, parameter) that carries the mod's automation, the
// value the parameter has where a sequence has no curve for it. The registry is written on the
// stock UI thread under a per-entry sequence counter and read by the stock thread that restores
// a track's parameters for a sequence; a dying track's values are parked by name.
#pragma once
#include <atomic>

#include "core/common.h"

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

struct autoseq_parked {
  uintptr_t project;
  int32_t param;
  float rest;
  char name[32];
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
// The whole-entry write: with keep the entry's current rest stays.
void autoseq_put(uintptr_t track, int param, int curve, uintptr_t effect, int keep, float value);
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

void autoseq_history_done() BKN_LATER;
