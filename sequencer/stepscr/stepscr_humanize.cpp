// Note mutes and humanize. A humanize series keeps every note's base record, so repeated
// shuffles start from the bases and Cancel Humanize restores them; notes an Undo or Redo moved
// are found again by trying the settings the series used. Stock UI thread only, no allocation.
#include "sequencer/stepscr/stepscr_humanize.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/bklog.h"
#include "core/builds/layout.h"
#include "core/context.h"
#include "core/padroute.h"
#include "core/peek.h"
#include "sequencer/stepscr/stepscr.h"
#include "sequencer/stepscr/stepscr_state.h"
#include "sequencer/stepscr/stepscr_stock.h"

namespace {

namespace L = stock_layout;
stepscr_state& S = stepscr_st;
const stepscr_fns& F() { return stepscr_fn(); }

// ---- one note ----

constexpr uint64_t kG = 0x9E3779B97F4A7C15ull, kT = 0x632BE59BD9B4E019ull;
constexpr uint64_t kM1 = 0xBF58476D1CE4E5B9ull, kM2 = 0x94D049BB133111EBull;
constexpr uint64_t kDriftSalt = 0x0001000000040007ull;
constexpr int64_t kSixteenth = 240, kBeat = 960, kEighth = 480, kBar = 3840, kDriftPeriod = 7680;
constexpr int64_t kOnGrid = 40;
constexpr double kVelocityFloor = 1.0 / 127;
constexpr double kPi = 3.14159265358979323846;

double clampd(double v, double lo, double hi) { return v < lo ? lo : v > hi ? hi : v; }
double percent(int32_t v, int lo, int hi) { return double(v < lo ? lo : v > hi ? hi : v) / 100.0; }

// The xor keeps w below 2^53, so it converts to double exactly; scaled by 2^-52 and lowered by 1,
// the result lies in [-1, 1).
double finish(uint64_t z) {
  z ^= z >> 27;
  z *= kM2;
  uint64_t w = (z >> 11) ^ (z >> 42);
  return double(w) * 0x1p-52 - 1.0;
}
// Keeps no state: the same x, seed and salt give the same draw every time. rematch needs this to
// recompute where an earlier shuffle put a note.
double rnd(uint64_t x, uint64_t seed, uint64_t salt) {
  uint64_t z = x ^ seed;
  z ^= z >> 30;
  return finish((z ^ salt) * kM1);
}
// The mean of three draws gathers around zero, so large deviations are rare. The factor 1.8 widens
// it again and can overshoot, hence the clamp: three draws of 0.9 give 1.62, cut to 1.
double spread(uint64_t x, uint64_t seed, uint64_t c1, uint64_t c2, uint64_t c3) {
  return clampd((rnd(x, seed, c1) + rnd(x, seed, c2) + rnd(x, seed, c3)) / 3.0 * 1.8, -1.0, 1.0);
}

// b > 0; no product, so no overflow at the int64 ends.
int64_t floor_mod(int64_t a, int64_t b) {
  // C++ gives the remainder the sign of a, so -10 % 240 is -10; adding b turns it into 230, the
  // place counted from the grid line below.
  int64_t r = a % b;
  return r < 0 ? r + b : r;
}

// How much a note on the sixteenth grid is accented by its place in the bar.
double accent(int64_t tick, int64_t bar) {
  int64_t off = floor_mod(stepscr_add_sat(tick, kSixteenth / 2), kSixteenth) - kSixteenth / 2;  // from its grid tick
  if (llabs(off) > kOnGrid) return 0.0;
  // Removing off snaps the note to its grid line before the bar is applied. With a bar of 3840,
  // tick 3830 has off -10, becomes 3840 and wraps to 0, so an early downbeat still gets the full
  // accent.
  int64_t p = floor_mod(floor_mod(tick, bar) - off, bar);
  return p == 0 ? 1.0 : p % kBeat == 0 ? 0.75 : p % kEighth == 0 ? 0.4 : 0.15;
}

}  // namespace

// Computes one note from its base values and the settings alone, reading no series state. Velocity
// comes first because the timing part uses the finished velocity. A setting of zero for timing or
// length passes that value through unchanged.
void hum_note(const hum_settings* s, int64_t tick, int64_t length, int note, int64_t end, int64_t* out_tick,
              float* out_velocity, int64_t* out_length, float velocity) {
  // the panel's ranges: a value outside them would push notes past a sixteenth or invert spreads
  double timing = percent(s->timing, 0, 100), spread_v = percent(s->velocity, 0, 100);
  double spread_l = percent(s->length, 0, 100), f = percent(s->feel, 0, 100), e = percent(s->eager, -100, 100);
  int64_t bar = s->bar_ticks > 0 ? s->bar_ticks : kBar;
  double h = accent(tick, bar);
  // The note number enters the key from bit 40 up, so notes of a chord on one tick draw different
  // deviations.
  uint64_t k = uint64_t(tick) * kT ^ (uint64_t(note & 0x1FF) << 40);
  uint64_t seed = uint64_t(int64_t(s->variation)) * kG;

  // a velocity that is no number is read as the floor, one out of range as its end
  double v0 = std::isnan(velocity) ? kVelocityFloor : clampd(velocity, 0.0, 1.0), v = v0;
  // Feel favours accented places: at 100 percent an accent of 1 scales the velocity by 1.05 and an
  // accent of 0 by 0.95, while 0.5 would be neutral.
  if (f / 2 > 0) v = v0 * (1 + f / 2 * (0.2 * h - 0.1));
  if (spread_v != 0) v = v * (1 + spread_v * spread(k, seed, 2, 0x66, 0xCA));
  // Rounds to whole 127ths and stops at one step, so a humanized note cannot fall to velocity
  // zero.
  double u = clampd(std::round(v * 127) / 127, kVelocityFloor, 1.0);
  // A result within half a step of the input keeps the input's own value, so rounding alone
  // changes nothing: 0.6 rounds to 76/127, about 0.598, and stays 0.6.
  float out_v = std::fabs(u - v0) < 1.0 / 254 ? float(v0) : float(u);
  *out_velocity = out_v;

  *out_tick = tick;
  if (timing != 0) {
    double n = spread(k, seed, 1, 0x65, 0xC9);
    // The drift is a slow curve through one random value per 7680 ticks, joined by cosine easing.
    // Tick 11520 gives q 1.5, i 1 and c 0.5, halfway between values 1 and 2.
    double q = double(tick) / double(kDriftPeriod), i = std::floor(q);
    double c = (1 - std::cos((q - i) * kPi)) / 2;
    // Keyed by the period and not by the note, so notes close together in time lean the same way
    // whatever their number.
    auto drift_of = [&](double period) { return rnd(uint64_t(int64_t(period)) * kT, seed, kDriftSalt); };
    double d = (1 - c) * drift_of(i) + c * drift_of(i + 1);
    // Feel trades the note's own jitter for the shared drift: at 0 the mix is all jitter, at 100
    // percent a quarter jitter and three quarters drift.
    double mix = (1 - 0.75 * f) * n + 0.75 * f * d;
    // Narrows the random part as the bias grows, so the sum stays within -1..1. With e at 0.5 the
    // mix runs from 0 to 1; with e at 1 it is 1 whatever was drawn.
    mix = mix * (1 - std::fabs(e)) + e;
    mix += 0.375 * f * clampd(2 * (0.7 - double(out_v)), -1, 1);  // soft notes later, loud earlier
    // Accented notes move less, and from feel 80 percent on a downbeat with accent 1 gets damp 0
    // and does not move at all.
    double damp = 1 - (1.25 * f < 1 ? 1.25 * f : 1) * h;
    // Positive is later. Timing 0.5, damp 1 and mix 0.5 give 60 ticks.
    int64_t shift = int64_t(std::round(timing * double(kSixteenth) * damp * mix));
    int64_t t = stepscr_add_sat(tick, shift);
    if (t < 0) t = 0;
    // end is exclusive, so the last tick allowed is end - 1; an end of zero or less sets no upper
    // bound.
    if (end > 0 && t >= end) t = end - 1;
    *out_tick = t;
  }
  *out_length = length;
  if (spread_l != 0) {
    // Full spread reaches from nothing to double the length. Results below 2 become 1 so no note
    // gets an empty length, and the upper test comes before the cast because converting 2^63 or
    // more to int64_t is undefined.
    double l = std::round((1 + spread_l * spread(k, seed, 3, 0x67, 0xCB)) * double(length));
    *out_length = l < 2 ? 1 : l >= 0x1p63 ? INT64_MAX : int64_t(l);
  }
}

namespace {

constexpr int kHistory = 2048;
// One slot more than the history holds, so a track with too many notes shows as a count above
// kHistory instead of being cut off unnoticed.
constexpr int kCurrent = kHistory + 1;
constexpr int kRing = 32;
constexpr int kPlaces = 8192;  // the position table's slots: notes plus moves stay below half
constexpr uint8_t kUnmuted = 100;

int64_t tick_of(const step_event& e) { return stepscr_ev<int64_t>(e, L::ev_tick); }
int64_t length_of(const step_event& e) { return stepscr_ev<int64_t>(e, L::ev_length); }
uint32_t velocity_bits(const step_event& e) { return stepscr_ev<uint32_t>(e, L::ev_velocity); }
int8_t note_of(const step_event& e) { return int8_t(e.bytes[L::ev_note]); }
void put_tick(step_event* e, int64_t t) { memcpy(e->bytes + L::ev_tick, &t, 8); }

// ---- the series ----

struct entry {
  step_event base, current;
};
// Belongs to one series number on one event list; stepscr_humanize starts afresh when either
// differs. In each entry, base is the note before humanizing and current is the note as last seen
// or written.
struct {
  int32_t number = -1;
  uintptr_t list = 0;
  entry history[kHistory];
  int count = 0;
  hum_settings ring[kRing];
  // Runs on past the ring's size: the newest settings sit at (pushed - 1) % kRing, and only the
  // last 32 can still be tried.
  int pushed = 0;  // settings pushed in all
} series;

// one job's tables
step_event now[kCurrent];
// Runs parallel to now: a claimed note already has a history entry. rematch sets the flags, and
// stepscr_humanize then reads them to find the notes that are new to the series.
bool claimed[kCurrent];
int order[kCurrent];
int order_count;
step_event unmatched[kHistory];
step_event targets[kHistory];
int changed_entries[kHistory];
step_event move_old[kHistory], move_new[kHistory];
int move_entries[kHistory];
uint8_t move_written[kHistory];
entry kept[kHistory];

// qsort passes its comparator no context, so stepscr_hum_order reaches the records through this
// pointer.
const step_event* order_table = now;

// The notes sorted by number then tick; the first of a run at or after (note, tick).
int order_cmp(int8_t note, int64_t tick, const step_event& e) {
  if (note != note_of(e)) return note < note_of(e) ? -1 : 1;
  int64_t t = tick_of(e);
  return tick < t ? -1 : tick > t ? 1 : 0;
}
// Works on the order that rematch has sorted over now. Returns order_count if every note sorts
// before the wanted one.
int lower_bound(int8_t note, int64_t tick) {
  int lo = 0, hi = order_count;
  while (lo < hi) {
    int mid = (lo + hi) / 2;
    if (order_cmp(note, tick, now[order[mid]]) > 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}
// The first unclaimed note equal in number, tick, length and velocity bits; -1 none.
int find_unclaimed(int8_t note, int64_t tick, int64_t length, uint32_t velocity) {
  for (int i = lower_bound(note, tick); i < order_count && order_cmp(note, tick, now[order[i]]) == 0; i++) {
    int at = order[i];
    if (!claimed[at] && length_of(now[at]) == length && velocity_bits(now[at]) == velocity) return at;
  }
  return -1;
}

// ---- the position table: how many notes of a number start at a tick ----

struct place {
  int64_t tick;
  int32_t note, count;
  // Marks the slot as taken even when its count has dropped to 0. Slots are not freed one by one,
  // since a gap would end the probe for a place stored behind it.
  bool used;
};
place places[kPlaces];
int places_used;

uint64_t place_hash(int note, int64_t tick) {
  uint64_t x = uint64_t(tick) * kT ^ uint64_t(note) * kG;
  // The mask works as a modulo only while kPlaces is a power of two.
  return (x ^ (x >> 29)) & (kPlaces - 1);
}
place* place_of(int note, int64_t tick, bool make) {
  for (uint64_t i = place_hash(note, tick), n = 0; n < kPlaces; i = (i + 1) & (kPlaces - 1), n++) {
    place& p = places[i];
    if (!p.used) {
      // Half the table is enough: 2048 notes plus 2048 moves to new ticks make 4096 places. The
      // free half keeps probes short and lets a search for an absent place end early.
      if (!make || places_used >= kPlaces / 2) return nullptr;
      p = {tick, note, 0, true};
      places_used++;
      return &p;
    }
    if (p.note == note && p.tick == tick) return &p;
  }
  return nullptr;
}
void place_add(int note, int64_t tick, int d) {
  if (place* p = place_of(note, tick, true)) p->count += d;
}
int place_count(int note, int64_t tick) {
  place* p = place_of(note, tick, false);
  return p ? p->count : 0;
}

// ---- scope ----

struct scope {
  bool filtered;
  step_sel_filter f;
};
bool in_scope(const scope& s, const step_event& e) {
  return !s.filtered || stepscr_selection_match(s.f, uintptr_t(e.bytes));
}

// The undo step's pad: the spread pad, one selected row's pad, else none.
int humanize_cell(const step_edit_ctx& c, const step_job& job) {
  if (c.window_start < 0) return c.current_pad >= 0 && c.current_pad < 128 ? c.current_pad : -1;
  uint32_t rows = uint32_t(job.rows) & 0xFFFF;
  // The lowest set bit is the row within the bank: bank 2 with rows 0x0008 gives pad 35. Several
  // rows have no single pad, so the result is -1.
  return __builtin_popcount(rows) == 1 ? c.bank * 16 + __builtin_ctz(rows) : -1;
}

hum_settings settings_of(const step_job& job) {
  hum_settings s;
  // The copy below relies on hum_settings being the job's humanize block followed by bar_ticks. A
  // field added on one side only stops the build here.
  static_assert(sizeof s == sizeof job.humanize + sizeof job.bar_ticks);
  memcpy(&s, job.humanize, sizeof job.humanize);
  s.bar_ticks = job.bar_ticks;
  return s;
}

// Copies the whole base record first and then replaces tick, velocity and length, so the other
// bytes of out are the base's.
void humanized(const hum_settings& s, const step_event& base, int64_t end, step_event* out) {
  int64_t t, l;
  float v;
  // the note as the unsigned byte it is: the order above reads it signed, the hash must not
  hum_note(&s, tick_of(base), length_of(base), base.bytes[L::ev_note], end, &t, &v, &l,
           stepscr_ev<float>(base, L::ev_velocity));
  *out = base;
  put_tick(out, t);
  memcpy(out->bytes + L::ev_velocity, &v, 4);
  memcpy(out->bytes + L::ev_length, &l, 8);
}

// The history's entries matched to the track's notes as they are now; notes an undo or redo moved
// found again under the series' settings. Returns the bases that were moved since.
int rematch(int n, int64_t end, int* found_again) {
  memset(claimed, 0, sizeof(bool) * size_t(n));
  order_count = n;
  for (int i = 0; i < n; i++) order[i] = i;
  qsort(order, size_t(n), sizeof order[0], stepscr_hum_order);
  int lost = 0, kept_count = 0;
  for (int i = 0; i < series.count; i++) {
    const step_event& cur = series.history[i].current;
    int at = find_unclaimed(note_of(cur), tick_of(cur), length_of(cur), velocity_bits(cur));
    if (at < 0) {
      unmatched[lost++] = series.history[i].base;
      continue;
    }
    claimed[at] = true;
    // Takes the record as it is on the track now: the match looks at four fields only, and other
    // bytes, such as the mute, may have changed since.
    kept[kept_count++] = {series.history[i].base, now[at]};
  }
  *found_again = 0;
  int ring = series.pushed < kRing ? series.pushed : kRing;
  for (int u = 0; u < lost; u++) {
    const step_event& base = unmatched[u];
    // Round -1 tries the base itself, which is where an undo of the first shuffle or a cancel
    // leaves the note; then come the settings, newest first.
    for (int r = -1; r < ring; r++) {
      step_event want = base;
      if (r >= 0) humanized(series.ring[(series.pushed - 1 - r) % kRing], base, end, &want);
      int at = find_unclaimed(note_of(want), tick_of(want), length_of(want), velocity_bits(want));
      if (at < 0) continue;
      claimed[at] = true;
      kept[kept_count++] = {base, now[at]};
      (*found_again)++;
      break;
    }
  }
  memcpy(series.history, kept, sizeof(entry) * size_t(kept_count));
  series.count = kept_count;
  return lost;
}

}  // namespace

// qsort is not stable, so equal notes are ordered by index; find_unclaimed then takes the earliest
// in the list first.
int stepscr_hum_order(const void* a, const void* b) {
  int x = *static_cast<const int*>(a), y = *static_cast<const int*>(b);
  const step_event &p = order_table[x], &q = order_table[y];
  if (int c = order_cmp(note_of(p), tick_of(p), q)) return c;
  return x < y ? -1 : x > y ? 1 : 0;
}

// The arrays keep their old contents, which is harmless because count and pushed decide what is
// read.
void stepscr_humanize_reset() {
  series.number = -1;
  series.list = 0;
  series.count = 0;
  series.pushed = 0;
}

// Matches the history to the track, adopts new notes in scope, plans a target for each entry, then
// writes the differences as one undo step. The history follows only edits that went through, so
// the next run starts from what the track really holds.
void stepscr_humanize(const step_job& job) {
  step_edit_ctx c;
  int64_t step, end;
  if (!stepscr_prologue(&c, "humanize", &step, &end)) return;
  uintptr_t host = stepscr_host(c);
  uintptr_t list = peek_ptr(c.controller + L::stepedit_list);
  if (!host || !list) return;
  bool cancel = job.flag != 0;
  hum_settings set = settings_of(job);
  if (job.count != series.number || list != series.list) {
    stepscr_humanize_reset();
    series.number = job.count;
    series.list = list;
  }
  // Reads the whole track whatever the scope: matching needs each note, and notes outside the
  // scope also block ticks.
  int n = stepscr_collect_range(list, INT64_MIN, INT64_MAX, 0, now, kCurrent);
  if (n > kHistory) {
    if (context_popup) context_popup("", "Humanize: more than 2048 notes\non the track. Nothing changed.");
    return;
  }
  int found_again = 0;
  int lost = rematch(n, end, &found_again);
  if (lost > 0)
    bkn_log("stepscr: humanize: %d notes moved since, %d of them found again (undo / redo); the others are their own "
            "original now\n",
            lost, found_again);

  scope sc{};
  int64_t grid = job.step_ticks > 0 ? job.step_ticks : step;
  // Three scopes: the selected rows, else the one spread note when there is no pad window, else
  // the whole track with no filter.
  if (job.rows) {
    if (!stepscr_selection_filter(c, job, grid, 0, &sc.f)) return;
    sc.filtered = true;
  } else if (c.window_start < 0) {
    if (c.spread_note < 0) return;
    sc.filtered = true;
    sc.f.from = -(int64_t(1) << 62);
    sc.f.to = INT64_MAX;
    sc.f.grid = step;
    sc.f.mode = c.spread_mode;
    sc.f.note = c.spread_note;
    sc.f.row_mask = -1;
  }
  // Must follow rematch: a note it recognised already has its base, while adopting it here would
  // make its shuffled position the new original.
  for (int i = 0; i < n && series.count < kHistory; i++)
    if (!claimed[i] && in_scope(sc, now[i])) {
      claimed[i] = true;
      series.history[series.count++] = {now[i], now[i]};
    }

  memset(places, 0, sizeof places);
  places_used = 0;
  for (int i = 0; i < n; i++) place_add(note_of(now[i]), tick_of(now[i]), 1);

  int scoped = 0, changes = 0, kept_tick = 0;
  for (int i = 0; i < series.count; i++) {
    entry& e = series.history[i];
    // Tests both records, so a note shuffled over the selection's edge is still reached from the
    // place it came from as well as from where it is now.
    if (!in_scope(sc, e.base) && !in_scope(sc, e.current)) continue;
    scoped++;
    step_event want = e.base;
    if (!cancel) humanized(set, e.base, end, &want);
    int note = note_of(e.current);
    int64_t from = tick_of(e.current), to = tick_of(want);
    // Two notes of one number may not be brought together on a tick. The note then keeps its
    // present tick but still takes the new velocity and length. The table is updated entry by
    // entry, so a tick that an earlier entry left is free for a later one.
    if (to != from && place_count(note, to) > 0) {
      to = from;
      kept_tick++;
    }
    place_add(note, from, -1);
    place_add(note, to, 1);
    // Built on current, not on base, so changes made to other fields since the note was adopted
    // survive a shuffle and a cancel.
    step_event t = e.current;
    put_tick(&t, to);
    memcpy(t.bytes + L::ev_velocity, want.bytes + L::ev_velocity, 4);
    memcpy(t.bytes + L::ev_length, want.bytes + L::ev_length, 8);
    if (memcmp(t.bytes, e.current.bytes, kEventRecord) == 0) continue;
    targets[changes] = t;
    changed_entries[changes++] = i;
  }

  int moved = 0, points = 0;
  if (changes > 0) {
    char text[64];
    alignas(8) unsigned char group[24];
    // moves and replaces one by one would be as many Undo steps
    const char* verb = cancel ? "Cancel Humanize" : "Humanize";
    if (stepscr_undo_open(host, stepscr_undo_label(text, c, verb, 0, humanize_cell(c, job)), group) != 1) {
      bkn_log("stepscr: humanize: no undo group -- nothing\n");
      return;
    }
    int moves = 0;
    for (int k = 0; k < changes; k++) {
      entry& e = series.history[changed_entries[k]];
      // Notes that change tick go through Nudge Events with their new velocity and length
      // included; those that stay are replaced singly further down.
      if (tick_of(targets[k]) == tick_of(e.current)) continue;
      move_old[moves] = e.current;
      move_new[moves] = targets[k];
      move_entries[moves++] = changed_entries[k];
    }
    if (moves > 0) {
      if (stepscr_nudge_events(host, list, move_old, move_new, moves, "humanize", &points, move_written) > 0) {
        for (int k = 0; k < moves; k++) {
          // A note that was not written keeps its old current, so the history does not claim a
          // move the track lacks.
          if (!move_written[k]) continue;
          series.history[move_entries[k]].current = move_new[k];
          moved++;
        }
      } else {
        bkn_log("stepscr: humanize: Nudge Events made no command (%d notes not moved)\n", moves);
      }
    }
    for (int k = 0; k < changes && F().replace_event; k++) {
      entry& e = series.history[changed_entries[k]];
      // A tick that still differs here means the move failed; the note is then left entirely as it
      // was, velocity and length too.
      if (tick_of(targets[k]) != tick_of(e.current)) continue;
      if (memcmp(targets[k].bytes, e.current.bytes, kEventRecord) == 0) continue;  // moved above
      stock_cmd_ref r = F().replace_event(host, list, e.current.bytes, targets[k].bytes);
      stepscr_release(r);
      if (r.command) e.current = targets[k];
    }
    if (F().group_end) F().group_end(group);
  }

  // Repeating the last settings adds nothing, as that would push older ones out of the ring. A
  // cancel needs no entry because rematch tries the bases anyway.
  if (!cancel && !(series.pushed > 0 && series.ring[(series.pushed - 1) % kRing] == set))
    series.ring[series.pushed++ % kRing] = set;

  char message[64];
  if (cancel && changes > 0) {
    snprintf(message, sizeof message, "Humanize cancelled\n%d notes back", changes);
    if (context_popup) context_popup("", message);
  } else if (!cancel && scoped == 0) {
    snprintf(message, sizeof message, "Humanize: no notes%s", job.rows ? " in the selection" : " on the track");
    if (context_popup) context_popup("", message);
  }
  bkn_log("stepscr: humanize %s var %d timing %d vel %d len %d feel %d eager %d pads %04x steps %d..%d: %d of %d "
          "notes, %d moved (%d points), %d kept their tick, %d originals\n",
          cancel ? "cancel" : "shuffle", set.variation, set.timing, set.velocity, set.length, set.feel, set.eager,
          uint32_t(job.rows) & 0xFFFF, job.first, job.last, scoped, changes, moved, points, kept_tick, series.count);
  stepscr_model_refresh(nullptr);
  S.changes.fetch_add(1);
}

// ---- mutes ----

namespace {
step_event mute_notes[kCollectMax];
// Parallel to mute_notes: the list each note came from, needed because notes of several tracks are
// edited in one go.
uintptr_t mute_lists[kCollectMax];
}  // namespace

// Toggles the selection as a whole, either on drum tracks or on pads. The notes are collected
// first and nothing is written until the count and the undo group are settled, so a refusal leaves
// them untouched.
void stepscr_mute_notes(const step_job& job) {
  step_edit_ctx c;
  int64_t step, end;
  if (!stepscr_prologue(&c, "mute", &step, &end)) return;
  uintptr_t host = stepscr_host(c);
  bool tracks = job.flag == 1;
  int n = 0;
  if (tracks) {
    uintptr_t drum[16];
    int count = padroute_drum_tracks(drum);
    for (int i = 0; i < count && i < 16; i++) {
      // Bit i of the mask selects drum track i: 0x5 takes tracks 0 and 2.
      if (!(job.mask >> i & 1) || !F().event_list) continue;
      uintptr_t list = F().event_list(c.sequence, drum[i], 0);
      if (!list) continue;
      int k = stepscr_collect_range(list, job.from, job.to, stepscr_tv_step(), mute_notes + n, kCollectMax - n);
      for (int j = n; j < n + k; j++) mute_lists[j] = list;
      n += k;
      // A full buffer looks the same whether the notes just fit or some were left out, so exactly
      // kCollectMax is refused as well.
      if (n >= kCollectMax) {
        bkn_log("stepscr: mute: more than %d notes in the selection -- no edit\n", kCollectMax);
        return;
      }
    }
  } else {
    uintptr_t list = stepscr_track_list(c);
    step_sel_filter f;
    int64_t grid = job.step_ticks > 0 ? job.step_ticks : step;
    if (list && stepscr_selection_filter(c, job, grid, 0, &f)) {
      n = stepscr_collect_selection(list, f, mute_notes);
      // Checked before the loop below, which would otherwise write past the end of mute_lists.
      if (n > kCollectMax) {
        bkn_log("stepscr: mute: more than %d notes in the selection -- no edit\n", kCollectMax);
        return;
      }
      for (int j = 0; j < n; j++) mute_lists[j] = list;
    }
  }
  // Starts false for an empty selection, so finding nothing does not count as everything muted.
  bool all_muted = n > 0;
  for (int i = 0; i < n; i++) all_muted = all_muted && mute_notes[i].bytes[L::ev_play] == 0;
  // A play value of 0 is muted. Three muted notes and one sounding give 0, so the last is muted
  // too; only when all four are muted does the next call unmute them.
  uint8_t play = all_muted ? kUnmuted : 0;
  int written = 0;
  if (n > 0 && host) {
    int cell = tracks ? -1 : c.window_start < 0 ? c.current_pad : -1;
    if (!tracks && c.window_start >= 0) {
      uint32_t rows = uint32_t(job.rows) & 0xFFFF;
      // Names one pad for the undo label: the single selected row, or with no rows the job's row
      // counted from the window's start. Several rows give -1.
      cell = rows ? (__builtin_popcount(rows) == 1 ? c.bank * 16 + __builtin_ctz(rows) : -1) : c.window_start + job.row;
    }
    char text[64];
    alignas(8) unsigned char group[24];
    if (stepscr_undo_open(host,
                          stepscr_undo_label(text, c, all_muted ? "Unmute Notes" : "Mute Notes", tracks ? job.mask : 0,
                                             cell),
                          group) != 1) {
      bkn_log("stepscr: mute: no undo group -- no edit\n");
      return;
    }
    for (int i = 0; i < n && F().replace_event; i++) {
      // In a mixed selection the notes already muted need no command.
      if (mute_notes[i].bytes[L::ev_play] == play) continue;
      step_event copy = mute_notes[i];
      copy.bytes[L::ev_play] = play;
      stepscr_release(F().replace_event(host, mute_lists[i], mute_notes[i].bytes, copy.bytes));
      written++;
    }
    if (F().group_end) F().group_end(group);
  }
  bkn_log("stepscr: %s %s: %d notes, %d written\n", all_muted ? "unmute" : "mute", tracks ? "tracks" : "pads", n,
          written);
  stepscr_model_refresh(nullptr);
  S.changes.fetch_add(1);
}
