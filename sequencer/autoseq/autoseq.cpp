// The rest-value registry and the work of its three stock hooks. Whole-entry writes happen on the
// stock UI thread under the entry's counter, and frees of a dying track's entries on the thread
// that destroys it; the restore runs on the stock's sequencer thread and takes an entry only when
// the counter is even and unchanged around its reads.
#include "sequencer/autoseq/autoseq.h"

#include "sequencer/autoseq/autoseq_lanes.h"
#include "sequencer/autoseq/autoseq_reg.h"

#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <cstdio>
#include <cstring>

#include "core/bklog.h"
#include "core/builds/layout.h"
#include "core/peek.h"
#include "core/utf8.h"

namespace {

namespace L = stock_layout;
constexpr uintptr_t kLowest = 0x10000;
constexpr int kMaxRefsWalked = 256;  // nodes of a list of event references

}  // namespace

// The 128 entries and the used count (the highest index in use + 1); the one instance.
struct autoseq_registry {
  autoseq_entry entries[kAutoseqEntries];
  std::atomic<int> used;
};
static struct autoseq_registry autoseq_registry;

namespace {
autoseq_parked parked[kAutoseqParked];
int parked_next;

const autoseq_stock* stock;
std::atomic<int> on, debug;
std::atomic<uintptr_t> owner;  // the first thread that wrote an entry

struct counters {
  std::atomic<uint64_t> restores, captures, applies, hand_changes, dtor_calls, cleared, dtor_other_thread, parked, bound;
  std::atomic<uint64_t> restore_ns_total, restore_ns_max;
} count;

uintptr_t self() { return uintptr_t(pthread_self()); }
bool plausible(uintptr_t a) { return a > kLowest && !(a & 7); }
bool same_bits(float a, float b) { return autoseq_bits(a) == autoseq_bits(b); }

void note_owner() {
  uintptr_t none = 0;
  owner.compare_exchange_strong(none, self());
}

// Makes the counter odd for this writer alone. A dying track's entries are freed on whatever
// thread destroys it, so the owner's writes can meet a free; either holds it for a few stores.
uint32_t claim(autoseq_entry& e) {
  uint32_t was = e.sequence.load(std::memory_order_relaxed);
  for (;;) {
    if (was & 1) {
      sched_yield();
      was = e.sequence.load(std::memory_order_relaxed);
    } else if (e.sequence.compare_exchange_weak(was, was + 1, std::memory_order_relaxed)) {
      std::atomic_thread_fence(std::memory_order_release);
      return was;
    }
  }
}

void unclaim(autoseq_entry& e, uint32_t was) { e.sequence.store(was + 2, std::memory_order_release); }

// The entry written whole: odd counter, the fields, the track last, even counter.
void write_entry(autoseq_entry& e, uintptr_t track, int param, float rest, int curve, uintptr_t effect) {
  uint32_t was = claim(e);
  e.param.store(param, std::memory_order_release);
  e.rest.store(rest, std::memory_order_release);
  e.curve_here.store(curve, std::memory_order_release);
  e.effect.store(effect, std::memory_order_release);
  e.track.store(track, std::memory_order_release);
  unclaim(e, was);
}

// Frees the entry when it still holds the track (another writer may have come first).
bool free_entry(autoseq_entry& e, uintptr_t track) {
  uint32_t was = claim(e);
  bool still = e.track.load(std::memory_order_relaxed) == track;
  if (still) {
    e.curve_here.store(0, std::memory_order_release);
    e.effect.store(0, std::memory_order_release);
    e.track.store(0, std::memory_order_release);
  }
  unclaim(e, was);
  return still;
}

// The lane's entry on the writer's thread, -1 none.
int find(uintptr_t track, int param) {
  int used = autoseq_registry.used.load(std::memory_order_acquire);
  for (int i = 0; i < used; i++)
    if (autoseq_registry.entries[i].track.load(std::memory_order_acquire) == track &&
        autoseq_registry.entries[i].param.load(std::memory_order_acquire) == param)
      return i;
  return -1;
}

// The used count after entries were freed: the highest entry in use + 1. Only the owner thread,
// which also grows it, may store it.
void shrink_used() {
  int used = autoseq_registry.used.load(std::memory_order_relaxed);
  while (used > 0 && !autoseq_registry.entries[used - 1].track.load(std::memory_order_relaxed)) used--;
  autoseq_registry.used.store(used, std::memory_order_release);
}

struct snapshot {
  uint32_t sequence;
  int param, curve;
  float rest;
  uintptr_t effect;
};

// An entry of the track taken whole on the reader's side: false while it is written or not the
// track's.
bool take(const autoseq_entry& e, uintptr_t track, snapshot* out) {
  uint32_t before = out->sequence = e.sequence.load(std::memory_order_acquire);
  if (before & 1) return false;
  uintptr_t t = e.track.load(std::memory_order_acquire);
  out->param = e.param.load(std::memory_order_acquire);
  out->rest = e.rest.load(std::memory_order_acquire);
  out->curve = e.curve_here.load(std::memory_order_acquire);
  out->effect = e.effect.load(std::memory_order_acquire);
  std::atomic_thread_fence(std::memory_order_acquire);
  return e.sequence.load(std::memory_order_relaxed) == before && t == track;
}

// The entry is still the one taken: no write began or ended since, and the track is the same.
bool unchanged(const autoseq_entry& e, const snapshot& s, uintptr_t track) {
  return e.sequence.load(std::memory_order_acquire) == s.sequence && e.track.load(std::memory_order_acquire) == track;
}

// The automated parameters of a list of event references: automation points of the program.
int lanes_here(uintptr_t list, int32_t* params, int max) {
  int n = 0;
  if (!plausible(list)) return 0;
  uintptr_t header = list + L::clip_refs;
  uintptr_t node = *reinterpret_cast<const uintptr_t*>(header + L::refs_node_next);
  for (int walked = 0; node != header && walked < kMaxRefsWalked && plausible(node); walked++) {
    uintptr_t event = *reinterpret_cast<const uintptr_t*>(node + L::refs_node_event);
    if (!plausible(event)) break;
    auto kind = *reinterpret_cast<const uint8_t*>(event + L::ev_kind);
    auto target = *reinterpret_cast<const int32_t*>(event + L::ev_target);
    auto param = *reinterpret_cast<const int32_t*>(event + L::ev_param);
    bool known = false;
    for (int i = 0; i < n && !known; i++) known = params[i] == param;
    if (kind == L::ev_kind_point && target == kAutoseqProgramTarget && !known && n < max) params[n++] = param;
    node = *reinterpret_cast<const uintptr_t*>(node + L::refs_node_next);
  }
  return n;
}

bool has(const int32_t* params, int n, int param) {
  for (int i = 0; i < n; i++)
    if (params[i] == param) return true;
  return false;
}

float volume_of(uintptr_t program) {
  return *reinterpret_cast<const float*>(program + L::program_owner + L::owner_volume);
}

// The program's current volume through the safe reads; false when unreadable.
bool volume_safe(uintptr_t program, float* out) {
  uint32_t bits;
  if (!program || peek_bytes(&bits, program + L::program_owner + L::owner_volume, sizeof bits) != 0) return false;
  memcpy(out, &bits, sizeof bits);
  return true;
}

void park(uintptr_t project, int param, float rest, const char* name) {
  autoseq_parked& p = parked[parked_next];
  p.project = project;
  p.param = param;
  p.rest = rest;
  autoseq_cut_name(p.name, name);
  parked_next = (parked_next + 1) % kAutoseqParked;
  count.parked.fetch_add(1, std::memory_order_relaxed);
  if (debug.load()) bkn_log("autoseq: parked \"%s\" param %#x rest %.4f\n", p.name, unsigned(param), double(rest));
}

}  // namespace

void autoseq_use(const autoseq_stock* s, int debug_mode) {
  stock = s;
  debug.store(debug_mode);
}
void autoseq_enable() { on.store(1); }
int autoseq_enabled() { return on.load(); }

void autoseq_reset() {
  for (autoseq_entry& e : autoseq_registry.entries) write_entry(e, 0, 0, 0, 0, 0);
  autoseq_registry.used.store(0);
  on.store(0);
  autoseq_parked_clear();
  owner.store(0);
  for (auto* c : {&count.restores, &count.captures, &count.applies, &count.hand_changes, &count.dtor_calls,
                  &count.cleared, &count.dtor_other_thread, &count.parked, &count.bound, &count.restore_ns_total,
                  &count.restore_ns_max})
    c->store(0);
}

bool autoseq_put(uintptr_t track, int param, int curve, uintptr_t effect, int keep, float value) {
  if (!track || !on.load()) return false;
  note_owner();
  int at = find(track, param);
  if (at >= 0) {
    autoseq_entry& e = autoseq_registry.entries[at];
    write_entry(e, track, param, keep ? e.rest.load(std::memory_order_acquire) : value, curve, effect);
    return true;
  }
  int used = autoseq_registry.used.load(std::memory_order_acquire);
  for (int i = 0; i < used && at < 0; i++)
    if (!autoseq_registry.entries[i].track.load(std::memory_order_acquire)) at = i;
  if (at < 0 && used >= kAutoseqEntries) {
    bkn_log("autoseq: registry full (%d) -- track %p param %#x stays stock\n", kAutoseqEntries,
            reinterpret_cast<void*>(track), unsigned(param));
    return false;
  }
  if (at < 0) at = used;
  write_entry(autoseq_registry.entries[at], track, param, value, curve, effect);
  if (at >= used) autoseq_registry.used.store(at + 1, std::memory_order_release);
  return true;
}

void autoseq_note(uintptr_t track, int param, uintptr_t effect, float value) {
  bool known = track && on.load() && find(track, param) >= 0;
  autoseq_put(track, param, 1, effect, known, value);
  float rest = value;
  autoseq_rest(track, param, &rest);
  bkn_log("autoseq: T %p param %#x rest %.4f fx %p (%s)\n", reinterpret_cast<void*>(track), unsigned(param),
          double(rest), reinterpret_cast<void*>(effect), known ? "known: rest kept" : "new");
}

int autoseq_rest(uintptr_t track, int param, float* out) {
  if (!on.load() || !track) return 0;
  int at = find(track, param);
  if (at < 0) return 0;
  *out = autoseq_registry.entries[at].rest.load(std::memory_order_acquire);
  return 1;
}

int autoseq_tracks(uintptr_t out[kAutoseqTracks]) {
  if (!stock) return 0;
  uintptr_t drums[16];
  int n = stock->drum_tracks ? stock->drum_tracks(drums) : 0;
  n = n < 0 ? 0 : n > 16 ? 16 : n;
  memcpy(out, drums, sizeof(uintptr_t) * size_t(n));
  uintptr_t project = stock->project ? stock->project() : 0;
  uintptr_t begin = project ? peek_ptr(project + L::project_bus_tracks) : 0;
  uintptr_t end = project ? peek_ptr(project + L::project_bus_tracks + 8) : 0;
  for (uintptr_t at = begin; begin && at + 8 <= end && n < kAutoseqTracks; at += 8) {
    uintptr_t track = peek_ptr(at), program = track ? peek_ptr(track + L::track_program) : 0;
    if (program && stock->submix_vtable && peek_ptr(program) == stock->submix_vtable) out[n++] = track;
  }
  return n;
}

int autoseq_volume_curve_here(uintptr_t track) {
  if (!track || !on.load()) return -1;
  int used = autoseq_registry.used.load(std::memory_order_acquire);
  for (int i = 0; i < used; i++) {
    const autoseq_entry& e = autoseq_registry.entries[i];
    if (e.track.load(std::memory_order_acquire) == track && e.param.load(std::memory_order_acquire) == kAutoseqVolume &&
        !e.effect.load(std::memory_order_acquire))
      return e.curve_here.load(std::memory_order_acquire);
  }
  return -1;
}

void autoseq_volume_step(uintptr_t track, float old_value, float new_value) {
  if (!on.load() || !track || same_bits(old_value, new_value)) return;
  int used = autoseq_registry.used.load(std::memory_order_acquire);
  for (int i = 0; i < used; i++) {
    autoseq_entry& e = autoseq_registry.entries[i];
    if (e.track.load(std::memory_order_acquire) != track || e.param.load(std::memory_order_acquire) != kAutoseqVolume ||
        e.effect.load(std::memory_order_acquire) || !same_bits(e.rest.load(std::memory_order_acquire), old_value))
      continue;
    write_entry(e, track, kAutoseqVolume, new_value, e.curve_here.load(std::memory_order_acquire), 0);
    bkn_log("autoseq: volume step: T %p rest %.4f -> %.4f\n", reinterpret_cast<void*>(track), double(old_value),
            double(new_value));
  }
}

const autoseq_parked* autoseq_parked_ring(int* next) {
  if (next) *next = parked_next;
  return parked;
}

void autoseq_debug_counters(autoseq_counters* out) {
  *out = {count.restores.load(),      count.captures.load(),   count.applies.load(),
          count.hand_changes.load(),  count.dtor_calls.load(), count.cleared.load(),
          count.dtor_other_thread.load(), count.parked.load(), count.bound.load(),
          count.restore_ns_total.load(), count.restore_ns_max.load()};
}

bool autoseq_before_restore(uintptr_t context, autoseq_restoring* out) {
  if (!autoseq_registry.used.load(std::memory_order_acquire) || !stock || !plausible(context)) return false;
  out->track = *reinterpret_cast<const uintptr_t*>(context + L::restore_track);
  out->program = plausible(out->track) ? *reinterpret_cast<const uintptr_t*>(out->track + L::track_program) : 0;
  if (!plausible(out->track) || !plausible(out->program)) return false;
  out->volume = volume_of(out->program);
  count.restores.fetch_add(1, std::memory_order_relaxed);
  return true;
}

void autoseq_restored(uintptr_t context, const autoseq_restoring& before) {
  int used = autoseq_registry.used.load(std::memory_order_acquire);
  int64_t start = debug.load() ? autoseq_now_ns() : 0;
  uintptr_t track = before.track;
  uintptr_t begin = *reinterpret_cast<const uintptr_t*>(context + L::restore_values);
  uintptr_t end = *reinterpret_cast<const uintptr_t*>(context + L::restore_values + 8);
  uintptr_t list = plausible(begin) && end >= begin + L::restore_slot_size
                       ? *reinterpret_cast<const uintptr_t*>(begin + L::restore_slot_clip)
                       : 0;
  int32_t params[kAutoseqEntries];
  int here_count = lanes_here(list, params, kAutoseqEntries);
  for (int i = 0; i < used && i < kAutoseqEntries; i++) {
    autoseq_entry& e = autoseq_registry.entries[i];
    snapshot s;
    if (!take(e, track, &s)) continue;
    bool here = has(params, here_count, s.param);
    bool capture = s.param == kAutoseqVolume && !s.curve && !s.effect;
    if (s.curve && !here) {
      stock->apply_param(before.program, kAutoseqProgramTarget, s.param, s.rest);
      count.applies.fetch_add(1, std::memory_order_relaxed);
    }
    // freed or given to another lane since the snapshot: these values are not its
    if (!unchanged(e, s, track)) continue;
    if (capture) {
      e.rest.store(before.volume, std::memory_order_relaxed);
      count.captures.fetch_add(1, std::memory_order_relaxed);
    }
    e.curve_here.store(here ? 1 : 0, std::memory_order_relaxed);
  }
  if (!start) return;
  uint64_t spent = uint64_t(autoseq_now_ns() - start);
  count.restore_ns_total.fetch_add(spent, std::memory_order_relaxed);
  uint64_t most = count.restore_ns_max.load(std::memory_order_relaxed);
  while (spent > most && !count.restore_ns_max.compare_exchange_weak(most, spent, std::memory_order_relaxed)) {
  }
}

void autoseq_track_dying(uintptr_t track) {
  bool owned = owner.load() == self();
  (owned ? count.dtor_calls : count.dtor_other_thread).fetch_add(1, std::memory_order_relaxed);
  int used = autoseq_registry.used.load(std::memory_order_acquire);
  if (!track || !used) return;
  uintptr_t project = owned && stock && stock->project ? stock->project() : 0;
  char name[64] = "";
  if (project) peek_string(track + L::track_name, name, sizeof name);
  uintptr_t program = peek_ptr(track + L::track_program);
  bool freed = false;
  for (int i = 0; i < used && i < kAutoseqEntries; i++) {
    autoseq_entry& e = autoseq_registry.entries[i];
    if (e.track.load(std::memory_order_acquire) != track) continue;
    int param = e.param.load(std::memory_order_acquire);
    float rest = e.rest.load(std::memory_order_acquire), now;
    if (param == kAutoseqVolume && !e.curve_here.load(std::memory_order_acquire) &&
        !e.effect.load(std::memory_order_acquire) && volume_safe(program, &now))
      rest = now;
    if (project && name[0]) park(project, param, rest, name);
    if (!free_entry(e, track)) continue;
    count.cleared.fetch_add(1, std::memory_order_relaxed);
    freed = true;
  }
  if (freed && owned) shrink_used();
}

void autoseq_effect_param(uintptr_t effect, int index, float value) {
  if (!effect || index != kAutoseqFilterFreq) return;
  int used = autoseq_registry.used.load(std::memory_order_acquire);
  for (int i = 0; i < used && i < kAutoseqEntries; i++) {
    autoseq_entry& e = autoseq_registry.entries[i];
    if (e.effect.load(std::memory_order_acquire) != effect || !e.track.load(std::memory_order_acquire) ||
        e.curve_here.load(std::memory_order_acquire))
      continue;
    e.rest.store(value, std::memory_order_release);
    count.hand_changes.fetch_add(1, std::memory_order_relaxed);
  }
}

int64_t autoseq_now_ns() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}
uint32_t autoseq_bits(float v) {
  uint32_t b;
  memcpy(&b, &v, sizeof b);
  return b;
}
void autoseq_cut_name(char (&out)[kAutoseqParkedName], const char* name) { utf8_copy(out, sizeof out, name); }
bool autoseq_parked_is(const autoseq_parked& p, const char* name) {
  char cut[kAutoseqParkedName];
  autoseq_cut_name(cut, name);
  return !strcmp(p.name, cut);
}
bool autoseq_track_registered(uintptr_t track) {
  int used = autoseq_registry.used.load(std::memory_order_acquire);
  for (int i = 0; i < used; i++)
    if (autoseq_registry.entries[i].track.load(std::memory_order_acquire) == track) return true;
  return false;
}

int autoseq_used() { return autoseq_registry.used.load(std::memory_order_acquire); }
autoseq_entry& autoseq_at(int i) { return autoseq_registry.entries[i]; }
void autoseq_rewrite(autoseq_entry& e, uintptr_t track, int param, float rest, int curve, uintptr_t effect) {
  write_entry(e, track, param, rest, curve, effect);
}
bool autoseq_free(autoseq_entry& e, uintptr_t track) {
  if (!free_entry(e, track)) return false;
  count.cleared.fetch_add(1, std::memory_order_relaxed);
  return true;
}
void autoseq_shrink() { shrink_used(); }
autoseq_parked* autoseq_parked_mut() { return parked; }
int autoseq_parked_in_use() {
  int n = 0;
  for (const autoseq_parked& p : parked) n += p.project != 0;
  return n;
}
void autoseq_parked_clear() {
  memset(parked, 0, sizeof parked);
  parked_next = 0;
}
void autoseq_count_bound() { count.bound.fetch_add(1, std::memory_order_relaxed); }
void autoseq_own() { note_owner(); }
int autoseq_debug() { return debug.load(); }
const autoseq_stock* autoseq_stock_now() { return stock; }
bool autoseq_program_volume(uintptr_t program, float* out) { return volume_safe(program, out); }
