// The step screen's view model: the current sequence condensed into one fixed record per page,
// built on the stock UI thread, with the page after the playhead's built ahead while playing.
#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstring>
#include <mutex>

#include "core/bklog.h"
#include "core/builds/layout.h"
#include "core/padroute.h"
#include "core/peek.h"
#include "core/settings.h"
#include "core/utf8.h"
#include "sequencer/stepscr/stepscr.h"
#include "sequencer/stepscr/stepscr_state.h"
#include "sequencer/stepscr/stepscr_stock.h"
#include "sequencer/stepscr/stepscr_walk.h"

stepscr_gesture_copies stepscr_gc;

namespace {

namespace L = stock_layout;

// Bounds that keep the arithmetic of a damaged list or a stray page number in range.
constexpr int64_t kTickLimit = int64_t(1) << 40;
constexpr int64_t kStepLimit = int64_t(1) << 32;
constexpr int kPageLimit = 1 << 20;
constexpr int kTuneLo = -117, kTuneHi = 123;
constexpr int kQuarter = 960;
constexpr int kSpreadLogLines = 64;

std::mutex model_mutex;
step_snapshot current_copy, follow_copy;
std::atomic<int> timesig_logged{0};

// UI thread only: what the last build saw, for the follow page and the spread bookkeeping.
uintptr_t built_sequence;
int built_view;
int spread_pad_before = -1;
int logged_pad = -2, logged_mode = -1, logged_slices = -1;

int64_t clamp64(int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : v > hi ? hi : v; }
int64_t peek_i64(uintptr_t a) { return int64_t(peek_ptr(a)); }
int32_t peek_i32(uintptr_t a, int32_t dflt) { return int32_t(peek_u32(a, uint32_t(dflt))); }

int rows_of(int rows) { return rows >= 1 && rows <= kRows ? rows : kRows; }

// What the model reads of one event record (`note_event` false for the other kinds).
struct note_view {
  bool note_event;
  int64_t tick, length;
  float velocity;
  int note;  // low 7 bits
  int play;
  uint16_t mask;
  int tune_byte, slice_byte;
};
void parse_note(const unsigned char* r, note_view* n) {
  step_event e;
  memcpy(e.bytes, r, sizeof e.bytes);
  n->tick = clamp64(stepscr_ev<int64_t>(e, L::ev_tick), -kTickLimit, kTickLimit);
  n->note_event = e.bytes[L::ev_kind] == L::ev_kind_note;
  n->length = clamp64(stepscr_ev<int64_t>(e, L::ev_length), -kTickLimit, kTickLimit);
  n->velocity = stepscr_ev<float>(e, L::ev_velocity);
  n->note = e.bytes[L::ev_note] & 127;
  n->play = e.bytes[L::ev_play];
  n->mask = stepscr_ev<uint16_t>(e, L::ev_varmask);
  n->tune_byte = e.bytes[L::ev_varbytes + L::var_tune];
  n->slice_byte = e.bytes[L::ev_varbytes + L::var_slice];
}

// UI thread only: the walk's read-ahead is too large for its stack.
step_fast_walk walker;

// How a walk ended: whether it saw every note before `covered` (the whole list: INT64_MAX), and
// the longest of them.
struct walk_seen {
  int64_t covered = INT64_MIN;
  int64_t longest = 0;
};

// Walks a list's events in tick order from `from` (notes before it are not read); `visit` answers
// false to stop, and should do so at `stop` or later, where reading ahead ends. `head`: the tree
// header's root, first, last and count, when read already.
template <class F>
walk_seen each_event(uintptr_t list, F visit, int64_t from = INT64_MIN, int64_t stop = INT64_MAX,
                     const uint64_t* head = nullptr) {
  walk_seen seen;
  if (from <= -kTickLimit) from = INT64_MIN;  // the model clamps its ticks
  if (head)  // the tree's root and count already read
    stepscr_fast_begin_at(&walker, list + L::clip_evheader, head[0], int64_t(head[3]), from, stop);
  else
    stepscr_fast_list(&walker, list, from, stop);
  note_view n;
  for (const unsigned char* r; (r = stepscr_fast_next(&walker));) {
    parse_note(r, &n);
    if (!visit(n)) {
      if (from == INT64_MIN) seen.covered = n.tick;
      return seen;
    }
    if (n.note_event && n.length > seen.longest) seen.longest = n.length;
  }
  if (from == INT64_MIN && !walker.failed) seen.covered = INT64_MAX;
  return seen;
}

// UI thread only: what the current page's walks saw, kept by the refresh for its follow page
// (nothing runs between its two builds, so the lists are as they were).
struct list_memo {
  uintptr_t list;
  walk_seen seen;
  uint64_t notes[2];
};
list_memo memos[16];
int memo_count;
bool memo_record, memo_use;

const list_memo* memo_of(uintptr_t list) {
  for (int i = 0; memo_use && i < memo_count; i++)
    if (memos[i].list == list) return &memos[i];
  return nullptr;
}
void memo_put(uintptr_t list, const walk_seen& seen, const uint64_t* notes) {
  if (!memo_record || memo_count >= 16) return;
  memos[memo_count++] = {list, seen, {notes ? notes[0] : 0, notes ? notes[1] : 0}};
}

// UI thread only: what a whole walk of a list found (its note numbers and its longest note), kept
// across refreshes while the stock's change signal and the list's tree header say the list is as
// it was; a refresh then reads only what its page needs.
struct list_key {
  int usable;
  uint64_t stamp;
  uint64_t head[4];  // the tree's root, first and last node and its count, read in one safe read
};
static_assert(L::clip_evcount == L::clip_evheader + 32);
struct list_summary {
  uintptr_t list;
  list_key key;
  uint64_t notes[2];
  int64_t longest;
};
constexpr int kSummaries = 32;
list_summary summaries[kSummaries];
unsigned summary_next;

// Taken before a walk, so a change during it leaves a key that no longer matches; `head` the
// header when it was read already.
list_key key_of(uintptr_t list, const uint64_t* head = nullptr) {
  list_key k{};
  if (head) memcpy(k.head, head, sizeof k.head);
  k.usable = list && stepscr_list_stamp(list, &k.stamp) &&
             (head || peek_bytes(k.head, list + L::clip_evheader + L::rb_parent, sizeof k.head) == 0);
  return k;
}
const list_summary* summary_of(uintptr_t list, const list_key& k) {
  if (!k.usable) return nullptr;
  for (const list_summary& s : summaries)
    if (s.list == list && s.key.stamp == k.stamp && memcmp(s.key.head, k.head, sizeof k.head) == 0) return &s;
  return nullptr;
}
void summary_put(uintptr_t list, const list_key& k, const walk_seen& seen, const uint64_t* notes) {
  if (!k.usable || seen.covered != INT64_MAX) return;
  list_summary* slot = nullptr;
  for (list_summary& s : summaries)
    if (s.list == list) slot = &s;
  if (!slot) slot = &summaries[summary_next++ % kSummaries];
  *slot = {list, k, {notes ? notes[0] : 0, notes ? notes[1] : 0}, seen.longest};
}
// What a list holds past the records its page's walk gave: the rest read in no order.
struct scan_sum {
  uint64_t notes[2];
  int64_t longest;
  void add(int note, int64_t length) {
    notes[note >> 6] |= uint64_t(1) << (note & 63);
    if (length > longest) longest = length;
  }
};
void scan_visit(const unsigned char* r, void* context) {
  if (r[L::ev_kind] != L::ev_kind_note) return;
  int64_t length;
  memcpy(&length, r + L::ev_length, sizeof length);
  static_cast<scan_sum*>(context)->add(r[L::ev_note] & 127, clamp64(length, -kTickLimit, kTickLimit));
}
// After a walk from the first note that stopped at the page end: the rest of the list added to
// `sum`; the whole list seen when it could be read.
walk_seen rest_of_list(scan_sum* sum) {
  walk_seen seen;
  if (stepscr_fast_rest(&walker, scan_visit, sum)) seen.covered = INT64_MAX;
  seen.longest = sum->longest;
  return seen;
}
walk_seen seen_of(const list_summary& s) {
  walk_seen seen;
  seen.covered = INT64_MAX;
  seen.longest = s.longest;
  return seen;
}

// UI thread only: the Track View rows of the last current-page and follow-page builds as their
// walks placed them (before the pads' mutes and the lanes are applied), kept by list, key and
// page, so a row whose list has not changed is copied instead of walked. A row that met the cell
// limit, or marked notes of a gesture, is not kept.
struct kept_row {
  uintptr_t list;
  list_key key;
  int64_t ps, pe, step, unit;
  int first, n;
};
struct kept_build {
  kept_row rows[kRows];
  int count, used;
  step_cell cells[kCells];
};
kept_build kept_pool[3];
kept_build* kept[2] = {&kept_pool[0], &kept_pool[1]};
kept_build* kept_next = &kept_pool[2];
int build_slot = -1;  // 0 the refresh's current page, 1 its follow page, -1 another build

const kept_row* kept_find(const kept_build** in, uintptr_t list, const list_key& k, const step_snapshot& s,
                          int64_t ps, int64_t pe, int64_t step, int64_t unit) {
  for (const kept_build* b : kept)
    for (int i = 0; i < b->count; i++) {
      const kept_row& r = b->rows[i];
      if (r.list == list && r.key.stamp == k.stamp && !memcmp(r.key.head, k.head, sizeof k.head) && r.ps == ps &&
          r.pe == pe && r.step == step && r.unit == unit && s.cell_count + r.n < kCells) {
        *in = b;
        return &r;
      }
    }
  return nullptr;
}
void kept_put(uintptr_t list, const list_key& k, const step_snapshot& s, int first, int64_t ps, int64_t pe,
              int64_t step, int64_t unit) {
  kept_build* b = kept_next;
  int n = s.cell_count - first;
  if (build_slot < 0 || !k.usable || s.cell_count >= kCells || b->count >= kRows || b->used + n > kCells) return;
  memcpy(&b->cells[b->used], &s.cells[first], sizeof(step_cell) * size_t(n));
  b->rows[b->count++] = {list, k, ps, pe, step, unit, b->used, n};
  b->used += n;
}

// Where a walk for a page may start when an earlier walk saw every note before the page: no note
// before it can reach into the page or snap onto it.
int64_t page_walk_from(const walk_seen& seen, int64_t ps, int64_t unit) {
  if (seen.covered < ps) return INT64_MIN;
  int64_t back = seen.longest > unit / 2 ? seen.longest : unit / 2;
  return ps - back;
}

int spread_value(const note_view& n, int mode) {
  if (mode == 1) return n.mask & (1u << L::var_slice) ? (n.slice_byte + 1) / 2 : -1;
  return n.mask & (1u << L::var_tune) ? n.tune_byte - 117 : 3;
}

// The grid unit: the Time Correct when it divides the step, else the step.
int64_t unit_of(int64_t step, int64_t tc) { return tc > 0 && tc < step && step % tc == 0 ? tc : step; }
int64_t snap_to(int64_t t, int64_t step, int64_t unit) {
  return step > 0 && unit > 0 ? unit * stepscr_floor_div(t + unit / 2, unit) : t;
}

int track_muted(uintptr_t track) {
  if (!track) return 0;
  if (stepscr_up().trkmute_muted.call_or(0, track)) return 1;
  uintptr_t program = peek_ptr(track + L::track_program);
  return program && (peek_u32(program + L::program_flags2, 0) & 1);
}

int drum_index(uintptr_t track, const uintptr_t* tracks, int count) {
  for (int i = 0; i < count; i++)
    if (tracks[i] == track) return i;
  return -1;
}

// The first time signature of the sequence, checked; its lengths kept for the views.
void read_timesig(uintptr_t sequence) {
  uintptr_t list = peek_ptr(sequence + L::sequence_timesig);
  uintptr_t begin = list ? peek_ptr(list + L::timesig_begin) : 0;
  uintptr_t end = list ? peek_ptr(list + L::timesig_end) : 0;
  if (!begin || end < begin || end - begin < L::tsentry_size) return;
  int32_t numerator = peek_i32(begin + L::tsentry_numerator, 0);
  int32_t beat = peek_i32(begin + L::tsentry_beat, 0);
  if (numerator >= 1 && numerator <= 32 && beat >= 60 && beat <= 3840 && 3840 % beat == 0) {
    stepscr_st.bar_ticks.store(numerator * beat);
    stepscr_st.beat_ticks.store(beat);
    if ((end - begin) / L::tsentry_size > 1 && timesig_logged.exchange(1) == 0)
      bkn_log("stepscr: more time signatures in the sequence: the views use the first\n");
  } else if (timesig_logged.exchange(1) == 0) {
    bkn_log("stepscr: time signature %d x %d ticks not used\n", numerator, beat);
  }
}

// Places notes into cells: one slot per row (Pad View) or note number (Track View) holds the cell
// opened last for it.
struct placer {
  step_snapshot* s;
  int64_t step, unit, ps, pe;
  int32_t slot[128];

  void reset() {
    for (int32_t& i : slot) i = -1;
  }
  int64_t snap(int64_t t) const { return snap_to(t, step, unit); }
  int64_t column(int64_t offset) const { return offset * 18 / step; }
  static void fill(step_cell* c, int row, int64_t offset, int64_t length, float velocity, int note, int marked,
                   int silent) {
    *c = step_cell{};
    c->row = row;
    c->offset = offset;
    c->length = length;
    c->span = length;
    c->velocity = velocity;
    c->note = note;
    c->marked = marked;
    c->silent = silent;
    c->count = 1;
    c->last_offset = offset;
  }
  void open(int key, int row, int64_t offset, const note_view& n, int note, int marked, int silent) {
    if (s->cell_count >= kCells) return;
    int i = s->cell_count++;
    fill(&s->cells[i], row, offset, n.length, n.velocity, note, marked, silent);
    slot[key] = i;
  }
  void cut(int i, int64_t offset) {
    if (i < 0) return;
    step_cell& c = s->cells[i];
    if (offset >= c.offset && offset < c.offset + c.span) c.span = offset - c.offset;
  }
  void place(int key, int row, const note_view& n, int note, int marked, int silent) {
    int64_t offset = n.tick - ps;
    int i = slot[key];
    bool on_page = i >= 0 && snap(s->cells[i].offset) >= 0;
    if (snap(n.tick) < ps) {
      if (on_page) return;
      cut(i, offset);
      if (n.tick + n.length <= ps) return;
      if (i >= 0)
        fill(&s->cells[i], row, offset, n.length, n.velocity, note, marked, silent);
      else
        open(key, row, offset, n, note, marked, silent);
      return;
    }
    if (on_page && (s->cell_count >= kCells || column(offset) - column(s->cells[i].last_offset) <= 2)) {
      step_cell& c = s->cells[i];
      int64_t d = offset - c.last_offset, end = c.offset + c.span;
      if (d < 27 || (d >= 0 && d < 240 && offset < end)) c.overlap = 1;
      c.last_offset = offset;
      if (n.length > c.length) c.length = n.length;
      if (offset + n.length > end) end = offset + n.length;
      c.span = end - c.offset;
      c.marked |= marked;
      c.silent &= silent;
      c.count++;
      return;
    }
    cut(i, offset);
    open(key, row, offset, n, note, marked, silent);
  }
  void preview(int row, const note_view& n, int note, int marked, int silent) {
    step_cell* c = &s->preview[s->preview_count++];
    fill(c, row, n.tick - ps, n.length, n.velocity, note, marked, silent);
  }
};

bool picked(int track, int note, int64_t tick) {
  int n = stepscr_gc.tv_picked_count;
  if (n < 0 || n > kCollectMax) return false;
  for (int i = 0; i < n; i++) {
    const step_picked& p = stepscr_gc.tv_picked[i];
    if (p.track == track && p.note == note && p.tick == tick) return true;
  }
  return false;
}

bool marked_tick(int64_t tick) {
  int lo = 0, hi = stepscr_gc.mark_count;
  if (hi < 0 || hi > kCollectMax) return false;
  const step_mark* m = stepscr_gc.marks;
  while (lo < hi) {
    int mid = (lo + hi) / 2;
    if (m[mid].list < 0 || (m[mid].list == 0 && m[mid].tick < tick))
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo < stepscr_gc.mark_count && m[lo].list == 0 && m[lo].tick == tick;
}

bool has(const uint64_t set[2], int note) { return set[note >> 6] >> (note & 63) & 1; }

// Pads [first, first + n) of a program in three calls: their notes (-1 unreadable), their
// instruments (0 none) and those instruments' mute bits. Returns the pads the program holds.
struct pad_rows {
  int32_t note[128];
  uintptr_t instrument[128];
  int muted[128];
};
int read_pads(uintptr_t program, int first, int n, pad_rows* out) {
  for (int i = 0; i < n; i++) out->note[i] = -1, out->instrument[i] = 0, out->muted[i] = 0;
  if (!program || first < 0 || n <= 0 || first + n > 128) return 0;
  uintptr_t span[2] = {0, 0};
  unsigned char ok[128];
  peek_range ends[2] = {{&span[0], program + L::program_pads_begin, 8}, {&span[1], program + L::program_pads_end, 8}};
  peek_ranges(ends, 2, ok);
  uintptr_t begin = ok[0] && ok[1] ? span[0] : 0, end = span[1];
  int64_t pads = begin && end >= begin ? int64_t((end - begin) / 8) : 0;
  int held = pads > first ? int(std::min<int64_t>(pads - first, n)) : 0;
  peek_range tables[2] = {{out->note, program + L::program_pad_notes + 4 * size_t(first), 4 * size_t(n)},
                          {out->instrument, begin + 8 * size_t(first), 8 * size_t(held)}};
  peek_ranges(tables, held > 0 ? 2 : 1, ok);
  if (!ok[0])
    for (int i = 0; i < n; i++) out->note[i] = -1;
  if (held == 0 || !ok[1]) held = 0;
  for (int i = held; i < n; i++) out->instrument[i] = 0;
  uint32_t flags[128] = {};
  peek_range mutes[128];
  int at[128], m = 0;
  for (int i = 0; i < held; i++)
    if (out->instrument[i]) at[m] = i, mutes[m++] = {&flags[i], out->instrument[i] + L::mix_mute, 4};
  peek_ranges(mutes, m, ok);
  for (int k = 0; k < m; k++) out->muted[at[k]] = ok[k] && (flags[at[k]] & 1);
  return int(std::min<int64_t>(pads, 128));
}

int below(const uint64_t set[2], int note) {
  uint64_t low = note >= 64 ? set[0] : set[0] & ((uint64_t(1) << note) - 1);
  uint64_t high = note >= 64 ? set[1] & ((uint64_t(1) << (note - 64)) - 1) : 0;
  return __builtin_popcountll(low) + __builtin_popcountll(high);
}

void track_view(step_snapshot* s, const step_edit_ctx& c, int page) {
  stepscr_state& st = stepscr_st;
  const stepscr_fns& f = stepscr_fn();
  int rows = s->rows;
  int step_index = int(clamp64(st.tv_step_index.load(), 0, 7));
  s->page_start = int(clamp64(page >= 0 ? page : st.tv_scroll.load(), 0, kPageLimit));
  s->step_ticks = kStepTicks[step_index];
  s->tc_ticks = clamp64(peek_i64(c.controller + L::stepedit_step_ticks), -kStepLimit, kStepLimit);
  st.step_ticks_seen.store(s->tc_ticks);
  s->seq_ticks = clamp64(peek_i64(c.controller + L::stepedit_seq_ticks), -kTickLimit, kTickLimit);
  s->valid = 1;
  placer p{s, s->step_ticks, unit_of(s->step_ticks, s->tc_ticks), int64_t(s->page_start) * kQuarter, 0, {}};
  p.pe = p.ps + 16 * p.step;

  uintptr_t tracks[16];
  int count = padroute_drum_tracks(tracks);
  s->track_count = count;
  s->current_index = drum_index(c.track, tracks, count);
  s->pick_track = stepscr_up().trksel_preview.call_or(-1, s->current_index, count);
  int cursor = s->pick_track >= 0 ? s->pick_track : st.tv_cursor.load();
  s->first_row = cursor >= rows ? cursor - rows + 1 : 0;
  s->select_done = st.cursor_moves_applied.load();
  bool names = settings_tv_names();
  bool picking = st.tv_nudge[4].load() != 0;

  const stepscr_gesture_copies& g = stepscr_gc;
  int serial = g.tv_serial.load();
  bool ended = st.tv_nudge[0].load() == serial && st.tv_nudge[3].load() != 0;
  int64_t base = st.tv_nudge[0].load() == serial ? clamp64(st.tv_nudge[1].load(), -kTickLimit, kTickLimit) : 0;
  int64_t lo = clamp64(g.tv_from.load(), -kTickLimit, kTickLimit);
  int64_t hi = clamp64(g.tv_to.load(), -kTickLimit, kTickLimit);

  // What the rows read of the stock, gathered for all rows in one call per stage: the tracks'
  // programs and their lists' tree headers; the programs' silenced flags, pad vectors and pad
  // notes; after the walks, the pads and the mute flags of the note numbers the cells show.
  struct row_reads {
    uintptr_t track, list, program;
    uint64_t head[4];
    uint32_t flags2;
    uintptr_t pads[2];
    int32_t pad_note[128];
    uintptr_t instrument[128];
    uint32_t mute[128];
    unsigned char ok[4];
    int first_cell, first_preview;
    uint64_t notes[2];
  };
  static row_reads rr[kRows];  // UI thread only
  kept_next->count = kept_next->used = 0;
  static peek_range ranges[4 * kRows + 128 * kRows];
  static unsigned char ok[4 * kRows + 128 * kRows];
  int shown = 0;
  for (int k = 0; k < rows && s->first_row + k < count; k++, shown++) {
    row_reads& r = rr[k];
    r.track = tracks[s->first_row + k];
    r.list = f.event_list ? f.event_list(c.sequence, r.track, 0) : 0;
    r.program = 0, r.flags2 = 0, r.pads[0] = r.pads[1] = 0;
  }
  int n = 0;
  for (int k = 0; k < shown; k++) {
    ranges[n++] = {&rr[k].program, rr[k].track + L::track_program, 8};
    if (rr[k].list) ranges[n++] = {rr[k].head, rr[k].list + L::clip_evheader + L::rb_parent, sizeof rr[k].head};
  }
  peek_ranges(ranges, n, ok);
  n = 0;
  for (int k = 0; k < shown; k++) {
    row_reads& r = rr[k];
    if (!ok[n++]) r.program = 0;
    r.ok[0] = 0;
    if (r.list) r.ok[0] = ok[n++];
  }
  n = 0;
  for (int k = 0; k < shown; k++)
    if (rr[k].program) {
      ranges[n++] = {&rr[k].flags2, rr[k].program + L::program_flags2, 4};
      ranges[n++] = {rr[k].pads, rr[k].program + L::program_pads_begin, 16};
      ranges[n++] = {rr[k].pad_note, rr[k].program + L::program_pad_notes, sizeof rr[k].pad_note};
    }
  peek_ranges(ranges, n, ok);
  n = 0;
  for (int k = 0; k < shown; k++) {
    row_reads& r = rr[k];
    if (!r.program) continue;
    if (!ok[n++]) r.flags2 = 0;
    if (!ok[n++]) r.pads[0] = r.pads[1] = 0;
    r.ok[1] = ok[n++];
  }

  for (int k = 0; k < shown; k++) {
    row_reads& r = rr[k];
    int index = s->first_row + k;
    uintptr_t track = r.track, list = r.list;
    s->row_has[k] = list != 0;
    s->row_muted[k] = track && (stepscr_up().trkmute_muted.call_or(0, track) || (r.flags2 & 1));
    s->row_colour[k] = stepscr_up().track_colour.call_or(0u, track);
    if (names) {
      char name[64];
      peek_string(track + L::track_name, name, sizeof name);
      utf8_copy(s->row_name[k], 5, name);
    }
    if (track == c.track) s->track_number = index + 1;
    r.first_cell = s->cell_count, r.first_preview = s->preview_count;
    r.notes[0] = r.notes[1] = 0;
    if (!list) continue;

    uint64_t* notes = r.notes;
    p.reset();
    // silent by the pads' mutes is added once the row's cells are known: a cell merges notes of one
    // number, so every pad of it muted silences all of them
    auto place = [&](const note_view& n) {
      p.place(n.note, k, n, n.note, picking && picked(index, n.note, n.tick), n.play == 0);
    };
    list_key key = key_of(list, r.ok[0] ? r.head : nullptr);
    const list_summary* known = summary_of(list, key);
    const list_memo* m = memo_of(list);
    const kept_build* kb = nullptr;
    const kept_row* again = known && !picking ? kept_find(&kb, list, key, *s, p.ps, p.pe, p.step, p.unit) : nullptr;
    if (again) {
      // the list and the page are as a kept build saw them: its cells, without a walk
      notes[0] = known->notes[0], notes[1] = known->notes[1];
      memcpy(&s->cells[s->cell_count], &kb->cells[again->first], sizeof(step_cell) * size_t(again->n));
      for (int i = 0; i < again->n; i++) s->cells[s->cell_count + i].row = k;
      s->cell_count += again->n;
    } else if (known || (m && m->seen.covered == INT64_MAX)) {
      // an earlier whole walk gave the lanes: the page reads only its notes
      const uint64_t* lanes = known ? known->notes : m->notes;
      notes[0] = lanes[0], notes[1] = lanes[1];
      each_event(
          list,
          [&](const note_view& n) {
            if (n.tick >= p.pe) return false;
            if (n.note_event) place(n);
            return true;
          },
          page_walk_from(known ? seen_of(*known) : m->seen, p.ps, p.unit), p.pe, r.ok[0] ? r.head : nullptr);
    } else {
      // the page in order, then the rest of the list in no order for its lanes
      scan_sum sum{{0, 0}, 0};
      each_event(
          list,
          [&](const note_view& n) {
            if (n.note_event) sum.add(n.note, n.length);
            if (n.tick >= p.pe) return false;
            if (n.note_event) place(n);
            return true;
          },
          INT64_MIN, p.pe, r.ok[0] ? r.head : nullptr);
      walk_seen seen = rest_of_list(&sum);
      notes[0] = sum.notes[0], notes[1] = sum.notes[1];
      memo_put(list, seen, notes);
      summary_put(list, key, seen, notes);
    }
    if (!picking && summary_of(list, key)) kept_put(list, key, *s, r.first_cell, p.ps, p.pe, p.step, p.unit);

    bool previewing = g.tv_preview.load() && index < 32 && (g.tv_mask.load() >> index & 1) && !ended;
    if (previewing && (base + lo < p.ps || base + hi > p.pe)) {
      int64_t stop = base + hi + p.step, start = base + lo - p.step;
      each_event(
          list,
          [&](const note_view& n) {
            if (n.tick >= stop || s->preview_count >= kPreviews) return false;
            if (!n.note_event || n.tick < start) return true;
            int64_t offset = n.tick - p.ps;
            if (!(p.snap(n.tick) < p.ps || n.tick >= p.pe)) return true;
            if (n.tick < p.ps && n.tick + n.length > p.ps && stepscr_cell_before_page(*s, k, n.note, offset))
              return true;
            p.preview(k, n, n.note, picking && picked(index, n.note, n.tick), n.play == 0);
            return true;
          },
          start, stop);
    }
  }

  // the note numbers each row shows, their pads and those pads' mutes, in two calls for all rows
  auto row_end = [&](int k, bool preview) {
    if (k + 1 < shown) return preview ? rr[k + 1].first_preview : rr[k + 1].first_cell;
    return preview ? s->preview_count : s->cell_count;
  };
  uint64_t asked[kRows][2] = {};
  int held[kRows] = {};
  n = 0;
  for (int k = 0; k < shown; k++) {
    row_reads& r = rr[k];
    if (s->row_muted[k] || !r.list || !r.program || !r.ok[1]) continue;
    for (int i = r.first_cell; i < row_end(k, false); i++)
      asked[k][s->cells[i].note >> 6] |= uint64_t(1) << (s->cells[i].note & 63);
    for (int i = r.first_preview; i < row_end(k, true); i++)
      asked[k][s->preview[i].note >> 6] |= uint64_t(1) << (s->preview[i].note & 63);
    int64_t pads = r.pads[0] && r.pads[1] >= r.pads[0] ? int64_t((r.pads[1] - r.pads[0]) / 8) : 0;
    held[k] = int(std::min<int64_t>(pads, 128));
    if ((asked[k][0] || asked[k][1]) && held[k] > 0)
      ranges[n++] = {r.instrument, r.pads[0], 8 * size_t(held[k])};
    else
      held[k] = 0;
  }
  peek_ranges(ranges, n, ok);
  n = 0;
  int m = 0;
  for (int k = 0; k < shown; k++) {
    if (held[k] == 0) continue;
    if (!ok[n++]) {
      held[k] = 0;
      continue;
    }
    row_reads& r = rr[k];
    for (int i = 0; i < held[k]; i++) {
      uint32_t note = uint32_t(r.pad_note[i]);
      r.mute[i] = 0;
      if (note < 128 && has(asked[k], int(note)) && r.instrument[i])
        ranges[m++] = {&r.mute[i], r.instrument[i] + L::mix_mute, 4};
    }
  }
  peek_ranges(ranges, m, ok);
  m = 0;
  for (int k = 0; k < shown; k++) {
    row_reads& r = rr[k];
    uint64_t muted[2] = {0, 0}, open[2] = {0, 0};
    for (int i = 0; i < held[k]; i++) {
      uint32_t note = uint32_t(r.pad_note[i]);
      if (note >= 128 || !has(asked[k], int(note))) continue;
      bool mute = false;
      if (r.instrument[i]) mute = ok[m++] && (r.mute[i] & 1);
      uint64_t* set = r.instrument[i] && mute ? muted : open;
      set[note >> 6] |= uint64_t(1) << (note & 63);
    }
    uint64_t silent[2] = {muted[0] & ~open[0], muted[1] & ~open[1]};
    const uint64_t* notes = r.notes;
    for (int i = r.first_cell; i < row_end(k, false); i++) s->cells[i].silent |= has(silent, s->cells[i].note);
    for (int i = r.first_preview; i < row_end(k, true); i++) s->preview[i].silent |= has(silent, s->preview[i].note);
    if (!r.list) continue;
    s->row_lanes[k] = __builtin_popcountll(notes[0]) + __builtin_popcountll(notes[1]);
    for (int i = r.first_cell; i < row_end(k, false); i++) s->cells[i].note = below(notes, s->cells[i].note);
    for (int i = r.first_preview; i < row_end(k, true); i++) s->preview[i].note = below(notes, s->preview[i].note);
  }
  if (build_slot >= 0) std::swap(kept[build_slot], kept_next);
}

void spread_log(const step_edit_ctx& c, int pad, int mode, uintptr_t list, int lo, int hi, int first) {
  int lines = 0, found = 0;
  each_event(list, [&](const note_view& n) {
    if (!n.note_event || n.note != c.spread_note) return true;
    found++;
    int value = spread_value(n, mode);
    if (lines++ < kSpreadLogLines)
      bkn_log("stepscr: spread: tick %" PRId64 " mask %04x mods0 %d mods15 %d -> %s %d\n", n.tick, unsigned(n.mask),
              n.tune_byte, n.slice_byte, mode == 1 ? "slice" : "tune", mode == 1 ? value : value - 3);
    return true;
  });
  bkn_log("stepscr: spread: pad %d note %d %s, %d slices, %d notes, values %d..%d, bank %d\n", pad + 1,
          c.spread_note, mode == 1 ? "Slice" : "Tune", c.slices, found, lo, hi, first);
}

void pad_view(step_snapshot* s, const step_edit_ctx& c, int page) {
  stepscr_state& st = stepscr_st;
  int rows = s->rows;
  uintptr_t tracks[16];
  int count = padroute_drum_tracks(tracks);
  s->track_number = drum_index(c.track, tracks, count) + 1;
  s->tc_ticks = clamp64(peek_i64(c.controller + L::stepedit_step_ticks), -kStepLimit, kStepLimit);
  st.step_ticks_seen.store(s->tc_ticks);
  s->step_ticks = st.zoom.load() ? s->tc_ticks : kStepTicks[clamp64(st.pv_step_index.load(), 0, 7)];
  s->seq_ticks = clamp64(peek_i64(c.controller + L::stepedit_seq_ticks), -kTickLimit, kTickLimit);
  s->view_bank = c.bank;
  s->window = c.window;
  if (c.window_start >= 0 && c.current_pad >= c.window_start && c.current_pad < c.window_start + rows)
    s->cursor_row = c.current_pad - c.window_start;

  const stepscr_fns& f = stepscr_fn();
  uintptr_t list = stepscr_track_list(c);
  int muted = track_muted(c.track);
  int8_t note_row[128];
  memset(note_row, -1, sizeof note_row);
  bool spread = c.window_start < 0;
  int scroll = 0, mode = c.spread_mode;
  if (!spread) {
    static pad_rows window;  // UI thread only
    int shown = c.window_start + rows <= 128 ? rows : 128 - c.window_start;
    read_pads(c.program, c.window_start, shown, &window);
    for (int j = 0; j < shown; j++) {
      int pad = c.window_start + j;
      s->row_has[j] = f.pad_in_use ? f.pad_in_use(c.program, pad) != 0 : 0;
      s->row_muted[j] = muted ? 1 : window.muted[j];
      int note = window.note[j];
      if (note >= 0 && note <= 127 && note_row[note] < 0) note_row[note] = int8_t(j);
    }
  } else {
    int pad = c.current_pad >= 0 && c.current_pad <= 127 ? c.current_pad : -1;
    if (pad != spread_pad_before) st.spread_scroll.store(0);
    spread_pad_before = pad;
    int lo = kTuneLo, hi = kTuneHi;
    bool logging = st.verbose.load() && (pad != logged_pad || mode != logged_mode || c.slices != logged_slices);
    if (mode == 1) {
      lo = 0;
      hi = (c.slices > 1 ? c.slices : 1) - 1;
      each_event(list, [&](const note_view& n) {
        if (n.note_event && n.note == c.spread_note) {
          int v = spread_value(n, mode);
          if (v < lo) lo = v;
          if (v > hi) hi = v;
        }
        return true;
      });
    }
    int top = hi - rows + 1 > lo ? hi - rows + 1 : lo;
    scroll = st.spread_scroll.load();
    for (;;) {
      int want = int(clamp64(scroll, lo, top));
      if (want == scroll || st.spread_scroll.compare_exchange_weak(scroll, want)) {
        scroll = want;
        break;
      }
    }
    s->view_bank = scroll;
    s->spread_mode = mode;
    s->spread_pad = pad;
    s->spread_lo = lo;
    s->spread_hi = hi;
    s->slices = c.slices;
    int pad_muted = muted ? 1 : stepscr_pad_muted(c.program, pad);
    for (int j = 0; j < rows; j++) {
      int v = scroll + j;
      s->row_has[j] = v >= lo && v <= hi && (mode != 1 || v < c.slices);
      s->row_muted[j] = pad_muted;
    }
    if (logging) {
      spread_log(c, pad, mode, list, lo, hi, scroll);
      logged_pad = pad, logged_mode = mode, logged_slices = c.slices;
    }
  }
  // the row of a note, -1 when it has none on this page of rows
  auto row_of = [&](const note_view& n) {
    if (!spread) return int(note_row[n.note]);
    if (n.note != c.spread_note) return -1;
    int r = spread_value(n, mode) - scroll;
    return r >= 0 && r < rows ? r : -1;
  };

  s->page_start = int(clamp64(page >= 0 ? page : st.page.load(), 0, kPageLimit)) * 16;
  if (s->step_ticks <= 0) return;
  s->valid = 1;
  placer p{s, s->step_ticks, unit_of(s->step_ticks, s->tc_ticks), s->step_ticks * s->page_start, 0, {}};
  p.pe = p.ps + 16 * p.step;
  p.reset();
  if (!list) return;
  bool marks = spread && stepscr_gc.marks_valid.load();
  list_key key = key_of(list);
  const list_summary* known = summary_of(list, key);
  const list_memo* m = memo_of(list);
  int64_t from = known ? page_walk_from(seen_of(*known), p.ps, p.unit)
                 : m   ? page_walk_from(m->seen, p.ps, p.unit)
                       : INT64_MIN;
  scan_sum sum{{0, 0}, 0};
  walk_seen seen = each_event(
      list,
      [&](const note_view& n) {
        if (n.note_event) sum.add(n.note, n.length);
        if (n.tick >= p.pe) return false;
        if (!n.note_event) return true;
        int r = row_of(n);
        if (r >= 0) p.place(r, r, n, 0, marks && marked_tick(n.tick), n.play == 0);
        return true;
      },
      from, p.pe);
  // with the change signal a list not known yet is read whole once (the rest in no order), so
  // later walks start near the page
  if (key.usable && !known && from == INT64_MIN) seen = rest_of_list(&sum);
  memo_put(list, seen, nullptr);
  summary_put(list, key, seen, nullptr);

  // notes the uncommitted knob gesture may bring onto the page
  const stepscr_gesture_copies& g = stepscr_gc;
  int serial = g.pv_serial.load();
  if (!st.gesture_preview.load() || (st.pv_commit[0].load() == serial && st.pv_commit[3].load() != 0)) return;
  int64_t base = st.pv_commit[0].load() == serial ? clamp64(st.pv_commit[1].load(), -kTickLimit, kTickLimit) : 0;
  int64_t first, end;
  if (g.pv_selection.load()) {
    first = clamp64(g.pv_first.load(), 0, kPageLimit * 16);
    end = clamp64(g.pv_last.load(), 0, kPageLimit * 16) + 1;
  } else {
    first = clamp64(g.pv_page.load(), 0, kPageLimit) * 16;
    end = first + 16;
  }
  int64_t lo = base - p.step + first * p.step, hi = base + p.step + end * p.step;
  if (lo >= p.ps - p.step && hi <= p.pe + p.step) return;
  each_event(
      list,
      [&](const note_view& n) {
        if (n.tick >= hi || s->preview_count >= kPreviews) return false;
        if (!n.note_event || n.tick < lo) return true;
        if (!(n.tick >= p.pe || p.snap(n.tick) < p.ps)) return true;
        int r = row_of(n);
        if (r < 0) return true;
        if (n.tick < p.ps && n.tick + n.length > p.ps && stepscr_cell_before_page(*s, r, -1, n.tick - p.ps))
          return true;
        p.preview(r, n, 0, 0, n.play == 0);
        return true;
      },
      lo, hi);
}

void build(step_snapshot* s, int page) {
  stepscr_state& st = stepscr_st;
  memset(s, 0, sizeof *s);
  s->pick_track = -1;
  s->cursor_row = -1;
  s->spread_pad = -1;
  int view = st.view.load() == 1;
  s->rows = rows_of(view ? st.tv_rows.load() : st.rows_shown.load());
  built_view = view;
  built_sequence = 0;

  step_edit_ctx c;
  int job = st.job_spread.exchange(-1);
  int ready = stepscr_edit_context(&c);
  st.job_spread.store(job);
  if (ready) {
    built_sequence = c.sequence;
    s->seq_index = peek_i32(c.sequence + L::sequence_index, -1);
    s->seq_count = peek_i32(c.project + L::project_sequence_count, 0);
    read_timesig(c.sequence);
    if (view)
      track_view(s, c, page);
    else
      pad_view(s, c, page);
    s->pad_bank = c.pad_bank;
    s->pads_in_use = stepscr_bank_pads_in_use(c);
  }
  for (int i = 0; i < 4; i++) s->pv_commit[i] = st.pv_commit[i].load();
  for (int i = 0; i < 5; i++) s->tv_nudge[i] = st.tv_nudge[i].load();
  s->value_number = stepscr_gc.marks_valid.load() ? st.value_number.load() : -1;
  s->value_written = st.value_written.load();
}

// The page after the playhead's, when following it: the Pad View page or the Track View first
// quarter, or -1.
int follow_page(const step_snapshot& s) {
  stepscr_state& st = stepscr_st;
  int64_t position = st.position.load();
  if (position < 0 || !s.valid || s.step_ticks < 1 || !settings_follow_playhead() || st.follow_hold.load()) return -1;
  position = clamp64(position, 0, kTickLimit);
  int64_t loop_start = built_sequence ? peek_i64(built_sequence + L::sequence_loop_start) : -1;
  int64_t loop_end = built_sequence ? peek_i64(built_sequence + L::sequence_loop_end) : -1;
  int64_t wrap = s.seq_ticks, target = 0;
  if (loop_start >= 0 && loop_start < loop_end && position < loop_end && (s.seq_ticks < 1 || s.seq_ticks >= loop_end))
    wrap = loop_end, target = loop_start;
  int64_t span = 16 * s.step_ticks;
  int64_t next = span * (position / span + 1);
  if (next >= wrap) next = target;
  if (built_view == 0) {
    int64_t number = next / span;
    return number < 0 || number > kPageLimit || number * 16 == s.page_start ? -1 : int(number);
  }
  int64_t q = s.step_ticks / 60;
  if (q < 1) return -1;
  int64_t number = next / kQuarter / q * q;
  return number < 0 || number > kPageLimit || number == s.page_start ? -1 : int(number);
}

}  // namespace

void stepscr_model_build(step_snapshot* out, int page) { build(out, page); }

void stepscr_model_refresh(void*) {
  static step_snapshot local;  // UI thread only; too large for its stack
  memo_count = 0;
  memo_record = true;
  build_slot = 0;
  build(&local, -1);
  build_slot = -1;
  memo_record = false;
  int page = follow_page(local);
  {
    std::lock_guard<std::mutex> lock(model_mutex);
    memcpy(&current_copy, &local, sizeof local);
    if (page < 0) follow_copy.valid = 0;
  }
  if (page >= 0) {
    memo_use = true;
    build_slot = 1;
    build(&local, page);
    build_slot = -1;
    memo_use = false;
    std::lock_guard<std::mutex> lock(model_mutex);
    memcpy(&follow_copy, &local, sizeof local);
  }
  stepscr_st.refresh_posted.store(0);
}

int stepscr_refresh_post() {
  if (stepscr_st.refresh_posted.exchange(1) != 0) return 0;
  if (stepscr_post(stepscr_model_refresh)) return 1;
  stepscr_st.refresh_posted.store(0);
  return 0;
}

int stepscr_cell_before_page(const step_snapshot& s, int row, int note, int64_t offset) {
  int64_t step = s.step_ticks;
  if (step <= 0 || snap_to(offset, step, unit_of(step, s.tc_ticks)) >= 0) return 0;
  int n = s.cell_count < 0 ? 0 : s.cell_count > kCells ? kCells : s.cell_count;
  for (int i = 0; i < n; i++) {
    const step_cell& c = s.cells[i];
    if (c.row == row && (note < 0 || c.note == note) && c.offset == offset) return 1;
  }
  return 0;
}

void stepscr_model_copy_current(step_snapshot* out) {
  std::lock_guard<std::mutex> lock(model_mutex);
  memcpy(out, &current_copy, sizeof *out);  // padding too: the thread compares copies byte for byte
}

int stepscr_model_promote_follow(step_snapshot* working, int page, int seq_index) {
  std::lock_guard<std::mutex> lock(model_mutex);
  if (!follow_copy.valid || follow_copy.seq_index != seq_index || !stepscr_snapshot_matches(follow_copy, page))
    return 0;
  memcpy(&current_copy, &follow_copy, sizeof follow_copy);
  memcpy(working, &follow_copy, sizeof follow_copy);
  return 1;
}

void stepscr_model_view(step_model_view* out) {
  std::lock_guard<std::mutex> lock(model_mutex);
  const step_snapshot& s = current_copy;
  *out = {s.valid,      s.window,      s.rows,        s.cursor_row, s.view_bank, s.tc_ticks,
          s.step_ticks, s.spread_mode, s.spread_lo, s.spread_hi, s.track_count};
}
