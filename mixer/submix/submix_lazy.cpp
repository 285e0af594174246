// Lazy buses: the stock sees only the first n_live of the eight bus programs (the bus list's end
// is moved), a project gets bus tracks up to the highest submix it uses, and a hidden bus shows
// the moment something routes to it, edits it or picks it, or the safety net finds it in use.
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/bklog.h"
#include "core/builds/layout.h"
#include "core/fields.h"
#include "core/teardown.h"
#include "mixer/submix/submix.h"

namespace L = stock_layout;

namespace {

constexpr int kOutType = 2;  // a route to an output group; index 0 the master
// Volume and pan within this distance of the captured default still count as untouched in
// submix_in_use.
constexpr float kDefaultSlack = 0.0001f;
constexpr uint32_t kBusTrackColour = 0xFF6D17;
// Caps on the scans, so that a bad vector or a long project can't run them on; kTracksMax is the
// highest track index, not a count.
constexpr int kSequencesRead = 128, kPadsRead = 128, kDrumTracks = 16, kTracksMax = 15;
constexpr int kPadMax = 127, kWholeTrack = 255, kOutTypeMax = 2;
// Bus 0 is never hidden, so activation and the defaults start at bus 1.
constexpr int kFirstHidden = 1, kLastBus = kSubmixBuses - 1;

// State shared by the stock UI thread, the load thread, the safety net's thread and whichever
// threads set routes; hence the atomics.
struct lazy_state {
  std::atomic<int> lazy{0};
  std::atomic<long> owner{0};       // the thread of the last top-up (the stock UI thread)
  // Bit b is set from the posting of bus b's activation until the posted work starts, so repeated
  // requests post it once.
  std::atomic<uint32_t> pending{0};  // activations posted and not yet run
  // the buses' defaults (1..7)
  // written by a mixer reset on the load thread while the safety net reads them
  std::atomic<float> volume[kSubmixBuses] = {}, pan[kSubmixBuses] = {};
  // Just the low bit of each stock byte, stored when the buses are made and compared the same way
  // in submix_in_use.
  uint8_t mute[kSubmixBuses] = {}, solo[kSubmixBuses] = {}, inserts[kSubmixBuses] = {};
  // Stored with release after the floats and read with acquire before them, so a reader that sees
  // 1 also sees the captured values.
  std::atomic<int> captured{0};  // volume and pan
};
// Hands out a reference to the pointer itself, so that submix_lazy_reset can put a new state in
// its place.
lazy_state*& lazy_ptr() {
  static lazy_state* z = new lazy_state();
  return z;
}
lazy_state& Z() { return *lazy_ptr(); }
const submix_stock* S() { return submix_stocks(); }

struct route {
  int32_t type, index;
};

uint8_t peek_u8(uintptr_t a) {
  uint8_t v = 0;
  return peek_bytes(&v, a, 1) == 0 ? v : 0;
}
float peek_f32(uintptr_t a) {
  float v = 0;
  return peek_bytes(&v, a, sizeof v) == 0 ? v : 0;
}
route route_at(uintptr_t cell) {
  return {int32_t(peek_u32(cell + L::route_type, 0)), int32_t(peek_u32(cell + L::route_index, 0))};
}
uintptr_t route_cell(uintptr_t program) { return program + L::program_strip + L::strip_route; }
// The bus that a route needs shown, or 0 when it needs none: {1,3} gives 3 (Submix 4), while {1,0}
// (Submix 1) and {2,3} both give 0.
int routed_bus(route r) { return r.type == kSubmixRouteType && r.index >= 1 && r.index <= kLastBus ? r.index : 0; }

// Indexes the list's storage from its begin pointer and ignores the moved end, which is how hidden
// buses stay reachable here. 0 when there is no list or b is out of range.
uintptr_t bus_program(long b) {
  uintptr_t list = submix_list();
  return list && b >= 0 && b < kSubmixBuses ? peek_ptr(peek_ptr(list) + 8 * uintptr_t(b)) : 0;
}
// No bounds check on i: callers compare it with submix_bus_tracks first.
uintptr_t bus_track(uintptr_t project, long i) {
  return project ? peek_ptr(peek_ptr(project + L::project_bus_tracks) + 8 * uintptr_t(i)) : 0;
}
// The main mixer's bus list when mixer is that mixer, else 0, so the mixer hooks leave other
// mixers to the stock.
uintptr_t main_list_of(void* mixer) {
  uintptr_t list = submix_list();
  return mixer && list && uintptr_t(mixer) + L::mixer_buses == list ? list : 0;
}

// Reports nothing back; callers that loop over it read the track count again to learn whether a
// track was really added.
void add_bus_track(uintptr_t project, long i) {
  if (S()->add_bus_track) S()->add_bus_track(project, bus_program(i), 0);
}

// Runs on the stock UI thread. The pending bit is cleared before the activation, so a request that
// arrives meanwhile can be posted again instead of being swallowed.
void activate_posted(void* captured) {
  uint64_t b;
  memcpy(&b, captured, sizeof b);
  Z().pending.fetch_and(~(1u << b));
  submix_activate_now(int(b), "posted");
}

// The loaded routes to submixes, for the log (lazy buses off).
void log_loaded_routes() {
  uintptr_t tracks[kDrumTracks];
  int n = S()->drum_tracks ? S()->drum_tracks(tracks) : 0;
  for (int t = 0; t < n; t++) {
    uintptr_t program = peek_ptr(tracks[t] + L::track_program);
    if (!program) continue;
    route r = route_at(route_cell(program));
    if (r.type == kSubmixRouteType)
      bkn_log("submix: loaded track %d route (1,%d) audio (%d,%d)\n", t, r.index, r.type, r.index);
    uintptr_t begin = peek_ptr(program + L::program_pads_begin), end = peek_ptr(program + L::program_pads_end);
    // Stops at the vector's end or after kPadsRead pads, whichever comes first; an empty vector
    // (begin 0) gives no round at all.
    for (long p = 0; begin && begin + 8 * uintptr_t(p) < end && p < kPadsRead; p++) {
      uintptr_t pad = peek_ptr(begin + 8 * uintptr_t(p));
      route o = pad ? route_at(pad + L::instr_out) : route{0, 0};
      if (o.type == kSubmixRouteType)
        bkn_log("submix: loaded track %d pad %ld route (1,%d) audio (%d,%d)\n", t, p, o.index, o.type, o.index);
    }
  }
}

}  // namespace

// Frees the state without any guard, so no other thread may be using it.
void submix_lazy_reset() {
  delete lazy_ptr();
  lazy_ptr() = new lazy_state();
}

// Counts from the vector's two pointers: an end 24 bytes past begin means 3 visible buses. Without
// a list it answers 8, so loops over the hidden buses, which run from here to 8, do nothing.
long submix_n_live() {
  uintptr_t list = submix_list();
  if (!list) return kSubmixBuses;
  uintptr_t begin = __atomic_load_n(reinterpret_cast<uintptr_t*>(list), __ATOMIC_ACQUIRE);
  uintptr_t end = __atomic_load_n(reinterpret_cast<uintptr_t*>(list + 8), __ATOMIC_ACQUIRE);
  return end >= begin ? long((end - begin) / 8) : 0;
}

// Moves the end pointer only; the programs past it stay in the storage, ready to be shown again.
// Lengths outside 1..8 are refused, so bus 0 can't be cut off.
void submix_set_n_live(long n) {
  uintptr_t list = submix_list();
  if (!list || n < 1 || n > kSubmixBuses) return;
  uintptr_t begin = __atomic_load_n(reinterpret_cast<uintptr_t*>(list), __ATOMIC_ACQUIRE);
  __atomic_store_n(reinterpret_cast<uintptr_t*>(list + 8), begin + 8 * uintptr_t(n), __ATOMIC_RELEASE);
}

int submix_live(int b) {
  if (!Z().lazy.load() || !submix_list()) return 1;
  return b >= 0 && b < submix_n_live();
}

// Called for two moments because the fields get their defaults at different times. A missing
// program is skipped and keeps the values stored earlier.
void submix_capture_defaults(const uintptr_t* buses, int volume_pan) {
  lazy_state& z = Z();
  for (int k = kFirstHidden; buses && k < kSubmixBuses; k++) {
    uintptr_t program = buses[k];
    if (!program) continue;
    if (volume_pan) {
      z.volume[k].store(peek_f32(program + L::program_owner + L::owner_volume), std::memory_order_relaxed);
      z.pan[k].store(peek_f32(program + S()->program_bus + L::bus_pan), std::memory_order_relaxed);
    } else {
      z.mute[k] = peek_u8(program + L::program_mute) & 1;
      z.solo[k] = peek_u8(program + S()->program_bus + L::bus_solo) & 1;
      z.inserts[k] = peek_u8(program + S()->program_inserts + L::chain_on) & 1;
    }
  }
  if (volume_pan) z.captured.store(1, std::memory_order_release);
}

// Rebuilds the mask from nothing, so buses whose last route has gone drop out of it. Route (1,3)
// on a track, a pad or a bus sets bit 3, 0x08; Submix 1 is never noted.
uint32_t submix_route_scan() {
  uint32_t mask = 0;
  auto note = [&mask](uintptr_t cell) {
    if (int b = routed_bus(route_at(cell))) mask |= 1u << b;
  };
  uintptr_t tracks[kDrumTracks];
  int n = S()->drum_tracks ? S()->drum_tracks(tracks) : 0;
  for (int t = 0; t < n; t++) {
    uintptr_t program = peek_ptr(tracks[t] + L::track_program);
    if (!program) continue;
    note(route_cell(program));
    uintptr_t begin = peek_ptr(program + L::program_pads_begin), end = peek_ptr(program + L::program_pads_end);
    for (long p = 0; begin && begin + 8 * uintptr_t(p) < end && p < kPadsRead; p++)
      if (uintptr_t pad = peek_ptr(begin + 8 * uintptr_t(p))) note(pad + L::instr_out);
  }
  // Covers hidden buses too, since bus_program reads past the visible end: a bus that feeds
  // another one marks its target as used.
  for (int b = 0; b < kSubmixBuses; b++)
    if (uintptr_t program = bus_program(b)) note(route_cell(program));
  uint32_t old = submix_used_swap(mask);
  if (submix_verbose() && old != mask)
    bkn_log("submix: routed 0x%02x -> 0x%02x (%d drum tracks) tid=%ld\n", old, mask, n, submix_tid());
  return mask;
}

// Returns the first reason that holds, so the letter logged may not be the only one. The checks
// before the strict test are the ones the safety net repeats every second; top-up also asks for
// the rest. A bus out of range or without a program counts as free.
char submix_in_use(int b, uintptr_t project, uint32_t used, int strict) {
  if (b < kFirstHidden || b > kLastBus) return 0;
  uintptr_t program = bus_program(b);
  if (!program) return 0;
  const lazy_state& z = Z();
  const submix_stock* s = S();
  if (used >> b & 1) return 'r';
  route own = route_at(route_cell(program));
  // A bus at its default goes to (2,0), the master; any other route of its own counts as use.
  if (own.type != kOutType || own.index != 0) return 'o';
  // Until a mixer reset has stored defaults there is nothing to compare with, so volume and pan
  // are passed over. With a default of 0.7, a volume of 0.70005 is still free while 0.701 gives
  // 'v'.
  if (z.captured.load(std::memory_order_acquire)) {
    float volume = z.volume[b].load(std::memory_order_relaxed), pan = z.pan[b].load(std::memory_order_relaxed);
    if (std::fabs(peek_f32(program + L::program_owner + L::owner_volume) - volume) > kDefaultSlack) return 'v';
    if (std::fabs(peek_f32(program + s->program_bus + L::bus_pan) - pan) > kDefaultSlack) return 'p';
  }
  if ((peek_u8(program + L::program_mute) & 1) != z.mute[b]) return 'm';
  if ((peek_u8(program + s->program_bus + L::bus_solo) & 1) != z.solo[b]) return 's';
  if ((peek_u8(program + s->program_inserts + L::chain_on) & 1) != z.inserts[b]) return 'e';
  // group_of takes submix numbers 1..8, not bus indexes, hence b + 1.
  if (s->group_of && s->group_of(b + 1)) return 'g';
  if (!strict) return 0;
  if (s->any_insert && s->any_insert(program + s->program_inserts)) return 'i';
  char name[32], want[16];
  peek_string(program + L::program_name, name, sizeof name);
  // Bus 3 is expected to be called "Submix 4"; any other name counts as a user's edit.
  snprintf(want, sizeof want, "Submix %d", b + 1);
  if (strcmp(name, want)) return 'n';
  // Track b belongs to bus b by position. With project 0 the count is -1, so there is no track and
  // the answer is free; the same goes for a track that holds another program.
  uintptr_t track = submix_bus_tracks(project) > b ? bus_track(project, b) : 0;
  if (!track || peek_ptr(track + L::track_program) != program) return 0;
  if (s->track_colour && s->track_colour(track) != kBusTrackColour) return 'c';
  if (peek_u8(track + L::track_mute) & 1) return 't';
  // Events recorded on the bus track in any of the first kSequencesRead sequences keep the bus, as
  // trimming would delete its track.
  for (int i = 0; s->sequence_at && s->event_list && i < kSequencesRead; i++) {
    uintptr_t q = s->sequence_at(project, i);
    uintptr_t list = q ? s->event_list(q, track, 0) : 0;
    if (list && peek_ptr(list + L::clip_evcount)) return 'a';
  }
  return 0;
}

// Finds the highest bus in use, adds bus tracks up to it, removes the surplus ones from the top
// down, and then moves the list's end to match. Without lazy buses it only fills the tracks up to
// eight.
void submix_topup(uintptr_t project) {
  lazy_state& z = Z();
  long me = submix_tid();
  // Recorded before anything else: submix_late_activate compares its thread with this one to
  // choose between acting at once and posting.
  z.owner.store(me);
  uintptr_t list = submix_list();
  long before = submix_bus_tracks(project);
  if (!z.lazy.load() || !list) {
    if (submix_armed() && list && submix_n_live() == kSubmixBuses && before >= 0 && before < kSubmixBuses) {
      // Each round needs the count to equal i, so the loop stops as soon as the stock doesn't add
      // a track.
      for (long i = before; i < kSubmixBuses && submix_bus_tracks(project) == i; i++) add_bus_track(project, i);
      bkn_log("submix: topup bus tracks %ld -> %ld tid=%ld\n", before, long(submix_bus_tracks(project)), me);
    }
    if (submix_verbose()) log_loaded_routes();
    return;
  }
  if (before < 0) return;
  uint32_t used = submix_route_scan();
  char text[kSubmixBuses + 1] = "*";
  long end = 1;
  for (int b = kFirstHidden; b < kSubmixBuses; b++) {
    char c = submix_in_use(b, project, used, 1);
    text[b] = c ? c : '-';
    // The visible buses are a prefix of the list, so the highest used bus decides. With a route to
    // bus 2 and a changed volume on bus 5 the text is "*-r--v--" and end is 6: buses 1, 3 and 4
    // stay visible although free.
    if (c) end = b + 1;
  }
  text[kSubmixBuses] = 0;
  long live_before = submix_n_live();
  for (long i = submix_bus_tracks(project); i < end && submix_bus_tracks(project) == i; i++) add_bus_track(project, i);
  // Here u is a count, so the last track is u - 1 and belongs to Submix u. Going from the top
  // keeps the remaining tracks lined up with their buses.
  for (long u = submix_bus_tracks(project); u > end; u = submix_bus_tracks(project)) {
    uintptr_t t = bus_track(project, u - 1);
    if (!t || peek_ptr(t + L::track_program) != bus_program(u - 1) || !S()->remove_bus_track || !S()->delete_track) {
      bkn_log("submix: load trim: track %ld is not Submix %ld's -- trim stops\n", u - 1, u);
      // The track stays, so its bus must stay visible too: end goes back up to the current track
      // count.
      end = u;
      break;
    }
    // Taken out of the project before it is deleted; if the count hasn't dropped, the track is
    // still in the list and deleting it would leave a dangling pointer there.
    S()->remove_bus_track(project, t);
    if (submix_bus_tracks(project) == u) {  // the stock kept it: still its track, its bus stays live
      end = u;
      break;
    }
    S()->delete_track(t);
  }
  // Set after the trim, because a track that couldn't be removed may have raised end.
  submix_set_n_live(end);
  long after = submix_bus_tracks(project);
  bkn_log("submix: topup bus tracks %ld -> %ld tid=%ld\n", before, after, me);
  bkn_log("submix: load trim n_live %ld -> %ld, bus tracks %ld -> %ld, used %s tid=%ld\n", live_before, end, before, after,
          text, me);
}

// The entry for every hidden-bus trigger, from any thread. Does nothing for a bus already visible;
// otherwise it activates directly on the thread of the last top-up and posts from all others,
// because bus tracks are made on the stock UI thread.
void submix_late_activate(int b, const char* reason) {
  lazy_state& z = Z();
  if (b < kFirstHidden || b > kLastBus || !z.lazy.load() || !submix_list() || b < submix_n_live()) return;
  long me = submix_tid();
  if (me == z.owner.load()) {
    submix_activate_now(b, reason);
    return;
  }
  uint32_t bit = 1u << b;
  // fetch_or returns the old mask: when the bit was already there, another caller has posted this
  // bus and its post will do the work.
  if (z.pending.fetch_or(bit) & bit) return;
  if (!S()->post) {
    // Nothing was posted, so the bit is taken back; left set, it would block every later request
    // for this bus.
    z.pending.fetch_and(~bit);
    return;
  }
  bkn_log("submix: late activate Submix %ld (%s, tid=%ld) -- posted\n", long(b + 1), reason, me);
  ui_post(S()->post, activate_posted, uint64_t(b));
}

// Shows every bus from the visible end up to b, since the list can't have gaps: with three visible
// and b = 5 it shows buses 3, 4 and 5, and n_live becomes 6. The tests are repeated here because
// posted work can run after teardown has begun.
void submix_activate_now(int b, const char* reason) {
  if (!Z().lazy.load() || (teardown_stopping && teardown_stopping()) || b > kLastBus) return;
  long from = submix_n_live();
  // Another activation may have shown the bus between the post and now.
  if (b < from) return;
  uintptr_t project = S()->project ? S()->project() : 0;
  long before = submix_bus_tracks(project);
  for (long i = from; i <= b; i++) {
    // The end moves first, so the bus is already in the stock's list when its track is made.
    submix_set_n_live(i + 1);
    long tracks = submix_bus_tracks(project);
    // A track is made only when it would land at index i, which keeps track i paired with bus i.
    // Otherwise the bus is shown without a new track.
    if (project && tracks == i) add_bus_track(project, i);
    else bkn_log("submix: activate: %ld bus tracks for Submix %ld -- no track made\n", tracks, i + 1);
  }
  bkn_log("submix: activate Submix %ld (%s): n_live %ld -> %ld, bus tracks %ld -> %ld tid=%ld\n", long(b + 1), reason, from,
          submix_n_live(), before, long(submix_bus_tracks(project)), submix_tid());
}

void submix_touch(uintptr_t program) {
  if (!Z().lazy.load() || !submix_list() || !program) return;
  // Only hidden buses are searched, so an edit of a visible bus or of any other program falls
  // through without effect.
  for (long i = submix_n_live(); i < kSubmixBuses; i++)
    if (bus_program(i) == program) {
      submix_late_activate(int(i), "edit");
      return;
    }
}

void submix_activate(int b) { submix_late_activate(b, "pick"); }

// Watches for two things before passing the call on: a route that leads to a hidden submix, and a
// change to a hidden bus's own route. A null value counts as no submix and still reaches the
// stock.
void submix_setroute_hook(void* cell, const void* value) {
  int b = value ? routed_bus({field_get<int32_t>(value, L::route_type), field_get<int32_t>(value, L::route_index)}) : 0;
  if (Z().lazy.load() && submix_list()) {
    if (b) submix_late_activate(b, "route");
    // n_live is read again each round because an activation on the UI thread moves it; it also
    // reads 8 once the list is gone, which ends the loop.
    for (long i = submix_n_live(); i < kSubmixBuses && submix_n_live() < kSubmixBuses; i++)
      if (uintptr_t program = bus_program(i); program && route_cell(program) == uintptr_t(cell))
        submix_late_activate(int(i), "bus route");
  }
  // Marks the bus as routed right away, and before the route is stored, instead of leaving it to
  // the next scan.
  if (b) submix_used_add(b);
  S()->set_route(cell, value);
}

// Shows all eight buses before the stock's reset so that it reaches the hidden ones too; the
// volume and pan it leaves are then captured as their defaults.
void submix_mreset_hook(void* mixer) {
  uintptr_t list = Z().lazy.load() ? main_list_of(mixer) : 0;
  if (list && submix_n_live() < kSubmixBuses) {
    bkn_log("submix: mixer reset: n_live %ld -> %d tid=%ld\n", submix_n_live(), kSubmixBuses, submix_tid());
    submix_set_n_live(kSubmixBuses);  // the load's top-up trims again
  }
  S()->mixer_reset(mixer);
  if (list) submix_capture_defaults(reinterpret_cast<const uintptr_t*>(peek_ptr(list)), 1);
}

// The stock call sees just the visible buses, so the new rate is written straight into the hidden
// programs; otherwise a bus shown later would still hold the old one.
void submix_rate_hook(void* mixer, float rate) {
  S()->mixer_rate(mixer, rate);
  if (!Z().lazy.load() || !main_list_of(mixer)) return;
  long live = submix_n_live();
  if (live >= kSubmixBuses) return;
  for (long i = live; i < kSubmixBuses; i++)
    if (uintptr_t program = bus_program(i)) field_put<float>(reinterpret_cast<void*>(program), S()->program_bus + L::bus_rate, rate);
  bkn_log("submix: rate %.0f also to %ld hidden buses tid=%ld\n", double(rate), kSubmixBuses - live, submix_tid());
}

// Cuts the list to bus 0 for the length of one mixer pass, then puts the end back. Mixers other
// than the main one pass straight through.
int submix_hide_hook(void* mixer, float* left, float* right, int frames) {
  uintptr_t list = main_list_of(mixer);
  if (!list) return S()->mixer_pass(mixer, left, right, frames);
  auto* end = reinterpret_cast<uintptr_t*>(list + 8);
  uintptr_t begin = __atomic_load_n(reinterpret_cast<uintptr_t*>(list), __ATOMIC_ACQUIRE);
  uintptr_t was = __atomic_exchange_n(end, begin + 8, __ATOMIC_ACQ_REL);
  int r = S()->mixer_pass(mixer, left, right, frames);
  uintptr_t one = begin + 8;  // an activation during the pass keeps its own end
  // Restores the old end only if it is still begin + 8. Any other value was written by an
  // activation during the pass, and overwriting it would hide that bus again.
  __atomic_compare_exchange_n(end, &one, was, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
  return r;
}

// Catches uses that no hook saw. It waits until a project is loaded, refreshes the routed mask for
// everyone, and checks the hidden buses without a project, leaving out the strict checks.
void submix_safety_net() {
  if (!S()->app || !S()->app()) return;
  uint32_t used = submix_route_scan();
  // The conditions are read again each round, as the UI thread may show buses or the list may go
  // away meanwhile.
  for (long i = submix_n_live(); i < kSubmixBuses && Z().lazy.load() && submix_list(); i++)
    if (char c = submix_in_use(int(i), 0, used, 0)) {
      char reason[16];
      snprintf(reason, sizeof reason, "safety net %c", c);
      submix_late_activate(int(i), reason);
    }
}

// Lazy buses need the lazy wraps, the route setter's wrap and the safety net together; without one
// of them they stay off. Sleep needs only the net: if the route wrap alone failed, sleep stays on
// and lazy is off.
void submix_start_lazy(const submix_start& s) {
  lazy_state& z = Z();
  int sleep = s.sleep, lazy = 0;
  // Neither feature is wanted or possible, so both stay 0 and the net's absence doesn't matter.
  if (!s.lazy_wraps && !sleep) {
  } else if (!s.net_started) {
    sleep = 0;
  } else {
    lazy = s.lazy_wraps && s.route_wrap;
  }
  // Both switches are set before the module is armed.
  z.lazy.store(lazy);
  submix_sleep_on(sleep);
  submix_arm(1);
  bkn_log("submix: step A + C + 4c armed, K=%d table=%d sleep=%s lazy=%s\n", kSubmixBuses, kSubmixTableSize,
          sleep ? "on (hold 20 s)" : "off", lazy ? "on" : "off");
}

// ---- command words

namespace {
// Bit 24 lies just above the 8 bits of k, so it can't collide with a packed value.
constexpr uint64_t kOutFlag = 1u << 24;
// Eight bits each: track 2, pad 5, k 3 becomes 0x030502. The callers' range checks keep the fields
// from running into each other.
uint64_t pack(int track, int pad, int k) { return uint64_t(track) | uint64_t(pad) << 8 | uint64_t(k) << 16; }

}  // namespace

// Unpacks the word and rewrites one route cell. k is a submix bus, or an Out type when kOutFlag is
// set. Everything is looked up afresh here, because tracks and pads may have changed since the
// command was posted.
void submix_debug_apply(void* captured) {
  uint64_t w;
  memcpy(&w, captured, sizeof w);
  int track = int(w & 0xff), pad = int(w >> 8 & 0xff), k = int(w >> 16 & 0xff);
  bool out = w & kOutFlag;
  uintptr_t tracks[kDrumTracks];
  int n = S()->drum_tracks ? S()->drum_tracks(tracks) : 0;
  uintptr_t program = track < n ? peek_ptr(tracks[track] + L::track_program) : 0;
  if (!program || !S()->drum_program || !S()->drum_program(program)) {
    bkn_log("submix: subroute: track %d is not a drum track (%d drum tracks)\n", track, n);
    return;
  }
  unsigned char record[L::route_size];
  long me = submix_tid();
  if (pad == kWholeTrack) {
    uintptr_t cell = route_cell(program);
    route was = route_at(cell);
    // Copies the whole record first, so that the fields not changed below keep their values; if it
    // can't be read, nothing is written.
    if (peek_bytes(record, cell, sizeof record)) return;
    field_put<int32_t>(record, L::route_type, kSubmixRouteType);
    field_put<int32_t>(record, L::route_index, k);
    // Goes through the hook, so a hidden target bus is activated and marked as routed just as for
    // a route set by the stock.
    submix_setroute_hook(reinterpret_cast<void*>(cell), record);
    route now = route_at(cell);
    bkn_log("submix: subtrack: track %d (%d,%d) -> (1,%d), now value (%d,%d) audio (%d,%d) tid=%ld\n", track, was.type,
            was.index, k, now.type, now.index, now.type, now.index, me);
    return;
  }
  uintptr_t begin = peek_ptr(program + L::program_pads_begin), end = peek_ptr(program + L::program_pads_end);
  // A pad index at or past the vector's end gives 0, the same as an empty slot, and ends in the
  // log line below.
  uintptr_t instr = begin && begin + 8 * uintptr_t(pad) < end ? peek_ptr(begin + 8 * uintptr_t(pad)) : 0;
  if (!instr) {
    bkn_log("submix: subroute: no pad %d on track %d\n", pad, track);
    return;
  }
  uintptr_t cell = instr + L::instr_out;
  route was = route_at(cell);
  if (peek_bytes(record, cell, sizeof record)) return;
  // An Out type is written with index 0, whatever route the pad had before.
  if (out) {
    field_put<int32_t>(record, L::route_type, k);
    field_put<int32_t>(record, L::route_index, 0);
    submix_setroute_hook(reinterpret_cast<void*>(cell), record);
    route now = route_at(cell);
    bkn_log("submix: padout: track %d pad %d (%d,%d) -> (%d,0), now (%d,%d)\n", track, pad, was.type, was.index, k, now.type,
            now.index);
    return;
  }
  // A pad's submix command changes the index alone, so the type must already be a submix.
  if (was.type != kSubmixRouteType) {
    bkn_log("submix: subroute: pad %d route type %d idx %d is not a submix -- route it to Submix 1 first\n", pad, was.type,
            was.index);
    return;
  }
  field_put<int32_t>(record, L::route_index, k);
  submix_setroute_hook(reinterpret_cast<void*>(cell), record);
  route now = route_at(cell);
  bkn_log("submix: subroute: track %d pad %d (1,%d) -> (1,%d), now (%d,%d) audio (%d,%d), F_p=0x%lx tid=%ld\n", track, pad,
          was.index, k, now.type, now.index, now.type, now.index, (unsigned long)submix_block_of_program(program), me);
}

namespace {
}  // namespace

void submix_debug_route(int track, int pad, int k) {
  if (track < 0 || track > kTracksMax || pad < 0 || (pad > kPadMax && pad != kWholeTrack) || k < 0 || k > kLastBus || !S() ||
      !S()->post || !submix_armed()) {
    bkn_log("submix: subroute: bad args (track 0-15, pad 0-127 or 255, k 0-%d) or not armed\n", kLastBus);
    return;
  }
  ui_post(S()->post, submix_debug_apply, pack(track, pad, k));
}

// Pad 255 is refused here: submix_debug_apply tests for the whole track before it looks at
// kOutFlag, and would take the type for a submix bus.
void submix_debug_out(int track, int pad, int type) {
  if (type < 0 || type > kOutTypeMax || pad < 0 || pad > kPadMax || track < 0 || track > kTracksMax || !S() || !S()->post ||
      !submix_armed()) {
    bkn_log("submix: padout: bad args (track 0-15, pad 0-127, type 0-2) or not armed\n");
    return;
  }
  ui_post(S()->post, submix_debug_apply, pack(track, pad, type) | kOutFlag);
}

void submix_mem_kb(long* heap, long* rss) {
  // The sum of the main heap and the separately mapped blocks, in units of 1024 bytes.
  struct mallinfo2 m = mallinfo2();
  *heap = long((m.arena + m.hblkhd) / 1024);
  *rss = 0;
  int fd = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
  // On failure *rss stays at the 0 stored above, while *heap is already valid.
  if (fd < 0) return;
  char text[64] = "";
  // Reads one byte less than the buffer, whose zero fill then ends the string for sscanf.
  ssize_t n = read(fd, text, sizeof text - 1);
  close(fd);
  long size = 0, pages = 0;
  // The second number in statm is the resident page count; with 4096-byte pages, 1000 pages give
  // 4000.
  if (n > 0 && sscanf(text, "%ld %ld", &size, &pages) == 2) *rss = pages * (sysconf(_SC_PAGESIZE) / 1024);
}
