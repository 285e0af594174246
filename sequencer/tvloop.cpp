/*
 * Plays a range of ticks as a temporary loop on the current sequence and later puts the sequence's
 * own loop back. The public calls check their arguments and post jobs to the UI thread, which set
 * the loop and publish a start; tvloop_audio_tick takes that start and runs it on the audio
 * thread. The active sequence and the old and temporary bars are shared by both sides of this, and
 * by the save hook, which writes the old loop into a snapshot. tvloop_use must come first, as the
 * entry points do nothing before it.
 */
#include "sequencer/tvloop.h"

#include <pthread.h>

#include <atomic>
#include <cstring>

#include "core/bklog.h"
#include "core/builds/layout.h"

namespace {

namespace L = stock_layout;
// Ticks to start from are 0 or more, so a negative one is free to mean a start without locating.
constexpr int64_t kPlainStart = -1;
constexpr size_t kThreadName = 16;

tvloop_stock stock;
std::atomic<int> installed, debug;
std::atomic<uintptr_t> active;  // the sequence whose loop is temporary
// The old bars are what restore puts back; the temporary ones let a save recognise the loop set
// here.
std::atomic<int32_t> old_start, old_end, temp_start, temp_end;
// The last set-up's range: written and read by UI-thread jobs only, each request travels in its
// own closure.
int64_t req_from, req_to;
std::atomic<int64_t> cursor;

// The pending start, published by the UI thread (its one writer) and taken by the audio thread.
// The word counts publications (from bit 2) and marks one being written and one not yet taken,
// so the audio thread takes a pair only as a whole: what it read is the pair of the word it
// clears the pending mark from.
constexpr uint64_t kWriting = 1, kPending = 2, kGeneration = 4;
// Example: 0 becomes 6 when a start is published (generation 4 plus pending 2) and 4 once taken;
// the next one makes it 10.
std::atomic<uint64_t> pending_word;
std::atomic<uintptr_t> pending_sequencer;
std::atomic<int64_t> pending_tick{kPlainStart};

int32_t peek_i32(uintptr_t a) { return int32_t(peek_u32(a, 0)); }
int64_t peek_i64(uintptr_t a) { return int64_t(peek_ptr(a)); }

// The acquire pairs with the release in tvloop_use, so a thread that sees 1 also sees the filled
// stock table.
bool on() { return installed.load(std::memory_order_acquire); }

uintptr_t current_sequence() {
  uintptr_t project = stock.project ? stock.project() : 0;
  return project ? peek_ptr(project + L::project_current_sequence) : 0;
}

// A transport that cannot be read counts as stopped.
bool playing(uintptr_t transport) { return transport && (peek_u32(transport + L::transport_running, 0) & 1); }

// The Sequencer and its transport, when the stock still knows them.
uintptr_t valid_sequencer(uintptr_t* transport) {
  uintptr_t s = stock.sequencer ? stock.sequencer() : 0;
  *transport = s ? peek_ptr(s + L::seq_transport) : 0;
  return s && stock.sequencer_valid && stock.sequencer_valid(s, *transport) ? s : 0;
}

// The list the bar function walks: 0 when it is missing or empty.
uintptr_t timesig_list(uintptr_t sequence) {
  uintptr_t list = peek_ptr(sequence + L::sequence_timesig);
  uintptr_t begin = list ? peek_ptr(list + L::timesig_begin) : 0;
  uintptr_t end = list ? peek_ptr(list + L::timesig_end) : 0;
  return begin && end > begin ? list : 0;
}

// The two words travel inside the closure, where setup_job reads them back in the same order.
// Without post_to_ui the job is dropped.
void post(void (*job)(void*), uint64_t a = 0, uint64_t b = 0) {
  if (stock.post_to_ui) ui_post(stock.post_to_ui, job, a, b);
}

// Tick first, sequencer second, inside the writing mark.
void pend(uintptr_t sequencer, int64_t tick) {
  // The mark and the fence come before the pair, so a reader that meets a new value also finds the
  // word changed.
  uint64_t w = pending_word.fetch_or(kWriting, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_release);
  pending_tick.store(tick, std::memory_order_relaxed);
  pending_sequencer.store(sequencer, std::memory_order_relaxed);
  // A start not yet taken is replaced, not queued: a word of 6 becomes 10, and the pair taken is
  // the newer one.
  pending_word.store((w & ~(kWriting | kPending)) + kGeneration + kPending, std::memory_order_release);
}

// The pending pair, once: false when there is none, or one is being written (the next tick
// takes it).
bool take_pending(uintptr_t* sequencer, int64_t* tick) {
  uint64_t w = pending_word.load(std::memory_order_acquire);
  if ((w & (kWriting | kPending)) != kPending) return false;
  *sequencer = pending_sequencer.load(std::memory_order_relaxed);
  *tick = pending_tick.load(std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_acquire);
  // Fails when another start was published during the two reads, since the generation has moved
  // on. The values read are then discarded and the newer start stays pending.
  return pending_word.compare_exchange_strong(w, w & ~kPending, std::memory_order_relaxed);
}

// The exchange lets one caller through; a second restore finds 0 and returns. The ticks are worked
// out again from the saved bars, so they follow the sequence's present time signatures.
void restore() {
  uintptr_t q = active.exchange(0);
  if (!q) return;
  int start = old_start.load(), end = old_end.load();
  int64_t from = tvloop_bar_to_tick(q, start), to = tvloop_bar_to_tick(q, end);
  if (stock.set_loop_bars) stock.set_loop_bars(q, start, end);
  if (stock.set_i64) {
    stock.set_i64(q + L::sequence_loop_start + L::i64cell_value, from);
    stock.set_i64(q + L::sequence_loop_end + L::i64cell_value, to);
  }
  if (debug.load())
    bkn_log("tvloop: restore bars %d..%d ticks %ld..%ld (now %d..%d)\n", start, end, long(from), long(to),
            peek_i32(q + L::sequence_loop_bar_start), peek_i32(q + L::sequence_loop_bar_end));
}

// Makes the range the sequence's loop and starts at `from` (the set-up's steps from the loop on).
void loop_and_start(uintptr_t q, const tvloop_range& r, int64_t from) {
  // Active is set before the loop changes, and the start is published after, so the audio thread
  // starts with the new loop already in place. Without a valid Sequencer the loop stays set and
  // just the start is left out. Callers get here through tvloop_bar_range, which has checked the
  // setters used below.
  active.store(q);
  temp_start.store(r.start);
  temp_end.store(r.end);
  stock.set_loop_bars(q, r.start, r.end);
  // The tick bounds are the exact request, while the bars around them are whole: a range from the
  // middle of bar 1 loops from that middle.
  stock.set_i64(q + L::sequence_loop_start + L::i64cell_value, from);
  stock.set_i64(q + L::sequence_loop_end + L::i64cell_value, r.to);
  bkn_log("tvloop: loop bars %d..%d of %d, ticks %ld..%ld (old %d..%d, now %ld..%ld)\n", r.start, r.end,
          peek_i32(q + L::sequence_bars), long(from), long(r.to), old_start.load(), old_end.load(),
          long(peek_i64(q + L::sequence_loop_start)), long(peek_i64(q + L::sequence_loop_end)));
  uintptr_t transport;
  uintptr_t s = valid_sequencer(&transport);
  if (!s) {
    bkn_log("tvloop: no valid Sequencer %p -- no start\n", reinterpret_cast<void*>(stock.sequencer ? stock.sequencer() : 0));
    return;
  }
  pend(s, from);
  bkn_log("tvloop: start at tick %ld (%s)\n", long(from), playing(transport) ? "was playing: stop + start" : "play");
}

// The request's from and to come in the closure.
void setup_job(void* captured) {
  int64_t from, to;
  memcpy(&from, captured, sizeof from);
  memcpy(&to, static_cast<unsigned char*>(captured) + sizeof from, sizeof to);
  req_from = from, req_to = to;
  uintptr_t q = current_sequence();
  if (!q) return;
  // A loop left on another sequence is put back before this one is touched.
  if (active.load() != q) restore();
  tvloop_range r;
  if (!tvloop_bar_range(q, from, to, &r)) return;
  // A second request on the same sequence keeps the bars saved by the first; reading them again
  // would save the temporary loop as the old one.
  if (!active.load()) {
    old_start.store(peek_i32(q + L::sequence_loop_bar_start));
    old_end.store(peek_i32(q + L::sequence_loop_bar_end));
  }
  loop_and_start(q, r, from);
}

// On the looped sequence the last request is worked out afresh, as its bars may have changed
// since, and the loop ends if it no longer fits. On another sequence the old loop is put back and
// a plain start follows.
void again_job(void*) {
  uintptr_t q = current_sequence();
  if (q && active.load() == q) {
    tvloop_range r;
    if (tvloop_bar_range(q, req_from, req_to, &r))
      loop_and_start(q, r, req_from);
    else
      restore();
    return;
  }
  restore();
  uintptr_t transport;
  if (uintptr_t s = valid_sequencer(&transport)) pend(s, kPlainStart);
}

void from_job(void*) {
  uintptr_t q = current_sequence();
  uintptr_t transport;
  uintptr_t s = q ? valid_sequencer(&transport) : 0;
  if (!s) {
    bkn_log("tvloop: no valid Sequencer %p -- no start at the cursor\n",
            reinterpret_cast<void*>(stock.sequencer ? stock.sequencer() : 0));
    return;
  }
  int64_t length = peek_i64(q + L::sequence_length), tick = cursor.load();
  // A cursor at or past the end starts from the top: in a sequence of 15360 ticks, 15360 becomes 0
  // and 15359 stays.
  if (tick >= length) tick = 0;
  pend(s, tick);
  bkn_log("tvloop: start at the cursor, tick %ld of %ld\n", long(tick), long(length));
}

void restore_job(void*) { restore(); }

}  // namespace

// Bars count from 0. Without a usable time signature list the bars are taken as equally long: bar
// 3 of 4 in 15360 ticks is 15360 * 3 / 4 = 11520. Multiplying first keeps the remainder from being
// lost early.
int64_t tvloop_bar_to_tick(uintptr_t sequence, int bar) {
  if (uintptr_t list = stock.bar_tick ? timesig_list(sequence) : 0) return stock.bar_tick(list, bar);
  int32_t bars = peek_i32(sequence + L::sequence_bars);
  return bars >= 1 ? peek_i64(sequence + L::sequence_length) * bar / bars : 0;
}

// Finds the whole bars that cover the ticks from..to, the end bar exclusive, after cutting to at
// the sequence's length. A range that is empty after the cut, or a missing stock call or list,
// gives 0 and leaves out unwritten.
int tvloop_bar_range(uintptr_t sequence, int64_t from, int64_t to, tvloop_range* out) {
  int64_t length = peek_i64(sequence + L::sequence_length);
  int32_t bars = peek_i32(sequence + L::sequence_bars);
  if (to > length) to = length;
  uintptr_t list = timesig_list(sequence);
  if (!stock.bar_tick || !stock.set_i64 || !stock.set_loop_bars || !list || bars < 1 || from < 0 || from >= to) {
    bkn_log("tvloop: ticks %ld..%ld of %ld (%d bars): no loop\n", long(from), long(to), long(length), bars);
    return 0;
  }
  // With four bars of 3840 ticks, 4000..7680 gives start 1, since 4000 is past 3840, and end 2,
  // since bar 2 begins at 7680. One tick more, 7681, moves the end to 3. If no later bar begins at
  // or after to, the end stays at the bar count.
  int start = 0, end = bars;
  for (int i = 1; i < bars; i++) {
    int64_t t = stock.bar_tick(list, i);
    if (from >= t) start = i;
    if (t >= to) {
      end = i;
      break;
    }
  }
  *out = {start, end, to};
  return 1;
}

// Changes the snapshot record and not the live loop, so playback goes on while the save keeps the
// user's own loop. The result is 0 on every path.
int tvloop_save_snapshot(uintptr_t record, uintptr_t sequence) {
  if (!on() || !record) return 0;
  int32_t fields[3];
  int64_t ticks[2];
  if (peek_bytes(fields, record + L::snapshot_bars, sizeof fields) != 0 ||
      peek_bytes(ticks, record + L::snapshot_loop_start, sizeof ticks) != 0)
    return 0;
  int32_t bars = fields[0], start = fields[1], end = fields[2];
  uintptr_t q = active.load();
  if (debug.load())
    bkn_log("tvloop: save snapshot len %d loop %d..%d (ours %d..%d, set %d)\n", bars, start, end, temp_start.load(),
            temp_end.load(), q != 0);
  // The record must belong to the looped sequence and hold exactly the temporary bars and the
  // present bar count; a loop changed in the meantime is saved as it stands.
  if (!q || sequence != q || start != temp_start.load() || end != temp_end.load() || bars < 1 ||
      bars != peek_i32(q + L::sequence_bars))
    return 0;
  int32_t was_start = old_start.load(), was_end = old_end.load();
  int64_t from = tvloop_bar_to_tick(q, was_start), to = tvloop_bar_to_tick(q, was_end);
  auto* r = reinterpret_cast<unsigned char*>(record);
  memcpy(r + L::snapshot_loop_bar_start, &was_start, sizeof was_start);
  memcpy(r + L::snapshot_loop_bar_end, &was_end, sizeof was_end);
  memcpy(r + L::snapshot_loop_start, &from, sizeof from);
  memcpy(r + L::snapshot_loop_end, &to, sizeof to);
  bkn_log("tvloop: save writes the old loop %d..%d ticks %ld..%ld (not %d..%d ticks %ld..%ld)\n", was_start, was_end,
          long(from), long(to), start, end, long(ticks[0]), long(ticks[1]));
  return 0;
}

void tvloop_play(int64_t from, int64_t to) {
  if (!on() || from < 0 || from >= to) return;
  post(setup_job, uint64_t(from), uint64_t(to));
}

// The tick goes through the shared cursor, not the closure, so of two quick calls both jobs may
// start at the later tick.
void tvloop_from(int64_t tick) {
  if (!on() || tick < 0) return;
  cursor.store(tick);
  post(from_job);
}

// 1 means the job was posted; 0 means there is no temporary loop to repeat.
int tvloop_again() {
  if (!on() || !active.load()) return 0;
  post(again_job);
  return 1;
}

// Hands its argument back unchanged, whether or not a restore was posted.
uint64_t tvloop_restore(uint64_t value) {
  if (on() && active.load()) post(restore_job);
  return value;
}

void tvloop_stop() {
  if (!on() || !active.load()) return;
  uintptr_t transport;
  // While the transport runs the loop is kept; it takes a stop with the transport already stopped
  // to end it.
  if (!valid_sequencer(&transport) || playing(transport)) return;
  post(restore_job);
  bkn_log("tvloop: STOP while stopped: the loop ends\n");
}

// 1 when a start was made here, 0 when the caller has to make its own.
int tvloop_play_at(uintptr_t sequencer, int64_t tick) {
  if (!sequencer || !on()) return 0;
  if (debug.load()) {
    char name[kThreadName] = "?";
    pthread_getname_np(pthread_self(), name, sizeof name);
    bkn_log("tvloop: play_at %ld on \"%s\"\n", long(tick), name);
  }
  // With this word set the start goes through play_start, and tick is not used.
  if (peek_u32(sequencer + L::seq_playhead_word, 0)) {
    if (!stock.play_start) return 0;
    stock.play_start(sequencer, 0);
    return 1;
  }
  bool was_playing = playing(peek_ptr(sequencer + L::seq_transport));
  // refused before the transport is touched, so the caller's own start still works
  if (!stock.play_with || !stock.locate_manager || !stock.locate_invoker || (was_playing && !stock.stop)) return 0;
  if (was_playing) stock.stop(sequencer, 0, 0, 1);
  // The invoker finds the sequencer in the first captured bytes and the tick right after it.
  ui_closure locate{};
  memcpy(locate.captured, &sequencer, sizeof sequencer);
  memcpy(locate.captured + sizeof sequencer, &tick, sizeof tick);
  locate.manager = stock.locate_manager;
  locate.invoker = stock.locate_invoker;
  stock.play_with(sequencer, 0, &locate);
  locate.manager(&locate, &locate, 1);
  return 1;
}

// The relaxed look at the word keeps a tick with nothing pending cheap; take_pending repeats the
// check with the ordering it needs.
void tvloop_audio_tick() {
  if (!(pending_word.load(std::memory_order_relaxed) & kPending) || !on()) return;
  uintptr_t s;
  int64_t tick;
  if (!take_pending(&s, &tick) || !s) return;
  uintptr_t transport = peek_ptr(s + L::seq_transport);
  // Checked again here, because the Sequencer may have gone since the UI thread published it. The
  // start is dropped then, as it has already been taken.
  if (!stock.sequencer_valid || !stock.sequencer_valid(s, transport)) return;
  if (tick >= 0)
    tvloop_play_at(s, tick);
  else if (!playing(transport) && stock.play)
    stock.play(s, 0, 1);
}

// Forgets the loop without putting it back, so no later restore writes to the sequence it was set
// on.
void tvloop_loaded(uintptr_t) { active.store(0); }

// The table is filled before installed is released, which is what on() relies on.
void tvloop_use(const tvloop_stock* s, int debug_switch) {
  stock = *s;
  debug.store(debug_switch);
  installed.store(1, std::memory_order_release);
}

void tvloop_reset() {
  installed.store(0);
  stock = {};
  debug.store(0);
  active.store(0);
  old_start.store(0), old_end.store(0), temp_start.store(0), temp_end.store(0);
  req_from = req_to = 0;
  cursor.store(0);
  pending_word.store(0);
  pending_sequencer.store(0);
  pending_tick.store(kPlainStart);
}

uintptr_t tvloop_active() { return active.load(); }
