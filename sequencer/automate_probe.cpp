// The automation developer probes: words that write test ramps and log levels and automation
// states, and the figures of the capture on the stock apply of automation during playback.
// Words arrive on the command-file thread; work on stock objects runs on the stock UI thread.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/bklog.h"
#include "core/builds/build.h"
#include "core/builds/layout.h"
#include "core/peek.h"
#include "sequencer/automate.h"

namespace {

namespace L = stock_layout;

constexpr int kProgramTarget = 257, kVolumeParam = 7, kPadLevelParam = 518, kPadStateOther = 514;
constexpr int kPointKind = 2;
constexpr int kInsertParamBase = 0x6000, kInsertParamLast = 0x9FFF, kSlotStride = 0x1000, kSlotShift = 12;
constexpr int kInsertLevelIndex = 12;  // the insert parameter a ramp's rest is read from
constexpr int kLpFilter = 45;          // the effect id of the LP Filter
constexpr int kSubmixMost = 7;
constexpr int kRing = 32;
// The limit matches whole microseconds: a gap of 1000999 ns still divides down to 1000 us, so a
// split is a gap that shows as 1001 us or more.
constexpr int64_t kSplitNs = 1000999;
constexpr int kStatesShown = 16;
constexpr int kArgs = 8;
// Both limits must stay within the signed bit fields of request: 2^30 fits 32 bits and 65536 fits
// 18 bits, whose largest value is 131071.
constexpr long kTrackMost = 1 << 16, kTickMost = 1L << 30;  // what a line may name

automate_probe_stock S;
// Set after S is filled, so a word that sees it true also sees the complete table.
std::atomic<bool> active;

// ---- the capture's figures ----

struct ring_entry {
  std::atomic<int64_t> tick, ns;
  std::atomic<float> value;
};
struct probe_figures {
  // count is the number of volume points ever recorded and is not capped at kRing; t0_ns is 0
  // while no tick 0 is waiting for its tick 1.
  std::atomic<int64_t> all, program, volume, level518, t0_applies, pairs, max_us, splits, max_tick, t0_ns, count;
  std::atomic<float> last;
  ring_entry ring[kRing];
} fig;

// ---- requests: each word's numbers ride in its job's captured bytes ----

enum job_kind { kRamp, kLevel, kState };
// Widths fit what the words accept: ticks to 2^30, tracks -7..65536, params to 0x9FFF.
struct request {
  int64_t lo : 32, hi : 32;
  // The fields are signed, so each needs a spare bit: 8 bits hold 0..100, 9 hold -1..127, 17 hold
  // 0x9FFF (40959). The widths add up to 64, which with lo and hi makes 16 bytes. Widening one
  // means narrowing another.
  int64_t track : 18, pad : 9, p0 : 8, p1 : 8, param : 17, kind : 4;
};
// run copies a whole request out of the captured bytes, so the two sizes must agree.
static_assert(sizeof(request) == sizeof(ui_closure::captured));

int64_t i64(uintptr_t at) { return int64_t(peek_ptr(at)); }
void* ptr(uintptr_t v) { return reinterpret_cast<void*>(v); }
float f32(uintptr_t at) {
  uint32_t bits = peek_u32(at, 0);
  float v;
  memcpy(&v, &bits, sizeof v);
  return v;
}

uintptr_t project_now() { return S.project ? S.project() : 0; }
// A zero track gives a zero program, so callers can pass a failed lookup straight in and test only
// the result.
uintptr_t program_of(uintptr_t track) { return track ? peek_ptr(track + L::track_program) : 0; }

// Drum track n (from 1), or 0; `count` gets the drum-track count.
uintptr_t drum_track(int n, int* count) {
  uintptr_t tracks[16];
  const int c = S.drum_tracks ? S.drum_tracks(tracks) : 0;
  // Filled even when n is out of range; ramp_job passes n = 0 just to get the count for its log
  // line.
  if (count) *count = c;
  // The words accept track numbers far above 16; this check against the real count is what keeps
  // the index inside the array.
  return n >= 1 && n <= c ? tracks[n - 1] : 0;
}

// Bus track k (from 1) of the project's bus-track vector, or 0.
uintptr_t bus_track(uintptr_t project, int k) {
  const uintptr_t begin = project ? peek_ptr(project + L::project_bus_tracks) : 0;
  const uintptr_t end = project ? peek_ptr(project + L::project_bus_tracks + 8) : 0;
  // The end is compared with the begin before subtracting, as the unsigned difference would
  // otherwise wrap to a huge count. With 24 bytes between them there are 3 tracks, so k = 3 is
  // read at begin + 16 and k = 4 gives 0.
  if (!begin || end < begin || k < 1 || uintptr_t(k) > (end - begin) / 8) return 0;
  return peek_ptr(begin + 8 * uintptr_t(k - 1));
}

// ---- words ----

struct words {
  char word[16], second[16];
  long v[kArgs];
  int n = 0;  // numbers read
  bool bad = false;  // a token that is no number
};

words split(const char* line) {
  // Zeroing matters: numbers the line does not give read as 0, and second stays an empty string
  // when it is not copied.
  words w{};
  while (*line == ' ' || *line == '\t') line++;
  size_t len = strcspn(line, " \t\r\n");
  // A word over 15 characters is cut to fit. No known word is that long, so a cut one matches none
  // of them.
  if (len >= sizeof w.word) len = sizeof w.word - 1;
  memcpy(w.word, line, len);
  w.word[len] = 0;
  // Steps over the full word, not the cut length, so the tail of an overlong word is not taken for
  // a number.
  line += strcspn(line, " \t\r\n");
  // line itself stays put, so the second token is kept as text here and also read by the number
  // loop below. For "autoprobe ring" that sets bad, which autoprobe does not look at.
  const char* rest = line + strspn(line, " \t");
  size_t second = strcspn(rest, " \t\r\n");
  // A second token too long for the buffer is left empty, not cut, so it cannot match by its first
  // letters.
  if (second < sizeof w.second) {
    memcpy(w.second, rest, second);
    w.second[second] = 0;
  }
  for (;;) {
    while (*line == ' ' || *line == '\t' || *line == '\r' || *line == '\n') line++;
    if (!*line) break;
    char* end;
    // Base 0 takes hex and octal as well as decimal: 0x6000 reads as 24576, and 010 as 8.
    long v = strtol(line, &end, 0);
    // Three cases end the reading: no digits at all, digits with something glued on such as "12x",
    // and a number beyond the eighth, which would not fit in v. The numbers before it are kept.
    if (end == line || (*end && !strchr(" \t\r\n", *end)) || w.n == kArgs) {
      w.bad = true;
      break;
    }
    w.v[w.n++] = v;
    line = end;
  }
  return w;
}

bool in(long v, long lo, long hi) { return v >= lo && v <= hi; }

void run(void* captured);
void post(const request& r) {
  // Two 64-bit words carry the 16 bytes of the request by value, so the job needs no memory that
  // outlives this call. Without a poster the request is dropped, though the word still counts as
  // handled.
  uint64_t words[2];
  memcpy(words, &r, sizeof r);
  if (S.post_to_ui) ui_post(S.post_to_ui, run, words[0], words[1]);
}

int autoramp(const words& w) {
  // A missing seventh number means param 0: the lane is then the pad's level or the program's
  // volume, as pad says.
  const long track = w.v[0], pad = w.v[1], param = w.n > 6 ? w.v[6] : 0;
  // An insert parameter belongs to the whole program, so it is accepted only with pad -1. A Submix
  // has no default lane here and must name a parameter.
  const bool submix = track < 0, lane_ok = param == 0 || (pad == -1 && in(param, kInsertParamBase, kInsertParamLast));
  const bool ok = !w.bad && (w.n == 6 || w.n == 7) && in(track, -kSubmixMost, kTrackMost) && track != 0 &&
                  in(pad, -1, 127) && in(w.v[2], 0, kTickMost) && in(w.v[3], 0, kTickMost) && in(w.v[4], 0, 100) &&
                  in(w.v[5], 0, 100) && lane_ok && (!submix || param != 0);
  if (!ok) {
    bkn_log("automate: autoramp <track 1.., -k = Submix k (param only)> <pad 0..127, -1 = track volume> <lo> <hi> "
            "<p0 %%> <p1 %%> [param 0x6000+]\n");
    // A refused line still returns 1, because the word was recognised and its usage has been
    // logged.
    return 1;
  }
  request r{};
  r.kind = kRamp, r.track = track, r.pad = pad, r.lo = w.v[2], r.hi = w.v[3], r.p0 = w.v[4], r.p1 = w.v[5];
  r.param = param;
  post(r);
  return 1;
}

// The automation states of an object: its vector's first bytes and the byte of a parameter.
struct states {
  uintptr_t begin = 0;
  long n = 0;
  // -1 means the vector has no byte for this parameter, which keeps it apart from the stored
  // values 0..255.
  int at(int param) const { return param < n ? int(peek_u32(begin + uintptr_t(param), 0) & 0xff) : -1; }
};

states states_of(uintptr_t vector) {
  states s;
  s.begin = peek_ptr(vector + L::autostates_begin);
  const uintptr_t end = peek_ptr(vector + L::autostates_end);
  // One byte per parameter, so the distance is the count. A null begin or an end before it gives
  // an empty vector.
  s.n = s.begin && end >= s.begin ? long(end - s.begin) : 0;
  return s;
}

void log_states(const char* who, const states& s) {
  // Sixteen bytes print as 2 + 15 x 3 = 47 characters and a terminator, which fits in 50; keep
  // this in step with the format below. The dash remains when there are no states.
  char text[3 * kStatesShown + 2] = "-";
  size_t used = 0;
  for (int i = 0; i < kStatesShown && i < s.n; i++) used += size_t(snprintf(text + used, sizeof text - used, "%s%02x", i ? " " : "", s.at(i)));
  bkn_log("autoprobe: %s n %ld [0..15] %s\n", who, s.n, text);
}

void probe_log(int track) {
  // The capture's figures come first so that they are logged even when the track has no program.
  bkn_log("autoprobe: applied all %ld, note 0x101 %ld, 0x101/7 %ld (last %.4f), Level 518 %ld\n", long(fig.all.load()),
          long(fig.program.load()), long(fig.volume.load()), double(fig.last.load()), long(fig.level518.load()));
  const uintptr_t program = program_of(drum_track(track, nullptr));
  if (!program) {
    bkn_log("autoprobe: no program for track %d\n", track);
    return;
  }
  const states p = states_of(program + this_build.traits.program_bus + L::bus_fields_size);
  log_states("program 0x101", p);
  bkn_log("autoprobe: program state[7] = %d\n", p.at(kVolumeParam));
  const int note = int(peek_u32(program + L::program_pad_notes, uint32_t(-1)));
  const uintptr_t pads = peek_ptr(program + L::program_pads_begin);
  // The first pad's pointer is read only when the vector holds something.
  const uintptr_t instrument = pads && peek_ptr(program + L::program_pads_end) > pads ? peek_ptr(pads) : 0;
  if (!instrument) {
    bkn_log("autoprobe: no instrument for pad 0 (note %d)\n", note);
    return;
  }
  const states i = states_of(instrument + L::instr_autostates);
  log_states("pad 0", i);
  bkn_log("autoprobe: pad 0 (note %d) state[518] = %d, state[514] = %d\n", note, i.at(kPadLevelParam),
          i.at(kPadStateOther));
}

void ring_log() {
  bkn_log("autoprobe: t0 applies %ld t0->t1 pairs %ld max_us %ld split %ld maxtick %ld\n", long(fig.t0_applies.load()),
          long(fig.pairs.load()), long(fig.max_us.load()), long(fig.splits.load()), long(fig.max_tick.load()));
  const int64_t count = fig.count.load();
  // Shows at most the last 32 records, oldest first. With count 40, k runs 8..39: slots 8..31 hold
  // the older ones, and slots 0..7 were overwritten by records 32..39.
  const int64_t shown = count < kRing ? count : kRing;
  int64_t before = -1;
  for (int64_t k = count - shown; k < count; k++) {
    const ring_entry& e = fig.ring[k % kRing];
    const int64_t ns = e.ns.load();
    // The gap to the record before, in whole microseconds; the first one shown has none and prints
    // -1.
    bkn_log("autoprobe: ring tick %ld value %.4f dt_us %ld\n", long(e.tick.load()), double(e.value.load()),
            long(before < 0 ? -1 : (ns - before) / 1000));
    before = ns;
  }
}

// ---- jobs (UI thread) ----

void ramp_job(const request& r) {
  const int track = int(r.track), pad = int(r.pad), lo = int(r.lo), hi = int(r.hi), p0 = int(r.p0), p1 = int(r.p1);
  int param = int(r.param);
  const uintptr_t project = project_now();
  const uintptr_t sequence = project ? peek_ptr(project + L::project_current_sequence) : 0;
  const uintptr_t controller = S.controller ? S.controller() : 0;
  const uintptr_t writer = controller ? peek_ptr(controller + L::stepedit_host) : 0;
  int count = 0;
  const uintptr_t drum = track > 0 ? drum_track(track, &count) : 0;
  // No drum track is wanted for a Submix; the call only fills the count for the message below.
  if (track < 0) drum_track(0, &count);
  // The writer is reached through the shown step edit controller, so without that screen there is
  // nothing to make the undoable edit with.
  if (!sequence || !writer || (track > 0 && !drum)) {
    bkn_log("automate: no sequence / writer (open Step Edit) / track %d of %d\n", track, count);
    return;
  }
  automation_target t{};
  uintptr_t list = 0;
  if (track > 0) {
    const uintptr_t program = program_of(drum);
    list = S.event_list ? S.event_list(sequence, drum, 0) : 0;
    // This runs for insert lanes too, so a missing program or a bad pad is refused before the
    // insert is read; the target it fills is then replaced below.
    if (!automate_target(program, pad, &t)) {
      bkn_log("automate: no target (pad %d)\n", pad);
      return;
    }
    if (param) {
      // For example 0x7003 is 0x1003 above the base, and shifting by 12 leaves slot 1; 0x9FFF, the
      // highest accepted, gives slot 3.
      const int slot = (param - kInsertParamBase) >> kSlotShift;
      // The read doubles as the test for an insert: a negative value means the slot has none.
      const float rest = S.insert_get ? S.insert_get(program, slot, kInsertLevelIndex) : -1;
      if (rest < 0) {
        bkn_log("automate: no insert in slot %d of track %d\n", slot, track);
        return;
      }
      // With a level of 1.0 the ramp's percentages are plain fractions, so 50 % writes 0.5. The
      // rest comes from parameter 12 of the slot, whichever parameter is ramped.
      t = automation_target{kProgramTarget, param, 1.0f, rest, program, kProgramTarget, 0};
    }
  } else {
    const int k = -track;
    const uintptr_t bus = bus_track(project, k), program = program_of(bus);
    int slot = (param - kInsertParamBase) >> kSlotShift;
    // Exactly 0x6000 on a Submix does not mean parameter 0 of slot 0: it asks for the LP Filter
    // wherever it sits. The filter is searched for first and added only when absent, so repeating
    // the word does not pile up copies. Found in slot 2, it turns param into 0x6000 + 0x2000 + 12
    // = 0x800C.
    if (param == kInsertParamBase && program) {
      slot = S.insert_find ? S.insert_find(program, kLpFilter) : -1;
      if (slot < 0 && S.insert_add) slot = S.insert_add(program, kLpFilter, -1);
      if (slot >= 0 && S.insert_set) S.insert_set(program, slot, kInsertLevelIndex, 1.0f);
      bkn_log("automate: spike Submix %d LP Filter slot %d\n", k, slot);
      if (slot < 0) return;
      param = kInsertParamBase + slot * kSlotStride + kInsertLevelIndex;
    }
    const int index = param & (kSlotStride - 1);
    // Equal ticks together with equal percentages make the word a query: the current value is
    // logged and no ramp is written. With 0x6000 the filter step above has already run by then.
    if (p0 == p1 && lo == hi) {
      bkn_log("automate: spike Submix %d param %#x = %.4f\n", k, unsigned(param),
              double(program && S.insert_get ? S.insert_get(program, slot, index) : -1));
      return;
    }
    list = bus && S.event_list ? S.event_list(sequence, bus, 0) : 0;
    const float rest = program && S.insert_get ? S.insert_get(program, slot, kInsertLevelIndex) : -1;
    bkn_log("automate: spike Submix %d track %p bus %p list %p rest %.4f\n", k, ptr(bus), ptr(program), ptr(list),
            double(rest));
    // Checked after the log line, so a failed lookup can be seen there as a null pointer or a rest
    // of -1.
    if (!list || rest < 0) return;
    t = automation_target{kProgramTarget, param, 1.0f, rest, program, kProgramTarget, 0};
  }
  // The sequence's length is read from the controller at this moment, on the UI thread, and not
  // when the word arrived.
  automate_ramp(writer, list, &t, lo, hi, p0, p1, ramp_linear, i64(controller + L::stepedit_seq_ticks));
}

void level_job(const request& r) {
  const int track = int(r.track), pad = int(r.pad);
  const uintptr_t program = program_of(drum_track(track, nullptr));
  automation_target t{};
  if (!program || !automate_target(program, pad, &t)) {
    bkn_log("autolevel: no program / target for track %d pad %d\n", track, pad);
    return;
  }
  // A pad has just its own level to show; pad -1 goes on to compare the program's level with the
  // owner's volume and the four insert slots, where -1 stands for no value.
  if (pad >= 0) {
    bkn_log("autolevel: track %d pad %d level %.4f\n", track, pad, double(t.level));
    return;
  }
  float ins[4];
  for (int slot = 0; slot < 4; slot++)
    ins[slot] = S.insert_get ? S.insert_get(program, slot, kInsertLevelIndex) : -1;
  bkn_log("autolevel: track %d pad -1 level %.4f trackvol %.4f ins12 %.4f %.4f %.4f %.4f\n", track, double(t.level),
          double(f32(program + L::program_owner + L::owner_volume)), double(ins[0]), double(ins[1]), double(ins[2]),
          double(ins[3]));
}

void state_job(const request& r) {
  const int track = int(r.track);
  const uintptr_t program = program_of(drum_track(track, nullptr));
  if (!program) {
    bkn_log("autostate: no program for track %d\n", track);
    return;
  }
  // The pad field carries the new state 0..2 for this word. Logging straight afterwards in the
  // same job shows the states as the stock call left them.
  if (S.set_automation_state) S.set_automation_state(program, 0, kVolumeParam, int(r.pad));
  probe_log(track);
}

void run(void* captured) {
  request r;
  // Copied out whole before use, mirroring the copy in post.
  memcpy(&r, captured, sizeof r);
  switch (r.kind) {
    case kRamp:
      ramp_job(r);
      break;
    case kLevel:
      level_job(r);
      break;
    case kState:
      state_job(r);
      break;
  }
}

}  // namespace

void automate_probe_use(const automate_probe_stock& stock) {
  // The table must be complete before active is set, since the words test active on another thread
  // and then use S.
  S = stock;
  active.store(true);
}

void automate_probe_reset() {
  fig.all = fig.program = fig.volume = fig.level518 = fig.t0_applies = fig.pairs = fig.max_us = fig.splits = 0;
  // The ring's entries are left as they are; with count at 0 ring_log shows none of them.
  fig.max_tick = fig.t0_ns = fig.count = 0;
  fig.last = 0;
}

int automate_cmd(const char* line) {
  // Until the table is given every line is passed over with 0, as an unknown word is.
  if (!active.load() || !line) return 0;
  const words w = split(line);
  if (!strcmp(w.word, "autoramp")) return autoramp(w);
  if (!strcmp(w.word, "autolevel")) {
    if (w.bad || w.n != 2 || w.v[0] < 1 || w.v[0] > kTrackMost || !in(w.v[1], -1, 127)) {
      bkn_log("autolevel <track 1..> <pad -1..127>\n");
      return 1;
    }
    request r{};
    // These fields are narrow, so the range checks above have to come before they are filled.
    r.kind = kLevel, r.track = w.v[0], r.pad = w.v[1];
    post(r);
    return 1;
  }
  if (!strcmp(w.word, "autostate")) {
    if (w.bad || w.n != 2 || w.v[0] < 1 || w.v[0] > kTrackMost || !in(w.v[1], 0, 2)) {
      bkn_log("autostate <track 1..> <state 0..2>\n");
      return 1;
    }
    request r{};
    r.kind = kState, r.track = w.v[0], r.pad = w.v[1];
    post(r);
    return 1;
  }
  if (!strcmp(w.word, "autoprobe")) {
    if (!strcmp(w.second, "ring")) {
      ring_log();
      return 1;
    }
    // A missing, unreadable or out-of-range track falls back to track 1 and is not refused.
    probe_log(w.n > 0 && w.v[0] >= 1 && w.v[0] <= kTrackMost ? int(w.v[0]) : 1);
    return 1;
  }
  return 0;
}

int automate_probe_apply(uintptr_t, uintptr_t, uintptr_t event) {
  unsigned char b[L::ev_size];
  fig.all.fetch_add(1);
  // The event is copied in one go and its fields taken from the copy. One that cannot be read is
  // counted in all and nowhere else.
  if (peek_bytes(b, event, sizeof b) != 0) return 0;
  int64_t tick;
  int32_t target, param;
  float value;
  memcpy(&tick, b + L::ev_tick, sizeof tick);
  memcpy(&target, b + L::ev_target, sizeof target);
  memcpy(&param, b + L::ev_param, sizeof param);
  memcpy(&value, b + L::ev_value, sizeof value);
  if (b[L::ev_kind] == kPointKind && target == kProgramTarget) {
    fig.program.fetch_add(1);
    if (param == kVolumeParam) {
      fig.volume.fetch_add(1);
      fig.last.store(value);
      const int64_t now = S.now_ns ? S.now_ns() : 0;
      // The old count picks the slot, so two applies at once get different ones as long as they
      // are not 32 apart.
      ring_entry& e = fig.ring[fig.count.fetch_add(1) % kRing];
      e.tick.store(tick);
      e.value.store(value);
      e.ns.store(now);
      // Raises the maximum without a lock: a failed exchange reloads m, and the loop ends once the
      // stored value is at least this tick.
      for (int64_t m = fig.max_tick.load(); tick > m && !fig.max_tick.compare_exchange_weak(m, tick);) {
      }
      if (tick == 0) {
        // 0 is reserved for "no tick 0 waiting", so a clock reading of 0 is stored as 1.
        fig.t0_ns.store(now ? now : 1);
        fig.t0_applies.fetch_add(1);
      } else if (tick == 1) {
        // Taking the start time also clears it, so a tick 1 pairs with one tick 0 at most. Tick 0
        // at 5000000 ns and tick 1 at 6200000 ns give a gap of 1200000: max_us rises to 1200 if it
        // was lower, and the pair counts as split.
        if (const int64_t t0 = fig.t0_ns.exchange(0)) {
          fig.pairs.fetch_add(1);
          const int64_t gap = now - t0;
          for (int64_t m = fig.max_us.load(); gap / 1000 > m && !fig.max_us.compare_exchange_weak(m, gap / 1000);) {
          }
          if (gap > kSplitNs) fig.splits.fetch_add(1);
        }
      }
      return 0;
    }
  }
  // Reached by everything but the program's volume points; neither the kind nor the target is
  // tested for this figure.
  if (param == kPadLevelParam) fig.level518.fetch_add(1);
  return 0;
}
