// The flash pass: the window of ticks the playhead passed, the walk of the event list over it,
// the deadlines and the twice-over switching off (l16flash.h).
#include "sample/l16flash.h"

#include <atomic>
#include <cstring>

#include "core/bklog.h"
#include "core/builds/layout.h"
#include "core/peek.h"

namespace L = stock_layout;

namespace {

constexpr int kPads = 128;

std::atomic<uint64_t> chop_mask[2];
std::atomic<int64_t> stop_tick{-1};
std::atomic<int> pending{0};

// UI thread only.
struct flash_state {
  int mode = 0;  // 0 16 Levels, 1 chop
  // 0 means the pad is not lit; otherwise the time in milliseconds at which it goes off.
  int64_t deadline[kPads] = {};
  uint64_t turned_off[2] = {};
  int64_t last_tick = -1;
  uintptr_t sequence = 0, track = 0;
} st;

bool link(uintptr_t node, size_t field, uintptr_t* out) { return node && peek_bytes(out, node + field, sizeof *out) == 0; }
bool tick_of(uintptr_t node, int64_t* tick) {
  return peek_bytes(tick, node + L::rb_value + L::ev_tick, sizeof *tick) == 0;
}

// The in-order successor, every climb and descent bounded; 0 when a link cannot be read.
uintptr_t successor(uintptr_t x) {
  uintptr_t y;
  if (!link(x, L::rb_right, &y)) return 0;
  if (y) {
    for (int d = 0; d < kFlashTreeDepth; d++) {
      uintptr_t left;
      if (!link(y, L::rb_left, &left)) return 0;
      if (!left) return y;
      y = left;
    }
    return 0;
  }
  // Without a right child, climb until x is no longer the right child of y; that y comes next in
  // order.
  if (!link(x, L::rb_parent, &y)) return 0;
  for (int d = 0;; d++) {
    uintptr_t right;
    if (d == kFlashTreeDepth || !link(y, L::rb_right, &right)) return 0;
    if (x != right) break;
    x = y;
    if (!link(y, L::rb_parent, &y)) return 0;
  }
  // Header and root are each other's parent, so a climb from a root that is also the last node
  // ends with x at the header and y back at the root. The header's right link then equals y, and x
  // is returned as the end.
  uintptr_t right;
  if (!link(x, L::rb_right, &right)) return 0;
  return right != y ? y : x;
}

bool bit(const uint64_t* set, int p) { return (set[p / 64] >> (p % 64)) & 1; }

int switch_pad(const l16flash_ops& ops, int p, int on) {
  if (st.mode == 0) return ops.flash16 ? ops.flash16(p, on) : 0;
  // The bit changes before the repaint, so a repaint that asks l16flash_chop_lit sees the new
  // state.
  uint64_t b = uint64_t(1) << (p % 64);
  if (on)
    chop_mask[p / 64].fetch_or(b);
  else
    chop_mask[p / 64].fetch_and(~b);
  return ops.chop_repaint ? ops.chop_repaint(p) : 0;
}

// The pads switched off at their deadlines (or all, forced).
int end_flashes(const l16flash_ops& ops, int64_t now, bool forced) {
  // A pad is switched off at its deadline and again in the next pass, unless it was lit again in
  // between. With a deadline of 500, a pass at 480 leaves it lit, one at 510 switches it off and
  // the one after repeats that; pending stays set until then.
  uint64_t again[2] = {st.turned_off[0], st.turned_off[1]};
  st.turned_off[0] = st.turned_off[1] = 0;
  for (int p = 0; p < kPads; p++)
    if (bit(again, p) && !st.deadline[p]) switch_pad(ops, p, 0);
  int ended = 0;
  bool left = false;
  for (int p = 0; p < kPads; p++) {
    if (!st.deadline[p]) continue;
    if (!forced && now < st.deadline[p]) {
      left = true;
      continue;
    }
    st.deadline[p] = 0;
    switch_pad(ops, p, 0);
    st.turned_off[p / 64] |= uint64_t(1) << (p % 64);
    ended++;
  }
  pending.store(left || st.turned_off[0] || st.turned_off[1]);
  return ended;
}

struct scan_ctx {
  const l16flash_view* v;
  const l16flash_ops* ops;
  int verbose;
};

void visit(uintptr_t record, void* c) {
  auto* x = static_cast<scan_ctx*>(c);
  unsigned char e[L::ev_size];
  if (peek_bytes(e, record, sizeof e) != 0) return;
  float velocity;
  memcpy(&velocity, e + L::ev_velocity, sizeof velocity);
  if (e[L::ev_kind] != L::ev_kind_note || (e[L::ev_note] & 127) != x->v->note || velocity == 0) return;
  int p = st.mode == 0 ? (x->ops->level ? x->ops->level(x->v->l16, record) : -1) : l16flash_chop_pad_of(record);
  if (p < 0 || p >= kPads) return;
  // A pad that is already lit just gets a new deadline. A switch that returns 0 leaves the
  // deadline at 0, so the next matching note tries again.
  if (!st.deadline[p]) {
    if (!switch_pad(*x->ops, p, 1)) return;
    if (x->verbose) bkn_log("l16flash: %s pad %d\n", st.mode == 0 ? "16 Levels" : "chop", p + 1);
  }
  st.deadline[p] = x->v->now_ms + kFlashMs;
  pending.store(1);
}

// Where a new scan starts: the stop tick or the loop start within a bar before the playhead.
int64_t start_tick(const l16flash_view& v) {
  // Takes the stop tick, so it serves one start. The later candidate wins: with the playhead at
  // 350, a stop at 100 and a loop start at 300, both within a bar, the scan starts at 300. With
  // neither, it starts at 0 up to one bar in, and otherwise at the playhead, which makes an empty
  // window.
  int64_t stop = stop_tick.exchange(-1);
  int64_t start = -1;
  if (stop >= 0 && stop <= v.playhead && v.playhead - stop <= kFlashBar) start = stop;
  if (v.loop_start >= 0 && v.loop_start <= v.playhead && v.playhead - v.loop_start <= kFlashBar &&
      (start < 0 || v.loop_start > start))
    start = v.loop_start;
  if (start < 0 && v.playhead < kFlashBar + 1) start = 0;
  return start < 0 ? v.playhead : start;
}

}  // namespace

int64_t l16flash_walk(uintptr_t list, int64_t from, int64_t to, void (*fn)(uintptr_t, void*), void* ctx) {
  if (!list) return -1;
  const uintptr_t header = list + L::clip_evheader;
  uintptr_t x;
  int64_t count;
  if (!link(header, L::rb_parent, &x) || peek_bytes(&count, list + L::clip_evcount, sizeof count) != 0) return -1;
  uintptr_t y = header;
  // Searches for the first node at or after from and leaves it in y, which stays at the header
  // when there is none.
  for (int d = 0; x && d < kFlashTreeDepth; d++) {
    int64_t t;
    if (!tick_of(x, &t)) return -1;
    if (t < from) {
      if (!link(x, L::rb_right, &x)) return -1;
    } else {
      y = x;
      if (!link(x, L::rb_left, &x)) return -1;
    }
  }
  int64_t visited = 0;
  // The stored count bounds the loop even if the tree changes during the walk. An event at from is
  // reported and one at to is not, so two windows that touch do not report the same event twice.
  for (uintptr_t node = y; node && node != header && visited < count; node = successor(node)) {
    int64_t t;
    if (!tick_of(node, &t) || t >= to) break;
    visited++;
    if (t >= from) fn(node + L::rb_value, ctx);
  }
  return visited;
}

int l16flash_chop_pad_of(uintptr_t record) {
  uint16_t mask;
  uint8_t slice;
  if (peek_bytes(&mask, record + L::ev_varmask, sizeof mask) != 0 || !((mask >> L::var_slice) & 1) ||
      peek_bytes(&slice, record + L::ev_varbytes + L::var_slice, 1) != 0)
    return -1;
  // Slice bytes 1 and 2 both give pad 1, 3 and 4 give pad 2, and 0 gives pad 0.
  return (slice + 1) / 2;
}

void l16flash_pass(const l16flash_view& v, const l16flash_ops& ops, int verbose) {
  const int64_t now = v.now_ms;
  if (!v.playing || v.playhead < 0 || (v.chop_pad < 0 && !v.l16_on) || !v.sequence || !v.sequencer || v.secondary ||
      !v.drum || !v.sample_shown || v.padmix_open || v.step_edit) {
    // With -1 the next pass that may flash picks its start anew instead of scanning on from the
    // old tick.
    st.last_tick = -1;
    st.sequence = v.sequence, st.track = v.track;
    end_flashes(ops, now, true);
    return;
  }
  const int mode = v.l16_on ? 0 : 1;
  // st.mode decides how a pad is switched off, so flashes of the old mode have to end before it
  // changes.
  if (mode != st.mode) {
    if (end_flashes(ops, now, true)) return;  // the next pass switches them off once more
    st.mode = mode;
  }
  if (st.last_tick >= 0 && v.track != st.track) {
    st.last_tick = v.playhead;
    st.sequence = v.sequence, st.track = v.track;
    end_flashes(ops, now, false);
    return;
  }
  // A stop tick left means the poller saw a stop this pass did not (stopped and started between
  // two passes): it is a restart all the same.
  if (st.last_tick < 0 || v.sequence != st.sequence || stop_tick.load() >= 0) {
    st.last_tick = start_tick(v);
    st.sequence = v.sequence, st.track = v.track;
  }
  scan_ctx ctx{&v, &ops, verbose};
  const bool scan = v.events && v.note >= 0 && v.note < 128 && !v.silent;
  const int64_t last = st.last_tick;
  // The loop wrapped: with a loop from 0 to 1000, a last tick of 900 and the playhead at 50, 150
  // ticks have passed, scanned as 900 to 1000 and then 0 to 50. A move of more than a bar is not
  // scanned; last_tick just follows the playhead.
  if (v.playhead < last && v.loop_end > v.loop_start && v.loop_end >= last &&
      v.playhead + v.loop_end - v.loop_start - last <= kFlashBar) {
    if (scan) {
      l16flash_walk(v.events, last, v.loop_end, visit, &ctx);
      l16flash_walk(v.events, v.loop_start, v.playhead, visit, &ctx);
    }
  } else if (v.playhead >= last && v.playhead - last <= kFlashBar) {
    if (scan) l16flash_walk(v.events, last, v.playhead, visit, &ctx);
  }
  st.last_tick = v.playhead;
  end_flashes(ops, now, false);
}

// Negative ticks are stored as -1, which start_tick takes as no stop.
void l16flash_save_stop(int64_t tick) { stop_tick.store(tick < 0 ? -1 : tick); }
int l16flash_stop_tick() { return int(stop_tick.load()); }
int l16flash_pending() { return pending.load(); }
int l16flash_chop_lit(int pad) { return pad >= 0 && pad < kPads && ((chop_mask[pad / 64].load() >> (pad % 64)) & 1); }
int l16flash_mode() { return st.mode; }
int64_t l16flash_last_tick() { return st.last_tick; }

void l16flash_reset_for_tests() {
  st = flash_state{};
  chop_mask[0] = chop_mask[1] = 0;
  stop_tick = -1;
  pending = 0;
}
