// To Seq's base search and tempo pins. The take start runs inside the stock, so it answers from
// a cache of the current clip's notes that the watch thread keeps (a sequence lock with that one
// writer); a reader that cannot trust the cache walks the clip instead of retrying.
#include <atomic>
#include <cstring>

#include "core/bklog.h"
#include "core/builds/layout.h"
#include "core/peek.h"
#include "sequencer/stepscr/stepscr.h"
#include "sequencer/stepscr/stepscr_walk.h"
#include "sequencer/tseq/tseq.h"
#include "sequencer/tseq/tseq_state.h"

namespace {

namespace L = stock_layout;
constexpr int64_t kRefreshMs = 30;
constexpr int64_t kCheckMs = 300, kRecheckMs = 100;  // the verbose check against a fresh walk
constexpr int64_t kPinLifeMs = 600000;
constexpr int kPins = 8;

struct cell {
  std::atomic<int32_t> count{0};
  std::atomic<int64_t> tick{0}, length{0};
};

struct layer_cache {
  std::atomic<uint32_t> seq{0};  // odd while the watch thread writes
  cell cells[kTseqPads];
  std::atomic<uintptr_t> list{0};
  std::atomic<uint64_t> gen{0};
  std::atomic<uint64_t> generation{0};  // every change or destruction of a stock event list
  std::atomic<int> signal{0};
  std::atomic<int> hits{0}, walks{0};
  int64_t last_refresh = -kRefreshMs;  // the watch thread's
} cache;

// Verbose only. The last table answer of a tap, published for the watch thread to walk again.
struct table_answer {
  std::atomic<int> pending{0};
  std::atomic<int> pad{0};
  std::atomic<int64_t> s{0}, e{0}, l{0}, tick{-1};
  std::atomic<uintptr_t> list{0};
  std::atomic<uint64_t> generation{0};
} answer;

// The watch thread's.
struct diagnostics {
  int same = 0, diff = 0;
  int64_t table_t = -1, walk_t = -1;
  int logged[4] = {};  // hits, walks, same, diff as last logged
  int64_t next_check = 0;
  int64_t recheck_at = -1;  // a difference seen, walked again then
  uint64_t recheck_gen = 0;
} diag;

struct pin {
  std::atomic<uintptr_t> sample{0};
  std::atomic<float> bpm{0};
  std::atomic<int64_t> ms{0};
} pins[kPins];

constexpr uintptr_t kBusy = ~uintptr_t(0);  // a slot being written; no sample lies there

bool live(const pin& p, int64_t now) {
  return p.sample.load() && now - p.ms.load() <= kPinLifeMs;
}

int8_t note_of(uintptr_t record) { return int8_t(peek_u32(record + L::ev_note, 0) & 0xff); }
int kind_of(uintptr_t record) { return int(peek_u32(record + L::ev_kind, 0) & 0xff); }
int64_t i64_at(uintptr_t a) {
  int64_t v = 0;
  return peek_bytes(&v, a, sizeof v) == 0 ? v : 0;
}

bool read_note_table(uintptr_t program, int32_t out[kTseqPads]) {
  return program && peek_bytes(out, program + L::program_note_table + L::notetable_pads, 4 * kTseqPads) == 0;
}

// The walk path: the tick of the pad's one note of length l inside [s, e), else -1.
long walk_base(uintptr_t list, const int32_t* table, int pad, int64_t s, int64_t e, int64_t l) {
  int64_t tick = -1;
  int sum = 0;
  step_walk w = stepscr_walk(list);
  while (uintptr_t r = stepscr_walk_next(&w)) {
    int8_t note = note_of(r);
    if (kind_of(r) != L::ev_kind_note || note < 0 || tseq_pad_of_note(table, note) != pad) continue;
    if (i64_at(r + L::ev_length) != l) return -1;
    sum++;
    tick = i64_at(r + L::ev_tick);
  }
  return sum == 1 && s <= tick && tick < e ? long(tick) : -1;
}

void record_answer(uintptr_t list, uint64_t gen, int pad, int64_t s, int64_t e, int64_t l, long tick) {
  answer.pad.store(pad);
  answer.s.store(s);
  answer.e.store(e);
  answer.l.store(l);
  answer.tick.store(tick);
  answer.list.store(list);
  answer.generation.store(gen);
  answer.pending.store(1, std::memory_order_release);
}

}  // namespace

int tseq_pad_of_note(const int32_t* table, int note) {
  if (note < 0 || note >= kTseqPads) return -1;
  return L::notetable_pad(uint32_t(table[note]), tseq_calls().note_258_no_pad);
}

void tseq_layer_walk(uintptr_t list, tseq_layer_entry out[kTseqPads]) {
  for (int i = 0; i < kTseqPads; i++) out[i] = {0, 0, 0};
  step_walk w = stepscr_walk(list);
  while (uintptr_t r = stepscr_walk_next(&w)) {
    int8_t note = note_of(r);
    if (kind_of(r) != L::ev_kind_note || note < 0) continue;
    tseq_layer_entry& e = out[note];
    if (e.count < 2) e.count++;
    e.tick = i64_at(r + L::ev_tick);
    e.length = i64_at(r + L::ev_length);
  }
}

void tseq_layer_signal_on() { cache.signal.store(1); }

int tseq_evl_dtor(uintptr_t list) {
  cache.generation.fetch_add(1);
  stepscr_list_changed(list);
  uintptr_t cached = list;
  if (list && cache.list.compare_exchange_strong(cached, 0) && tseq_verbose())
    bkn_log("tseq: layer table list %p freed (dtor)\n", reinterpret_cast<void*>(list));
  return 0;
}

int tseq_evl_notify(uintptr_t list) {
  cache.generation.fetch_add(1);
  stepscr_list_changed(list);
  return 0;
}

namespace {

void refresh(const tseq_clip_view& v) {
  uint64_t gen = cache.generation.load();
  if (!v.list || (cache.list.load() == v.list && cache.gen.load() == gen)) return;
  tseq_layer_entry fresh[kTseqPads];
  tseq_layer_walk(v.list, fresh);
  if (cache.generation.load() != gen || tseq_view().list != v.list) return;
  uint32_t s = cache.seq.load(std::memory_order_relaxed);
  cache.seq.store(s + 1, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_release);
  for (int i = 0; i < kTseqPads; i++) {
    cache.cells[i].count.store(fresh[i].count, std::memory_order_relaxed);
    cache.cells[i].tick.store(fresh[i].tick, std::memory_order_relaxed);
    cache.cells[i].length.store(fresh[i].length, std::memory_order_relaxed);
  }
  cache.list.store(v.list, std::memory_order_relaxed);
  cache.gen.store(gen, std::memory_order_relaxed);
  cache.seq.store(s + 2, std::memory_order_release);
}

// The last tap's table answer against a walk of the same clip, unless the clip changed since.
void compare_answer(const tseq_clip_view& v) {
  if (!answer.pending.exchange(0, std::memory_order_acquire)) return;
  int32_t table[kTseqPads];
  uintptr_t list = answer.list.load();
  if (answer.generation.load() != cache.generation.load() || list != v.list || !read_note_table(v.program, table)) {
    bkn_log("tseq: layer table compare skipped (signal after the tap)\n");
    return;
  }
  int pad = answer.pad.load();
  diag.table_t = answer.tick.load();
  diag.walk_t = walk_base(list, table, pad, answer.s.load(), answer.e.load(), answer.l.load());
  bool same = diag.table_t == diag.walk_t;
  (same ? diag.same : diag.diff)++;
  bkn_log("tseq: layer table compare pad=%d table T=%ld walk T=%ld %s\n", pad, long(diag.table_t),
          long(diag.walk_t), same ? "SAME" : "DIFF");
}

// The first note whose table entry differs from a fresh walk of the table's own list, or -1; only
// while the table says it is current (the watch thread writes it, so reads it without the lock).
int stale_note(const tseq_clip_view& v, uint64_t gen, tseq_layer_entry fresh[kTseqPads]) {
  if (!v.list || cache.list.load() != v.list || cache.gen.load() != gen) return -1;
  tseq_layer_walk(v.list, fresh);
  for (int n = 0; n < kTseqPads; n++) {
    const cell& c = cache.cells[n];
    if (c.count.load() != fresh[n].count ||
        (fresh[n].count && (c.tick.load() != fresh[n].tick || c.length.load() != fresh[n].length)))
      return n;
  }
  return -1;
}

// Every 300 ms the table against a fresh walk; a difference is walked again 100 ms later, and
// reported when it stayed with no change signalled in between.
void check_table(const tseq_clip_view& v, int64_t now_ms) {
  tseq_layer_entry fresh[kTseqPads];
  uint64_t gen = cache.generation.load();
  if (diag.recheck_at >= 0) {
    if (now_ms < diag.recheck_at) return;
    diag.recheck_at = -1;
    int n = gen == diag.recheck_gen ? stale_note(v, gen, fresh) : -1;
    if (n < 0) return;
    const cell& c = cache.cells[n];
    bkn_log("tseq: layer table UNSIGNALLED change note %d: table cnt=%d t=%ld len=%ld, walk cnt=%d t=%ld len=%ld "
            "(gen %lu)\n", n, c.count.load(), long(c.tick.load()), long(c.length.load()), fresh[n].count,
            long(fresh[n].tick), long(fresh[n].length), static_cast<unsigned long>(gen));
    return;
  }
  if (now_ms < diag.next_check) return;
  diag.next_check = now_ms + kCheckMs;
  if (stale_note(v, gen, fresh) >= 0) {
    diag.recheck_at = now_ms + kRecheckMs;
    diag.recheck_gen = gen;
  }
}

void log_counts() {
  int now[4] = {cache.hits.load(), cache.walks.load(), diag.same, diag.diff};
  if (!memcmp(now, diag.logged, sizeof now)) return;
  memcpy(diag.logged, now, sizeof now);
  bkn_log("tseq: layer table taps hit=%d walk=%d, check same=%d diff=%d (last table T=%ld walk T=%ld) gen=%lu\n",
          now[0], now[1], now[2], now[3], long(diag.table_t), long(diag.walk_t),
          static_cast<unsigned long>(cache.generation.load()));
}

}  // namespace

void tseq_layer_watch(int64_t now_ms) {
  const tseq_stock& st = tseq_calls();
  if (now_ms - cache.last_refresh < kRefreshMs) return;
  cache.last_refresh = now_ms;
  if (!cache.signal.load() || !st.toseq || !st.toseq() || !st.overdub || !st.overdub() || !st.sample_record ||
      !st.sample_record())
    return;
  tseq_clip_view v = tseq_view();
  if (tseq_verbose()) compare_answer(v);
  refresh(v);
  if (!tseq_verbose()) return;
  check_table(v, now_ms);
  log_counts();
}

// The table's answer, or false when the reader cannot trust it.
static bool from_table(uintptr_t list, const int32_t* table, int pad, int64_t* tick, int64_t* length, int* sum) {
  uint32_t before = cache.seq.load(std::memory_order_acquire);
  uint64_t gen = cache.generation.load();
  if (!cache.signal.load() || (before & 1) || cache.list.load(std::memory_order_relaxed) != list ||
      cache.gen.load(std::memory_order_relaxed) != gen)
    return false;
  tseq_layer_entry copy[kTseqPads];
  for (int i = 0; i < kTseqPads; i++)
    copy[i] = {cache.cells[i].count.load(std::memory_order_relaxed), cache.cells[i].tick.load(std::memory_order_relaxed),
               cache.cells[i].length.load(std::memory_order_relaxed)};
  std::atomic_thread_fence(std::memory_order_acquire);
  if (cache.seq.load(std::memory_order_relaxed) != before || cache.generation.load() != gen) return false;
  *sum = 0;
  for (int n = 0; n < kTseqPads; n++) {
    if (tseq_pad_of_note(table, n) != pad || !copy[n].count) continue;
    *sum += copy[n].count;
    *tick = copy[n].tick;
    *length = copy[n].length;
  }
  return true;
}

long tseq_find_base(int pad, long s, long e, long l) {
  const tseq_stock& st = tseq_calls();
  if (!st.overdub || !st.overdub() || pad < 0 || pad >= kTseqPads) return -1;
  tseq_clip_view v = tseq_view();
  int32_t table[kTseqPads];
  if (!v.controller || !v.list || !v.program || !read_note_table(v.program, table)) return -1;
  int64_t tick = -1, length = 0;
  int sum = 0;
  uint64_t gen = cache.generation.load();
  if (from_table(v.list, table, pad, &tick, &length, &sum)) {
    cache.hits.fetch_add(1);
    long base = sum == 1 && length == l && s <= tick && tick < e ? long(tick) : -1;
    if (tseq_verbose()) record_answer(v.list, gen, pad, s, e, l, base);
    return base;
  }
  cache.walks.fetch_add(1);
  return walk_base(v.list, table, pad, s, e, l);
}

void tseq_layer_counts(int* hits, int* walks) {
  *hits = cache.hits.load();
  *walks = cache.walks.load();
}

// ---- tempo pins ----

namespace {

// The slot for a pin of this sample (its own, then an empty or expired one, then the oldest),
// never a busy one; *seen is its word as read. -1 when every slot is busy.
int choose_slot(uintptr_t sample, int64_t now, uintptr_t* seen) {
  uintptr_t v[kPins];
  for (int i = 0; i < kPins; i++) v[i] = pins[i].sample.load();
  int chosen = -1;
  for (int i = 0; i < kPins && chosen < 0; i++)
    if (v[i] == sample) chosen = i;
  for (int i = 0; i < kPins && chosen < 0; i++)
    if (v[i] != kBusy && (!v[i] || !live(pins[i], now))) chosen = i;
  if (chosen < 0)
    for (int i = 0; i < kPins; i++)
      if (v[i] != kBusy && (chosen < 0 || pins[i].ms.load() < pins[chosen].ms.load())) chosen = i;
  if (chosen >= 0) *seen = v[chosen];
  return chosen;
}

// Two pins of one sample written at once: the lowest stays.
void keep_lowest(uintptr_t sample) {
  int lowest = -1;
  for (int i = 0; i < kPins; i++) {
    if (pins[i].sample.load() != sample) continue;
    if (lowest < 0) {
      lowest = i;
      continue;
    }
    uintptr_t expected = sample;
    pins[i].sample.compare_exchange_strong(expected, 0);
  }
}

}  // namespace

// A writer claims the one slot it chose by swapping that slot's word for kBusy, and chooses again
// when the swap fails; a busy slot is never chosen. Two pins of one sample written at once may
// land in two slots: each writer then empties every copy above the lowest, so one stays.
void tseq_tempo_pin(uintptr_t sample, float bpm) {
  const tseq_stock& st = tseq_calls();
  if (bpm <= 0 || !sample || sample == kBusy || !st.set_tempo || !st.now_ms) return;
  int64_t now = st.now_ms();
  for (;;) {
    uintptr_t seen = 0;
    int chosen = choose_slot(sample, now, &seen);
    if (chosen < 0 || !pins[chosen].sample.compare_exchange_strong(seen, kBusy)) continue;
    pins[chosen].bpm.store(bpm);
    pins[chosen].ms.store(now);
    pins[chosen].sample.store(sample);
    break;
  }
  keep_lowest(sample);
  st.set_tempo(sample, bpm);
}

void tseq_tempo_guess(uintptr_t sample, float guess) {
  const tseq_stock& st = tseq_calls();
  float tempo = guess;
  int64_t now = st.now_ms ? st.now_ms() : 0;
  for (int i = 0; sample && i < kPins; i++) {
    uintptr_t expected = sample;
    if (!pins[i].sample.compare_exchange_strong(expected, kBusy)) continue;
    bool used = now - pins[i].ms.load() <= kPinLifeMs;
    if (used) tempo = pins[i].bpm.load();
    // used or expired, it goes: put back, it could stand below a fresh pin written meanwhile
    pins[i].sample.store(0);
    if (!used) continue;
    bkn_log("tseq: tempo %.2f kept (stock guess %.2f)\n", double(tempo), double(guess));
    break;
  }
  if (st.set_tempo) st.set_tempo(sample, tempo);
}

void tseq_layer_reset_for_tests() {
  cache.seq.store(0);
  cache.list.store(0);
  cache.gen.store(0);
  cache.generation.store(0);
  cache.signal.store(0);
  cache.hits.store(0);
  cache.walks.store(0);
  cache.last_refresh = -kRefreshMs;
  answer.pending.store(0);
  diag = diagnostics{};
  for (pin& p : pins) {
    p.sample.store(0);
    p.ms.store(0);
  }
}
