/*
 * Writes, finds and removes automation points in a sequence's event list, going through the
 * stock's own edit call. automate_use_stock has to come first, as the other calls lean on the
 * function table and base it stores. A change walks the list through safe reads, gathers the
 * events to drop and the points to add in two stock sets, and hands both to one edit, which yields
 * a command or 0. The ramp and the removal work on a lane, one parameter of one target, and may
 * also write the parameter's resting value. When that write is undoable, a group opened before the
 * edit and closed after the write holds the two together.
 */
#include "sequencer/automate.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/bklog.h"
#include "core/builds/layout.h"
#include "core/peek.h"
#include "core/utf8.h"
#include "sequencer/stepscr/stepscr.h"

namespace {

namespace L = stock_layout;
constexpr uint32_t kPointKind = 2;
constexpr uint32_t kAnchorBit = 0x100;  // the kind word's flag byte, bit 0
constexpr uint32_t kPointMask = 0x1ff;  // kind and anchor: an exact 2 is a point that is no anchor
constexpr int kProgramTarget = 257, kVolumeParam = 7, kPadLevelParam = 518;
constexpr int kInsertParamBase = 0x6000, kInsertParamLast = 0x9FFF, kInsertSlotShift = 12;
constexpr int64_t kRampSpacing = 120;  // ticks between ramp points
constexpr float kExpFloor = 0.0316f;   // of the larger end: an exponential ramp never reaches 0
constexpr size_t kNameSize = 80;
constexpr int kEditMode = 2;
const char kRemoveName[] = "Remove\302\240Automation ";

uintptr_t stock_base;
automate_stock stock;

struct event_fields {
  uint32_t kind;
  int target, param;
  int64_t tick;
  float value;
};

// The whole event is fetched in one safe read and the fields are copied out of it, so they come
// from the same moment and need no alignment. Answers 0 when the event cannot be read.
int read_event(uintptr_t at, event_fields* e) {
  unsigned char b[L::ev_size];
  if (peek_bytes(b, at, sizeof b) != 0) return 0;
  memcpy(&e->kind, b + L::ev_kind, 4);
  memcpy(&e->target, b + L::ev_target, 4);
  memcpy(&e->param, b + L::ev_param, 4);
  memcpy(&e->tick, b + L::ev_tick, 8);
  memcpy(&e->value, b + L::ev_value, 4);
  return 1;
}

// The mask leaves out the flag byte, so anchors count as points too.
bool is_point(const event_fields& e) { return (e.kind & 0xff) == kPointKind; }
// The flag alone is not enough: a flagged point anywhere but tick 0 is treated as an ordinary one.
bool is_anchor(const event_fields& e) { return (e.kind & kAnchorBit) && e.tick == 0; }
bool level_param(int param) { return param == kPadLevelParam || param == kVolumeParam; }
bool insert_param(int param) { return param >= kInsertParamBase && param <= kInsertParamLast; }
// Each slot spans 0x1000 parameters, so the range holds slots 0 to 3. Parameter 0x7005 is slot 1,
// and its low 12 bits, 5, are the number within the effect.
int insert_slot(int param) { return (param - kInsertParamBase) >> kInsertSlotShift; }

// Calls fn(address, fields) for each point of the lane, in tick order, until fn answers false.
template <typename F>
void each_lane_point(uintptr_t list, const automation_target& t, F fn) {
  step_walk w = stepscr_walk(list);
  for (uintptr_t at; (at = stepscr_walk_next(&w)) != 0;) {
    event_fields e;
    // An event that cannot be read ends the walk, so callers then see only the part of the lane
    // before it.
    if (!read_event(at, &e)) return;
    if (is_point(e) && e.param == t.param && e.target == t.target && !fn(at, e)) return;
  }
}

// Calls fn(address, fields) for each automation point of `param` at `tick`; the walk stops at the
// first event past the tick.
template <typename F>
void each_point_at(uintptr_t list, int param, int64_t tick, F fn) {
  step_walk w = stepscr_walk(list);
  for (uintptr_t at; (at = stepscr_walk_next(&w)) != 0;) {
    event_fields e;
    if (!read_event(at, &e) || e.tick > tick) return;
    if (is_point(e) && e.param == param && e.tick == tick) fn(at, e);
  }
}

// A stock set held in local storage for the length of one edit. The constructor calls the stock
// without a test, so can_edit must have passed before one is made. It cannot be copied, since two
// owners would free the same nodes.
struct event_set {
  alignas(8) unsigned char bytes[L::evset_size + 8];
  event_set() { stock.set_init(bytes); }
  // The free call takes the tree's root, which the header keeps as its parent pointer.
  ~event_set() { stock.set_free(addr(), peek_ptr(addr() + L::evset_header + L::rb_parent)); }
  event_set(const event_set&) = delete;
  event_set& operator=(const event_set&) = delete;
  uintptr_t addr() { return reinterpret_cast<uintptr_t>(bytes); }
};

// Also what the stock's edit needs that can be known before a group opens round it: an edit that
// makes no command would leave the group an Undo step that undoes nothing.
bool can_edit() {
  return stock_base && stock.edit && stock.edit_ready && stock.edit_ready() && stock.set_init && stock.set_insert &&
         stock.set_free && stock.make_point;
}

// A new point into the set (the stock copies the record).
void add_point(event_set& set, int64_t tick, int param, int target, float value, bool anchor) {
  automate_record r = stock.make_point(tick, param, target, value);
  // The record is changed by bytes: 0x100 >> 8 is 1, bit 0 of the flag byte, which read_event
  // later sees as 0x100 in the kind word.
  if (anchor) r.bytes[L::ev_flag] |= kAnchorBit >> 8;
  stock.set_insert(set.addr(), reinterpret_cast<uintptr_t>(r.bytes));
}

uintptr_t track_program(uintptr_t track) { return track ? peek_ptr(track + L::track_program) : 0; }

// The registry's tracks whose program is that one; their number.
int registry_tracks_of(uintptr_t program, uintptr_t out[kAutoseqTracks]) {
  uintptr_t all[kAutoseqTracks];
  int n = program && stock.registry_tracks ? stock.registry_tracks(all) : 0, found = 0;
  for (int i = 0; i < n && i < kAutoseqTracks; i++)
    if (track_program(all[i]) == program) out[found++] = all[i];
  return found;
}

// If the stock cannot tell, the answer is false, and callers then avoid the undoable write.
bool transport_stopped(uintptr_t writer) { return stock.stopped && stock.stopped(writer) == 1; }

// Opens the step screen's group around an edit and the undoable write after it, unless a group is
// open already (then both join it): 1 when this call opened it.
bool group_open(uintptr_t writer, const char* name) {
  uintptr_t manager = writer ? peek_ptr(writer + L::host_manager) : 0;
  // Both group functions are required before one is opened, so an open group can always be closed.
  return manager && stock.group_begin && stock.group_end && stock.group_begin(manager, name) == 0;
}

// One stock edit of the list named `name`: its command, or 0.
uintptr_t edit(uintptr_t writer, uintptr_t list, event_set& remove, event_set& add, const char* name) {
  return stock.edit(writer, list, remove.bytes, add.bytes, name, kEditMode);
}

float ramp_value(int curve, float s, float e, float p) {
  // The ends are returned exactly, so even an exponential ramp to 0 finishes on 0; the floor only
  // shapes the points between.
  if (p <= 0) return s;
  if (p >= 1) return e;
  if (curve == ramp_smoothstep) return s + (e - s) * p * p * (3 - 2 * p);
  // a curve toward 0 needs a positive end: with none the floor is 0 or below and the ratio undefined
  if (curve == ramp_exponential && s != e && std::max(s, e) > 0) {
    // From 1 to 0 the floor is 0.0316, and halfway the value is 1 * 0.0316^0.5, about 0.178. Both
    // ends are lifted to the floor, so the ratio never divides by 0.
    float floor = kExpFloor * std::max(s, e);
    float a = std::max(s, floor), b = std::max(e, floor);
    return a * powf(b / a, p);
  }
  return s + (e - s) * p;
}

// What a ramp's walk of the lane found.
struct lane_scan {
  // Each value is overwritten as the walk goes on, so it ends as the last match: end from the
  // points at or past the end, back from those up to the ramp's end tick.
  bool any = false, has_end = false, has_back = false, has_anchor = false;
  float end = 0, back = 0, anchor = 0;
  int removed = 0;
};

// ---- points of a caller ----

// Orders point indices by (tick, target); index -1 stands for `key`, so a list event can be
// looked up among them.
struct point_order {
  const automation_point* points;
  automation_point key;
  const automation_point& at(int i) const { return i < 0 ? key : points[i]; }
  bool operator()(int a, int b) const {
    const automation_point &x = at(a), &y = at(b);
    return x.tick != y.tick ? x.tick < y.tick : x.target < y.target;
  }
};

struct existing_point {
  uintptr_t at;
  float value;
};

// For each point, the list's first point of `param` at its tick and target (at 0 when none): one
// walk, as the list can hold thousands of events and each read is a system call.
void find_existing(uintptr_t list, int param, const automation_point* points, int count, int* order,
                   existing_point* found) {
  // Both arrays must have room for count entries, and count must be at least 1, because the last
  // sorted point is read below.
  for (int i = 0; i < count; i++) order[i] = i, found[i] = {0, 0};
  point_order less{points, {}};
  std::sort(order, order + count, less);
  int64_t last = points[order[count - 1]].tick;
  step_walk w = stepscr_walk(list);
  for (uintptr_t at; (at = stepscr_walk_next(&w)) != 0;) {
    event_fields e;
    // The list is in tick order, so nothing after the callers' last tick can match.
    if (!read_event(at, &e) || e.tick > last) return;
    if (!is_point(e) || e.param != param) continue;
    less.key.tick = e.tick;
    less.key.target = e.target;
    // The event's tick and target are put in the key, which index -1 stands for. The range found
    // covers every caller point with that tick and target, and each gets the event.
    auto [lo, hi] = std::equal_range(order, order + count, -1, less);
    for (int* i = lo; i != hi; i++)
      if (!found[*i].at) found[*i] = {at, e.value};
  }
}

// Appends text at *len while the buffer holds it, cut on a whole character.
void append(char* buf, size_t size, size_t* len, const char* text) {
  if (*len + 1 >= size) return;
  // One byte is kept back for the terminator.
  size_t n = utf8_cut(text, size - 1 - *len);
  memcpy(buf + *len, text, n);
  *len += n;
  buf[*len] = 0;
}

// The same for a formatted text, written in place.
__attribute__((format(printf, 4, 5))) void append_format(char* buf, size_t size, size_t* len, const char* format,
                                                         ...) {
  if (*len + 1 >= size) return;
  va_list args;
  va_start(args, format);
  int n = vsnprintf(buf + *len, size - *len, format, args);
  va_end(args);
  if (n < 0) {
    buf[*len] = 0;
    return;
  }
  *len = utf8_cut(buf, std::min(*len + size_t(n), size - 1));
  buf[*len] = 0;
}

}  // namespace

void automate_use_stock(const automate_stock& s, uintptr_t base) {
  stock = s;
  stock_base = base;
}

int automate_target(uintptr_t program, int pad, automation_target* out) {
  // A pad of -1 means the whole program's volume, 0 to 127 a pad's level. *out is written only
  // when all has succeeded.
  if (!out || !program || !stock_base || pad < -1 || pad > 127 || !stock.param_value) return 0;
  automation_target t{};
  if (pad < 0) {
    t.target = kProgramTarget, t.param = kVolumeParam, t.index = kProgramTarget;
  } else {
    // The target in the event list is the pad's note, while the stock's value call takes the pad
    // number, so both are kept. A failed read gives -1 and is refused.
    int32_t note = int32_t(peek_u32(program + L::program_pad_notes + 4 * size_t(pad), uint32_t(-1)));
    if (note < 0 || note > 127) return 0;
    t.target = note, t.param = kPadLevelParam, t.index = pad;
  }
  t.level = stock.param_value(program, t.index, t.param);
  t.rest = t.level;
  t.program = program;
  *out = t;
  return 1;
}

int automate_has(uintptr_t list, const automation_target* t, int64_t from, int64_t to, int64_t end) {
  if (!list || !t) return 0;
  int found = 0;
  step_walk w = stepscr_walk(list);
  for (uintptr_t at; !found && (at = stepscr_walk_next(&w)) != 0;) {
    event_fields e;
    // Here to is inclusive, but end never is. The walk stops at the first event past either.
    if (!read_event(at, &e) || e.tick > to || e.tick >= end) break;
    // The wider mask demands kind 2 without the anchor flag, so a lane holding only its anchor
    // counts as empty.
    found = e.tick >= from && (e.kind & kPointMask) == kPointKind && e.param == t->param && e.target == t->target;
  }
  return found;
}

int automate_ramp(uintptr_t writer, uintptr_t list, const automation_target* t, int64_t from, int64_t to,
                  int start_percent, int end_percent, int curve, int64_t end) {
  // These tests also guarantee that the span computed below is at least one tick long.
  if (end <= from || to <= from || from < 0 || !t || !list || !writer || !can_edit()) {
    bkn_log("automate: refused (cf %p list %p ticks %ld..%ld/%ld)\n", reinterpret_cast<void*>(writer),
            reinterpret_cast<void*>(list), long(from), long(to), long(end));
    return 0;
  }
  const int64_t hi = std::min(to, end);
  const bool level = level_param(t->param);
  uintptr_t tracks[kAutoseqTracks];
  // Only the program's own target has registry tracks. For a pad the count stays 0 and the
  // registry is neither asked nor told.
  int registered = t->target == kProgramTarget ? registry_tracks_of(t->program, tracks) : 0;
  float registry = 0;
  bool in_registry = t->param == kVolumeParam && registered && stock.registry_rest &&
                     stock.registry_rest(tracks[0], kVolumeParam, &registry) == 1;

  event_set remove, add;
  lane_scan s;
  each_lane_point(list, *t, [&](uintptr_t at, const event_fields& e) {
    s.any = true;
    // Everything from the end on goes, since a new closing point is written there. With from 0 the
    // anchor is replaced as well; with a later start it lies before the range and stays.
    bool gone = e.tick >= end || (e.tick >= from && e.tick <= hi && (from == 0 || !is_anchor(e)));
    if (e.tick >= end) {
      s.has_end = true, s.end = e.value;
    } else if (e.tick <= to) {
      // Points before the ramp count too, so this is the value the lane holds at the ramp's end
      // tick, and the ramp returns to it.
      s.has_back = true, s.back = e.value;
    }
    if (is_anchor(e)) s.has_anchor = true, s.anchor = e.value;
    if (gone) stock.set_insert(remove.addr(), at), s.removed++;
    return true;
  });

  const char* source = s.has_end ? "end" : s.has_anchor ? "anchor" : s.any && in_registry ? "rest" : "live";
  // The level the percentages refer to. A level parameter takes it from the lane's closing point,
  // then its anchor, then the registry, and last the live value, because the live one may be in
  // the middle of earlier automation.
  float l = level && s.has_end ? s.end : level && s.has_anchor ? s.anchor : s.any && in_registry ? registry : t->level;
  float r = level ? l : s.has_end ? s.end : t->rest;
  float b = s.has_back ? s.back : r;

  int added = 0;
  // On an empty lane a ramp that starts later needs a value for the ticks before it; the anchor at
  // tick 0 gives them the resting one.
  if (from > 0 && !s.any) add_point(add, 0, t->param, t->target, r, true), added++;
  const float sv = l * float(start_percent) / 100, ev = l * float(end_percent) / 100;
  // For ticks 0 to 480 with end 960, d is 479 and n is 598 / 120 = 4, giving points at 0, 120,
  // 240, 360 and 479. The return value follows at 480 and the closing point at 960, 7 in all.
  const int64_t d = hi - 1 - from, n = (d + kRampSpacing - 1) / kRampSpacing;
  for (int64_t i = 0; i <= n; i++, added++) {
    int64_t tick = i < n ? from + kRampSpacing * i : hi - 1;
    // A ramp one tick long has n 0 and a single point; it takes the end value, and the division by
    // n is not reached.
    float value = d == 0 ? ev : ramp_value(curve, sv, ev, float(i) / float(n));
    add_point(add, tick, t->param, t->target, value, false);
  }
  // A ramp that reaches the end needs no return point, as the closing point already takes over
  // there.
  if (to < end) add_point(add, hi, t->param, t->target, b, false), added++;
  add_point(add, end, t->param, t->target, r, false), added++;

  char name[kNameSize];
  automate_name(name, sizeof name, level ? "Volume" : "Filter", 0, 0, 0, nullptr, nullptr);
  bool live = t->program && level && transport_stopped(writer);
  // The group is opened only if a write will follow the edit, and before the edit, so that both
  // fall into one Undo step.
  bool grouped = live && stock.set_param && group_open(writer, name);
  uintptr_t command = edit(writer, list, remove, add, name);
  // Without a command the edit changed nothing, so the level is left alone.
  bool set = command && live && stock.set_param;
  if (set) stock.set_param(writer, t->program, t->index, t->param, l);
  if (grouped) stock.group_end();
  if (command && t->target == kProgramTarget && t->program && stock.registry_note) {
    bool no_effect = t->param == kVolumeParam || !stock.track_fx;
    uintptr_t effect = no_effect ? 0 : stock.track_fx(t->program, insert_slot(t->param));
    // The resting value is recorded for every registry track of the program, as they share it; a
    // volume lane passes 0 for the effect.
    for (int i = 0; i < registered; i++) stock.registry_note(tracks[i], t->param, effect, r);
  }
  bkn_log("automate: note %#x param %d ticks %ld..%ld/%ld %d%%..%d%% level %.4f (%s) back %.4f curve %d: add %d "
          "remove %d cmd %p undo set %d\n",
          t->target, t->param, long(from), long(hi), long(end), start_percent, end_percent, double(l), source,
          double(b), s.any ? 1 : 0, added, s.removed, reinterpret_cast<void*>(command), set ? 1 : 0);
  return command ? added : 0;
}

int automate_remove(uintptr_t writer, uintptr_t list, const automation_target* t, int64_t from, int64_t to,
                    int64_t end, int all) {
  if (end < 1 || !t || !list || !stock_base || (!all && (from < 0 || to <= from))) return 0;
  bool has_end = false, has_anchor = false, stays = false;
  float end_value = 0, anchor_value = 0, lo = 0, hi = 0;
  int removed = 0;
  auto gone = [&](const event_fields& e, bool whole) {
    return whole || (e.tick < end && e.tick >= from && e.tick < to);  // to is exclusive here
  };
  // The first walk only looks: it counts what would go, finds the lane's resting value and takes
  // the lowest and highest value of what would stay.
  each_lane_point(list, *t, [&](uintptr_t, const event_fields& e) {
    if (e.tick >= end) has_end = true, end_value = e.value;
    if (is_anchor(e)) has_anchor = true, anchor_value = e.value;
    if (gone(e, all)) {
      removed++;
    } else {
      lo = stays ? std::min(lo, e.value) : e.value;
      hi = stays ? std::max(hi, e.value) : e.value;
      stays = true;
    }
    return true;
  });
  // Without a writer this is only a question: it answers how many points the range holds and
  // changes nothing.
  if (!writer || !removed) return removed;
  if (!can_edit()) return 0;

  uintptr_t tracks[kAutoseqTracks];
  bool registered = registry_tracks_of(t->program, tracks) > 0;
  float rest = t->rest, f;
  if (registered && stock.registry_rest && stock.registry_rest(tracks[0], t->param, &f) == 1) rest = f;
  // The lane's resting value, by the same preference as in the ramp: closing point, anchor, then
  // the registry or live value.
  f = has_end ? end_value : has_anchor ? anchor_value : rest;
  const char* source = has_end ? "end" : has_anchor ? "anchor" : registered ? "rest/live" : "live";

  bool whole = all, flat = false, anchored = false;
  // If no point would stay, or those left all equal the resting value, the lane no longer does
  // anything and goes as a whole. Leftovers of 0.8 and 0.8 with a rest of 0.8 are dropped; 0.8 and
  // 0.5 stay.
  if (!whole && (!stays || (lo == f && hi == f))) whole = flat = true;
  event_set remove, add;
  // Counted again, because the step above may have widened the removal to the whole lane.
  removed = 0;
  each_lane_point(list, *t, [&](uintptr_t at, const event_fields& e) {
    if (gone(e, whole)) stock.set_insert(remove.addr(), at), removed++;
    return true;
  });
  // Clearing from tick 0 takes away the lane's opening value, so an anchor with the resting value
  // replaces it.
  if (!whole && from == 0) add_point(add, 0, t->param, t->target, f, true), anchored = true;

  // which write gives the lane's value back once it is gone: 1 an undoable set, 2 a live one, 3
  // the insert effect's parameter (live too); only the first joins the edit's Undo step
  int way = 0;
  if (whole && t->program && t->param == kVolumeParam) way = transport_stopped(writer) ? 1 : 2;
  if (whole && t->program && insert_param(t->param)) way = 3;
  bool grouped = way == 1 && stock.set_param && group_open(writer, kRemoveName);
  uintptr_t command = edit(writer, list, remove, add, kRemoveName);
  // If the edit made no command the lane is still there, so no value is written back.
  int set = command ? way : 0;
  if (set == 1 && stock.set_param) stock.set_param(writer, t->program, kProgramTarget, kVolumeParam, f);
  else if (set == 2 && stock.apply_param) stock.apply_param(t->program, kProgramTarget, kVolumeParam, f);
  else if (set == 3 && stock.track_set) stock.track_set(t->program, insert_slot(t->param), t->param & 0xfff, f);
  if (grouped) stock.group_end();
  bkn_log("automate: remove note %#x param %#x ticks %ld..%ld/%ld%s: %d points%s%s, rest %.4f (%s), set %d, cmd %p\n",
          t->target, t->param, long(from), long(to), long(end), all ? " all" : "", removed,
          flat ? " (flat lane: all)" : "", anchored ? " + t=0 anchor" : "", double(f), source, set,
          reinterpret_cast<void*>(command));
  return command ? removed : 0;
}

void automate_notes_at(uintptr_t list, int param, int64_t tick, uint64_t set[2]) {
  if (!list || !set) return;
  // Bits are only added, so the caller has to clear the set first. Note 70 sets bit 6 of set[1];
  // the program's target 257 falls outside and is skipped.
  each_point_at(list, param, tick, [&](uintptr_t, const event_fields& e) {
    if (e.target >= 0 && e.target < 128) set[e.target >> 6] |= uint64_t(1) << (e.target & 63);
  });
}

int automate_add_points(uintptr_t controller, uintptr_t list, int param, const automation_point* points, int count) {
  if (count < 1 || !points || !list || !controller || !can_edit()) return 0;
  auto* order = static_cast<int*>(malloc(size_t(count) * sizeof(int)));
  auto* found = static_cast<existing_point*>(malloc(size_t(count) * sizeof(existing_point)));
  if (!order || !found) {
    // Either pointer may be null here, which free accepts.
    free(order);
    free(found);
    bkn_log("automate: points param %d: no memory for %d points -- none written\n", param, count);
    return 0;
  }
  find_existing(list, param, points, count, order, found);
  free(order);
  event_set add, remove;
  int added = 0, removed = 0;
  for (int i = 0; i < count; i++) {
    const automation_point& p = points[i];
    uintptr_t existing = found[i].at;
    // An existing point is kept if the caller did not ask to replace it, or if it already has the
    // wanted value, so repeating a call makes no new edit.
    if (existing && (!p.replace || found[i].value == p.value)) continue;
    if (existing) stock.set_insert(remove.addr(), existing), removed++;
    add_point(add, p.tick, param, p.target, p.value, false);
    added++;
  }
  free(found);
  // Each removal above comes with an addition, so nothing added also means nothing removed, and no
  // empty edit is made.
  if (!added) return 0;
  uintptr_t command = edit(controller, list, remove, add, "Pad Mutes");
  if (removed) bkn_log("automate: points param %d: %d replaced\n", param, removed);
  return command ? added : 0;
}

void automate_name(char* buf, size_t size, const char* param_name, int sequence, int track, int extra,
                   const char* from, const char* to) {
  static constexpr char kVerb[] = "Automate";
  if (!buf || !size) return;
  size_t len = 0;
  buf[0] = 0;
  append(buf, size, &len, kVerb);
  // Room for the verb, the two bytes of a no-break space and the terminator; in a smaller buffer
  // the name is left out whole.
  if (param_name && *param_name && sizeof kVerb - 1 + 3 < size) {
    append(buf, size, &len, "\302\240");
    // One leading space of the name is skipped, as the no-break space already separates it. The
    // loop keeps 3 bytes free because a space inside the name grows to two bytes, and the
    // terminator follows.
    for (const char* c = param_name + (*param_name == ' '); *c && len + 3 < size; c++) {
      if (*c == ' ') {
        append(buf, size, &len, "\302\240");
      } else {
        buf[len++] = *c;
        buf[len] = 0;
      }
    }
    len = utf8_cut(buf, len);  // a name's own character the room cut in two
    buf[len] = 0;
  }
  // The second line needs both names. Sequence 3, track 12 and extra 2 with "A" and "B" give
  // "S03/T12+2 A to B", its spaces being no-break ones.
  if (from && to && len < size) {
    append_format(buf, size, &len, "\nS%02d/T%02d", sequence, track);
    if (extra > 0) append_format(buf, size, &len, "+%d", extra);
    append_format(buf, size, &len, "\302\240%s\302\240to\302\240%s", from, to);
  }
  // The name ends in a plain space, as kRemoveName does, unless the buffer is full.
  if (len + 1 < size) buf[len++] = ' ', buf[len] = 0;
}
