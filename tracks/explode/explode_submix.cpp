// The free submix, Dup To Submix and Automate To Submix, and their Out routes put back when the
// stock undoes or redoes their step (the stock history does not record a route). UI thread.
#include <cstdio>
#include <cstring>

#include "core/bklog.h"
#include "core/builds/layout.h"
#include "core/padroute.h"
#include "core/peek.h"
#include "mixer/knobfx/knobfx.h"
#include "mixer/padmix/padmix.h"
#include "tracks/explode/explode.h"
#include "tracks/newtrack/newtrack.h"

namespace {

namespace L = stock_layout;
constexpr int kTarget = 257, kSlotEnable = 326;

// The tables are fetched through a call at each use and can be null, so code that runs without an
// earlier check has to test the result first.
const explode_stock* S() { return explode_stock_table(); }
const newtrack_stock* N() { return newtrack_stock_table(); }
void popup(const char* title, const char* text) {
  if (N() && N()->popup) N()->popup(title, text);
}
bool question() { return N() && N()->question && N()->question(); }

// A record with group 0 is an empty slot. `pending` holds routes that explode_route_sub has
// already set but that belong to no command group yet.
explode_dup_record dup_ring[kExplodeRing];
explode_auto_record auto_ring[kExplodeRing], pending;
int dup_rotation, auto_rotation;

uintptr_t program_of(uintptr_t track) { return track ? peek_ptr(track + L::track_program) : 0; }
// A program counts as a drum program when its first word, the vtable pointer, equals the stock
// drum program's. Without the newtrack table nothing qualifies.
bool drum_program(uintptr_t program) { return program && N() && peek_ptr(program) == N()->drum_program_vtable; }
uintptr_t out_cell(uintptr_t program) { return program + L::program_strip + L::strip_route; }

// The track's drum program while it is still a drum track, else 0.
uintptr_t live_program(uintptr_t track) {
  // Remembered track pointers can outlive their track, so the pointer is first looked up in the
  // current list and only read once it is found there.
  uintptr_t tracks[kExplodeMax];
  int n = padroute_drum_tracks(tracks);
  for (int i = 0; track && i < n; i++)
    if (tracks[i] == track) return drum_program(program_of(track)) ? program_of(track) : 0;
  return 0;
}

explode_route route_of(uintptr_t program) {
  explode_route r{};
  peek_bytes(r.bytes, out_cell(program), sizeof r.bytes);
  return r;
}

void set_route(uintptr_t program, const explode_route& r) { S()->set_output_route(out_cell(program), uintptr_t(r.bytes)); }

explode_route submix_route(int submix) {
  explode_route r{};
  knobfx_route(uintptr_t(r.bytes), 1, submix);
  return r;
}

int32_t field(const explode_route& r, size_t at) {
  int32_t v;
  memcpy(&v, r.bytes + at, sizeof v);
  return v;
}

// The fallbacks, type 0 and index -1, match no submix, so a cell that cannot be read counts as not
// routed.
bool routed_to(uintptr_t cell, int submix) {
  return peek_u32(cell + L::route_type, 0) == 1 && int(peek_u32(cell + L::route_index, uint32_t(-1))) == submix;
}

// A drum program or one of its pads sends to the submix.
bool sends_to(uintptr_t program, int submix) {
  if (routed_to(out_cell(program), submix)) return true;
  uintptr_t begin = peek_ptr(program + L::program_pads_begin), end = peek_ptr(program + L::program_pads_end);
  // The walk covers at most 128 pad pointers of 8 bytes each, whatever the end pointer says.
  for (uintptr_t p = begin; begin && p < end && p < begin + 8 * 128; p += 8) {
    uintptr_t instrument = peek_ptr(p);
    if (instrument && routed_to(instrument + L::instr_out, submix)) return true;
  }
  return false;
}

void refuse_dup(unsigned fx, int d, uintptr_t cf, int drums, const char* text) {
  bkn_log("explode: Dup To Submix refused (fx 0x%x sub %d cf %p tracks %d)\n", fx, d, reinterpret_cast<void*>(cf),
          drums);
  popup("Dup. Track", text);
}

}  // namespace

// Returns the lowest zero-based submix that has an empty FX chain and that no drum track or pad
// sends to, or -1. With an effect on submix 0 and a pad routed to submix 1, the answer is 2 if
// that one is unused. Submixes without a program are passed over.
int explode_free_submix() {
  if (!S()) return -1;
  uintptr_t tracks[kExplodeMax];
  int n = padroute_drum_tracks(tracks), count = knobfx_submix_count();
  for (int i = 0; i < count; i++) {
    uintptr_t program = knobfx_submix(i);
    if (!program) continue;
    bool busy = explode_fx_mask_of_chain(padmix_program_chain(program)) != 0;
    for (int t = 0; t < n && !busy; t++) busy = drum_program(program_of(tracks[t])) && sends_to(program_of(tracks[t]), i);
    if (!busy) return i;
  }
  return -1;
}

// Every refusal happens before the command group opens, so a refused call changes nothing. After
// that the order matters: duplicate the track, copy the FX to the submix, and only then switch the
// source's slots off and move both Outs.
void explode_dup_to_submix(int events) {
  explode_counts c;
  explode_count(&c);
  uintptr_t cf = 0, manager = 0;
  bool context = newtrack_context_check(&cf, &manager);
  uintptr_t project = padroute_project(), source = project ? peek_ptr(project + L::project_current_track) : 0;
  uintptr_t p = program_of(source);
  unsigned fx = explode_fx_mask(p);
  // The submix is searched only when the source has FX, which lets the refusal below tell "No Free
  // Submix" (FX present, d is -1) from the other failures.
  int d = fx ? explode_free_submix() : -1;
  if (!fx || d < 0 || !manager || !S()) return refuse_dup(fx, d, cf, c.drums, fx && d < 0 ? "No Free Submix" : "Not Done");
  if (!context || c.track < 0 || c.drums > 15 || question() || !padmix_qlink_ok(cf))
    return refuse_dup(fx, d, cf, c.drums, "Not Done");
  uintptr_t chain = padmix_program_chain(p), submix = knobfx_submix(d);
  if (!padmix_slot_copy_ok(chain, fx, submix)) {
    bkn_log("explode: Dup To Submix: the FX cannot be copied -- nothing done\n");
    popup("Dup. Track", "FX Cannot Be Copied");
    return;
  }
  // The old Out has to be read before set_route overwrites it further down, because undo writes
  // this copy back.
  explode_route before = route_of(p), step = submix_route(d);
  char object[16];
  // c.track counts from 0 and the copy follows its source: for c.track 0 the source is T01 and the
  // copy T02.
  snprintf(object, sizeof object, "T%02d", c.track + 2);
  newtrack_group g = newtrack_group_open(manager, "Dup. Track", object);
  int index = newtrack_dup(c.track, events);
  uintptr_t tracks[kExplodeMax];
  // The list is read again because the one from before the duplicate lacks the copy. A failed
  // duplicate gives index -1, so copy and q become 0 and the block below is skipped.
  int n = padroute_drum_tracks(tracks);
  uintptr_t copy = index >= 0 && index < n ? tracks[index] : 0, q = program_of(copy);
  bool ok = false;
  if (drum_program(q)) {
    // Both tracks will play through the FX on the submix, so inserts left on the copy would
    // process its sound twice.
    newtrack_clear_inserts(cf, q);
    ok = true;
    int on = peek_u32(chain + L::inserts_on, 0) & 1;
    for (int slot = 0; slot < 8 && ok; slot++)
      if ((fx >> slot) & 1) ok = padmix_slot_copy(chain, slot, submix, on) == 0;
    if (ok) {
      // Reached only when every slot was copied, so a failed copy leaves the source with its own
      // FX on. For fx 0x5 this switches off slots 0 and 2, parameters 326 and 328.
      for (int slot = 0; slot < 8; slot++)
        if ((fx >> slot) & 1) S()->set_param(N()->setter(), p, kTarget, kSlotEnable + slot, 0.0f);
      set_route(q, step);
      set_route(p, step);
    }
  }
  // The group is closed on the failure path too, and its address is read only afterwards, as the
  // key that explode_history looks up.
  newtrack_group_close(g);
  uintptr_t group = knobfx_last_group(manager);
  if (ok && group) {
    // Passing the first group field and the record size lets one helper scan both rings. A group
    // already present keeps its slot; otherwise the rotation overwrites the next one.
    int slot = explode_ring_slot(&dup_ring[0].group, sizeof dup_ring[0], group, &dup_rotation);
    dup_ring[slot] = {group, source, copy, before, step};
  }
  if (!ok) popup("Dup. Track", copy ? "FX Failed: Press Undo" : "Not Done");
  bkn_log("explode: Dup To Submix %d: T%02d -> T%02d, slots 0x%x %s, source Out (%d,%d) -> (1,%d), group %p, depth %d\n",
          d + 1, c.track + 1, c.track + 2, fx, ok ? "copied" : "FAILED", field(before, L::route_type),
          field(before, L::route_index), d, reinterpret_cast<void*>(group), int(peek_u32(manager + L::cmdmgr_depth, 0)));
}

// All tracks are checked before the first Out is touched, so -1 means nothing was routed. After a
// 0 the caller settles the step with explode_route_group, which files it for undo, or
// explode_route_back, which reverts it.
int explode_route_sub(const uintptr_t* tracks, int count, int submix) {
  if (count < 1 || count > 16 || !S() || !S()->set_output_route) return -1;
  for (int i = 0; i < count; i++)
    if (!live_program(tracks[i])) return -1;
  pending = {};
  explode_route step = submix_route(submix);
  for (int i = 0; i < count; i++) {
    uintptr_t program = live_program(tracks[i]);
    pending.tracks[i] = tracks[i];
    pending.before[i] = route_of(program);
    pending.step[i] = step;
    set_route(program, step);
  }
  // The count is set last; a count of 0 means nothing is pending to both functions that consume
  // the record.
  pending.count = count;
  bkn_log("explode: Automate To Submix %d: %d track Out(s) routed\n", submix + 1, count);
  return 0;
}

// When it returns 0 because there is no group, `pending` is kept, so explode_route_back can still
// restore the Outs.
uintptr_t explode_route_group(uintptr_t manager) {
  uintptr_t group = knobfx_last_group(manager);
  if (!group || !pending.count) return 0;
  int slot = explode_ring_slot(&auto_ring[0].group, sizeof auto_ring[0], group, &auto_rotation);
  auto_ring[slot] = pending;
  // The copy above brings pending's own group field along, so the key must be written after it.
  auto_ring[slot].group = group;
  pending = {};
  return group;
}

// Tracks that are no longer drum tracks are skipped and not counted. The pending record is dropped
// in any case, so a second call does nothing.
int explode_route_back() {
  int set = 0;
  for (int i = 0; i < pending.count && S(); i++)
    if (uintptr_t program = live_program(pending.tracks[i])) {
      set_route(program, pending.before[i]);
      set++;
    }
  if (pending.count) bkn_log("explode: Automate To Submix not done: %d track Out(s) back\n", set);
  pending = {};
  return set;
}

// A negative `how` forgets all records, 0 follows an undo and 1 a redo.
void explode_history(uintptr_t group, int how) {
  if (how < 0) {
    memset(dup_ring, 0, sizeof dup_ring);
    memset(auto_ring, 0, sizeof auto_ring);
    pending = {};
    return;
  }
  if (!group || !S()) return;
  const char* what = how == 0 ? "undo" : "redo";
  for (explode_auto_record& r : auto_ring) {
    if (r.group != group) continue;
    uintptr_t first = live_program(r.tracks[0]);
    // A group is known only by its address, which a later step may reuse. The first track's Out
    // must therefore still be what this step left: the submix route before an undo, the old route
    // before a redo. Otherwise the record is dropped and no Out is written.
    if (!first || !explode_route_matches(route_of(first), how == 0 ? r.step[0] : r.before[0])) {
      bkn_log("explode: group %p is not the Automate To Submix step any more -- forgotten\n",
              reinterpret_cast<void*>(group));
      r = {};
      continue;
    }
    int set = 0;
    for (int i = 0; i < r.count; i++)
      if (uintptr_t program = live_program(r.tracks[i])) {
        set_route(program, how == 0 ? r.before[i] : r.step[i]);
        set++;
      }
    bkn_log("explode: %s of Automate To Submix: %d track Out(s)\n", what, set);
  }
  for (explode_dup_record& r : dup_ring) {
    if (r.group != group) continue;
    uintptr_t p = live_program(r.source);
    if (!p || !explode_route_matches(route_of(p), how == 0 ? r.step : r.before)) {
      bkn_log("explode: group %p is not the Dup To Submix step any more -- forgotten\n", reinterpret_cast<void*>(group));
      r = {};
      continue;
    }
    const explode_route& now = how == 0 ? r.before : r.step;
    set_route(p, now);
    const char* suffix = "";
    // Only a redo touches the copy. The redone duplicate may sit at another address, in which case
    // the track right after the source is taken: source at index 2, copy at index 3. The new
    // pointer is stored in the record for later calls.
    if (how == 1) {
      if (!live_program(r.copy)) {
        uintptr_t tracks[kExplodeMax];
        int n = padroute_drum_tracks(tracks);
        r.copy = 0;
        for (int i = 0; i + 1 < n; i++)
          if (tracks[i] == r.source) r.copy = tracks[i + 1];
      }
      uintptr_t q = live_program(r.copy);
      if (!q) {
        suffix = ", copy NOT found";
      } else if (memcmp(route_of(q).bytes, r.step.bytes, sizeof r.step.bytes) != 0) {
        set_route(q, r.step);
        suffix = ", copy set to the submix";
      } else {
        suffix = ", copy was on the submix";
      }
    }
    bkn_log("explode: %s of Dup To Submix: source Out (%d,%d)%s\n", what, field(now, L::route_type),
            field(now, L::route_index), suffix);
  }
}
