// The bar-range loop over stock objects laid out in memory: the bar range, the loop set-up and
// its restore, the pending start the audio tick takes, the starts it makes and the save record.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/builds/layout.h"
#include "sequencer/tvloop.h"
#include "tests/fake_object.h"

namespace {

namespace L = stock_layout;
// Drives the bar-range loop on byte buffers that carry fields at the stock offsets, with fake
// stock functions that write to those buffers or log a line of text. A test calls the UI-side
// functions to set a loop and leave a start pending, then runs the audio tick by hand and compares
// what it logged. The fixture rebuilds the objects, the installed function table and the user's
// loop before each test. One test instead runs the tick on a second thread to check the hand-over
// between the two.
constexpr int64_t kBar = 3840;
constexpr int kBars = 4;

fake_object<256> project, sequence, other;
fake_object<128> sequencer, transport, timesig;
int64_t entries[2];  // one time-signature entry (its fields are not read: the bar function is)
std::vector<std::string> calls;
// The sequencer that the validity check accepts. Setting it to 0 plays a sequencer that went away
// between the request and the tick.
uintptr_t valid_sequencer;

// Formats may use fewer than two values, as printf ignores surplus arguments.
std::string text(const char* format, long a = 0, long b = 0) {
  char line[96];
  snprintf(line, sizeof line, format, a, b);
  return line;
}

template <size_t N>
int32_t i32(fake_object<N>& o, size_t at) {
  int32_t v;
  memcpy(&v, o.bytes + at, sizeof v);
  return v;
}
template <size_t N>
int64_t i64(fake_object<N>& o, size_t at) {
  int64_t v;
  memcpy(&v, o.bytes + at, sizeof v);
  return v;
}

tvloop_stock fake() {
  tvloop_stock s{};
  // Writes the bar pair and leaves the tick pair alone, so the tests that read loop ticks prove
  // those were written separately.
  s.set_loop_bars = [](uintptr_t q, int start, int end) {
    memcpy(reinterpret_cast<void*>(q + L::sequence_loop_bar_start), &start, 4);
    memcpy(reinterpret_cast<void*>(q + L::sequence_loop_bar_end), &end, 4);
  };
  s.set_i64 = [](uintptr_t cell, int64_t v) { memcpy(reinterpret_cast<void*>(cell), &v, 8); };
  // Bars count from 0 and are all equally long, so bar 2 starts at tick 7680.
  s.bar_tick = [](uintptr_t, int bar) { return bar * kBar; };
  s.play_start = [](uintptr_t, int flag) { calls.push_back(text("play_start %ld", flag)); };
  s.play = [](uintptr_t, int, int) { calls.push_back("play"); };
  s.stop = [](uintptr_t, int, int, int) { calls.push_back("stop"); };
  // Reads the closure's captures: the sequencer in the first 8 bytes, the tick in the next 8. A
  // sequencer that differs from the one being started is marked in the log.
  s.play_with = [](uintptr_t seq, int, ui_closure* f) {
    uintptr_t who;
    int64_t tick;
    memcpy(&who, f->captured, 8);
    memcpy(&tick, f->captured + 8, 8);
    calls.push_back(text(who == seq ? "play_with %ld" : "play_with %ld (other sequencer)", long(tick)));
  };
  s.locate_manager = [](void*, const void*, int op) {
    calls.push_back(text("manager %ld", op));
    return 0;
  };
  s.locate_invoker = [](void*) {};
  // Runs the closure at once on the calling thread, so posted work is done before the next check.
  s.post_to_ui = [](ui_closure* c) { c->invoker(c->captured); };
  s.project = [] { return project.at(); };
  s.sequencer = [] { return sequencer.at(); };
  s.sequencer_valid = [](uintptr_t s, uintptr_t t) { return int(s == valid_sequencer && t == transport.at()); };
  return s;
}
tvloop_stock stock = fake();

// The end bar is exclusive: 1..3 covers bars 1 and 2, ticks 3840 to 11520.
void user_loop(fake_object<256>& q, int start, int end) {
  q.put<int32_t>(L::sequence_bars, kBars);
  q.put<int64_t>(L::sequence_length, kBars * kBar);
  q.put<int32_t>(L::sequence_loop_bar_start, start);
  q.put<int32_t>(L::sequence_loop_bar_end, end);
  q.put<int64_t>(L::sequence_loop_start, start * kBar);
  q.put<int64_t>(L::sequence_loop_end, end * kBar);
  q.put(L::sequence_timesig, timesig.at());
}

void set_playing(bool on) { transport.put<uint32_t>(L::transport_running, on ? 1 : 0); }

class Tvloop : public ::testing::Test {
 protected:
  void SetUp() override {
    // The module keeps its state between tests, so it is cleared before the table is installed
    // again.
    tvloop_reset();
    tvloop_use(&stock, 0);
    project = {}, sequence = {}, other = {}, sequencer = {}, transport = {};
    timesig.put(L::timesig_begin, uintptr_t(entries));
    timesig.put(L::timesig_end, uintptr_t(entries + 2));
    // The two sequences get different loops, so a restore that mixes them up shows in the bar
    // numbers.
    user_loop(sequence, 1, 3);
    user_loop(other, 0, 4);
    project.put(L::project_current_sequence, sequence.at());
    sequencer.put(L::seq_transport, transport.at());
    valid_sequencer = sequencer.at();
    calls.clear();
  }
  // What the audio tick did.
  std::vector<std::string> tick() {
    // Drops what was logged before the tick, so the result holds this tick's calls alone.
    calls.clear();
    tvloop_audio_tick();
    return calls;
  }
};

TEST_F(Tvloop, BarRangeCoversTheTicksWithTheLengthAsLimit) {
  // Start is the bar holding the first tick and end is one past the last bar touched. For 11525 to
  // 34560 that gives bars 3..4, with the end tick cut to the length, 15360.
  struct row {
    int64_t from, to;
    int ok, start, end;
    int64_t clipped;
  } rows[] = {
      {0, kBar, 1, 0, 1, kBar},            // exactly the start of bar 2: bar 1 only
      {0, kBar + 1, 1, 0, 2, kBar + 1},    // one tick more: bars 1 and 2
      {kBar, 2 * kBar, 1, 1, 2, 2 * kBar},
      {kBar - 1, kBar + 1, 1, 0, 2, kBar + 1},
      {3 * kBar + 5, 9 * kBar, 1, 3, 4, 4 * kBar},  // past the end: clipped to the length
      {100, 99 * kBar, 1, 0, 4, 4 * kBar},
      {4 * kBar, 5 * kBar, 0, 0, 0, 0},   // starting at the end: none
      {5 * kBar, 6 * kBar, 0, 0, 0, 0},
      {7, 7, 0, 0, 0, 0},
      {-1, kBar, 0, 0, 0, 0},
  };
  for (const row& r : rows) {
    // None of the accepted rows expects -9, so a field left unwritten fails the comparison.
    tvloop_range got{-9, -9, -9};
    ASSERT_EQ(tvloop_bar_range(sequence.at(), r.from, r.to, &got), r.ok) << r.from << ".." << r.to;
    if (r.ok) {
      EXPECT_EQ(got.start, r.start) << r.from << ".." << r.to;
      EXPECT_EQ(got.end, r.end) << r.from << ".." << r.to;
      EXPECT_EQ(got.to, r.clipped) << r.from << ".." << r.to;
    }
  }
}

TEST_F(Tvloop, NoBarRangeWithoutTheListTheBarsOrTheCheckedFunctions) {
  tvloop_range got;
  // A copy has its own address but the same time-signature pointer, so clearing its bar count
  // leaves the fixture's sequence as it was.
  fake_object<256> q = sequence;
  q.put<int32_t>(L::sequence_bars, 0);
  EXPECT_EQ(tvloop_bar_range(q.at(), 0, kBar, &got), 0);
  q = sequence;
  timesig.put(L::timesig_end, uintptr_t(entries));  // an empty list
  EXPECT_EQ(tvloop_bar_range(q.at(), 0, kBar, &got), 0);
  timesig.put(L::timesig_end, uintptr_t(entries + 2));
  // Without these two functions no range is given. Bar to tick still works from the length: 15360
  // x 3 / 4 = 11520.
  tvloop_stock unchecked = fake();
  unchecked.set_i64 = nullptr, unchecked.bar_tick = nullptr;  // an entry check failed
  tvloop_use(&unchecked, 0);
  EXPECT_EQ(tvloop_bar_range(q.at(), 0, kBar, &got), 0);
  // the restore's bar-to-tick then falls back to length x bar / bars
  EXPECT_EQ(tvloop_bar_to_tick(q.at(), 3), 3 * kBar);
}

TEST_F(Tvloop, ASelectionLoopsItsBarsAndPendsAStartThatTheAudioTickTakesOnce) {
  tvloop_play(0, kBar + 1);
  EXPECT_EQ(tvloop_active(), sequence.at());
  EXPECT_EQ(i32(sequence, L::sequence_loop_bar_start), 0);
  EXPECT_EQ(i32(sequence, L::sequence_loop_bar_end), 2);
  EXPECT_EQ(i64(sequence, L::sequence_loop_start), 0);
  // The bar pair is rounded out to 0..2, but the tick end stays at the selection's 3841 rather
  // than bar 2's 7680.
  EXPECT_EQ(i64(sequence, L::sequence_loop_end), kBar + 1);
  EXPECT_EQ(tick(), (std::vector<std::string>{"play_with 0", "manager 1"}));
  EXPECT_TRUE(tick().empty()) << "taken once";

  // a second selection while it plays keeps the user's loop as the old one
  set_playing(true);
  tvloop_play(2 * kBar, 3 * kBar);
  EXPECT_EQ(i32(sequence, L::sequence_loop_bar_start), 2);
  // A running transport is stopped before the new start. The first start, made while stopped,
  // logged no stop.
  EXPECT_EQ(tick(), (std::vector<std::string>{"stop", "play_with 7680", "manager 1"}));
  tvloop_restore(0);
  EXPECT_EQ(tvloop_active(), 0u);
  // The user's 1..3 comes back, not the first selection's 0..2, so the second selection did not
  // overwrite the saved loop.
  EXPECT_EQ(i32(sequence, L::sequence_loop_bar_start), 1);
  EXPECT_EQ(i32(sequence, L::sequence_loop_bar_end), 3);
  EXPECT_EQ(i64(sequence, L::sequence_loop_start), kBar);
  EXPECT_EQ(i64(sequence, L::sequence_loop_end), 3 * kBar);
}

TEST_F(Tvloop, TheAudioTickChecksTheSequencerAgainAndStartsAsItsWordSays) {
  tvloop_play(kBar, 2 * kBar);
  valid_sequencer = 0;  // gone before the tick
  EXPECT_TRUE(tick().empty());

  valid_sequencer = sequencer.at();
  // A word of 1 selects the plain start, which is given no tick. With 0 the start goes through
  // play_with and carries one.
  sequencer.put<int32_t>(L::seq_playhead_word, 1);
  tvloop_play(kBar, 2 * kBar);
  EXPECT_EQ(tick(), (std::vector<std::string>{"play_start 0"}));
  EXPECT_EQ(tvloop_play_at(0, 5), 0);
  tvloop_reset();
  EXPECT_EQ(tvloop_play_at(sequencer.at(), 5), 0) << "not installed";
}

// A start that lacks its stock function is refused before the transport is touched, so the
// caller can fall back to its own start.
TEST_F(Tvloop, AStartMissingItsStockFunctionIsRefusedAndLeavesTheTransport) {
  // The playhead word picks the kind of start, so each row must set the one that needs the dropped
  // function.
  struct row {
    const char* what;
    void (*drop)(tvloop_stock&);
    int playhead_word;
  } rows[] = {
      {"no plain start", [](tvloop_stock& s) { s.play_start = nullptr; }, 1},
      {"no start with a function", [](tvloop_stock& s) { s.play_with = nullptr; }, 0},
      {"no locate manager", [](tvloop_stock& s) { s.locate_manager = nullptr; }, 0},
      {"no locate invoker", [](tvloop_stock& s) { s.locate_invoker = nullptr; }, 0},
      {"no stop", [](tvloop_stock& s) { s.stop = nullptr; }, 0},
  };
  for (const row& r : rows) {
    tvloop_stock lacking = fake();
    r.drop(lacking);
    tvloop_use(&lacking, 0);
    sequencer.put<int32_t>(L::seq_playhead_word, r.playhead_word);
    // With the transport running, a refusal that came too late would already have logged a stop.
    set_playing(true);
    calls.clear();
    EXPECT_EQ(tvloop_play_at(sequencer.at(), 100), 0) << r.what;
    EXPECT_TRUE(calls.empty()) << r.what << ": " << (calls.empty() ? "" : calls[0]);
  }
}

// The UI thread publishes starts of sequencer A at even ticks and of B at odd ones while the
// audio thread takes them: every start it makes pairs a sequencer with its own tick.
TEST_F(Tvloop, TheAudioTickTakesThePendingPairWhole) {
  // Static so that the lambdas, which have no captures, can reach them.
  static fake_object<128> a, b, transport_b;
  static std::atomic<int> use_b, mixed, started;
  a = sequencer, b = {}, transport_b = {};
  b.put(L::seq_transport, transport_b.at());
  use_b = 0, mixed = 0, started = 0;
  tvloop_stock two = fake();
  two.sequencer = [] { return use_b.load() ? b.at() : a.at(); };
  two.sequencer_valid = [](uintptr_t s, uintptr_t t) {
    return int((s == a.at() && t == transport.at()) || (s == b.at() && t == transport_b.at()));
  };
  two.play_with = [](uintptr_t seq, int, ui_closure* f) {
    int64_t tick;
    memcpy(&tick, f->captured + 8, 8);
    // Counts a torn pair, such as sequencer B with tick 4 or A with tick 7.
    if ((seq == b.at()) != (tick % 2 == 1)) mixed++;
    started++;
  };
  two.locate_manager = [](void*, const void*, int) { return 0; };
  tvloop_use(&two, 0);
  // Ticks run up to 100000, past the usual length of 15360. A cursor beyond the end starts at 0,
  // which is even, so B's odd ticks would be counted as mixed without this.
  sequence.put<int64_t>(L::sequence_length, int64_t(1) << 40);

  std::atomic<bool> done{false};
  std::thread audio([&] {
    while (!done.load()) tvloop_audio_tick();
    // One more tick after the flag is seen takes a start published after the loop's last pass.
    tvloop_audio_tick();
  });
  constexpr int kStarts = 100000;
  for (int k = 1; k <= kStarts; k++) {
    // Must be set before tvloop_from, so that the sequencer belongs to the tick being published.
    use_b = k % 2;
    tvloop_from(k);
  }
  done = true;
  // The thread has to end before the counters are read and before the local table goes out of
  // scope.
  audio.join();
  EXPECT_EQ(mixed.load(), 0);
  EXPECT_GT(started.load(), 0);
}

TEST_F(Tvloop, AgainAfterTheSequenceChangedRestoresAndStartsPlainlyWhenStopped) {
  EXPECT_EQ(tvloop_again(), 0) << "no temporary loop";
  tvloop_play(0, kBar);
  tick();
  // An empty selection leaves the earlier loop in place, which is why the next call still has
  // something to restart.
  tvloop_play(0, 0);  // refused: nothing posted
  EXPECT_EQ(tvloop_again(), 1);
  EXPECT_EQ(tick(), (std::vector<std::string>{"play_with 0", "manager 1"})) << "restarted in the same sequence";

  // With another sequence current, the temporary loop is not carried over: the old sequence gets
  // the user's bars back and the start is a plain play.
  project.put(L::project_current_sequence, other.at());
  EXPECT_EQ(tvloop_again(), 1);
  EXPECT_EQ(tvloop_active(), 0u);
  EXPECT_EQ(i32(sequence, L::sequence_loop_bar_start), 1);
  EXPECT_EQ(i32(sequence, L::sequence_loop_bar_end), 3);
  EXPECT_EQ(tick(), (std::vector<std::string>{"play"}));
  set_playing(true);
  tvloop_play(0, kBar);  // a loop in the other sequence
  tick();
  // Switching back makes the other sequence the one to restore. The transport is still running, so
  // the plain start is dropped.
  project.put(L::project_current_sequence, sequence.at());
  tvloop_again();
  EXPECT_TRUE(tick().empty()) << "a plain start while playing does nothing";
}

TEST_F(Tvloop, AgainWithoutABarRangeAnyMorePutsTheUsersLoopBack) {
  tvloop_play(kBar, 2 * kBar);
  tick();
  // The remembered range starts at 3840, now equal to the length, so it gives no bars. The call
  // still returns 1 because it dealt with an active loop.
  sequence.put<int64_t>(L::sequence_length, kBar);  // the range now starts at the end
  EXPECT_EQ(tvloop_again(), 1);
  EXPECT_EQ(tvloop_active(), 0u);
  EXPECT_EQ(i32(sequence, L::sequence_loop_bar_start), 1);
  EXPECT_EQ(i32(sequence, L::sequence_loop_bar_end), 3);
  EXPECT_TRUE(tick().empty()) << "no start";
}

// 3850 is inside the sequence and is kept, 15360 is the end itself and becomes 0, and a negative
// tick makes no start.
TEST_F(Tvloop, TheCursorStartsAtItsTickOrAtZeroPastTheEnd) {
  tvloop_from(kBar + 10);
  EXPECT_EQ(tick(), (std::vector<std::string>{"play_with 3850", "manager 1"}));
  tvloop_from(kBars * kBar);
  EXPECT_EQ(tick(), (std::vector<std::string>{"play_with 0", "manager 1"}));
  tvloop_from(-1);
  EXPECT_TRUE(tick().empty());
}

TEST_F(Tvloop, StopEndsTheLoopOnlyWhileStoppedAndALoadForgetsIt) {
  tvloop_play(0, kBar);
  set_playing(true);
  tvloop_stop();
  EXPECT_EQ(tvloop_active(), sequence.at());
  set_playing(false);
  tvloop_stop();
  EXPECT_EQ(tvloop_active(), 0u);
  EXPECT_EQ(i32(sequence, L::sequence_loop_bar_start), 1);

  tvloop_play(0, kBar);
  // Loading drops the remembered loop without writing to the sequence, so the temporary end bar 1
  // remains instead of the user's 3.
  tvloop_loaded(project.at());
  EXPECT_EQ(tvloop_active(), 0u);
  EXPECT_EQ(i32(sequence, L::sequence_loop_bar_end), 1) << "the sequence is left as it is";
}

// A record is rewritten when its bar count, both loop bars and its sequence all match the
// temporary loop. One mismatch leaves it as it was.
TEST_F(Tvloop, TheSaveRecordOfTheTemporaryLoopBecomesTheUsersLoop) {
  tvloop_play(0, kBar + 1);  // temporary 0..2, the user's 1..3
  struct row {
    const char* what;
    int32_t bars, start, end;
    bool other_sequence, rewritten;
  } rows[] = {
      {"the temporary loop", kBars, 0, 2, false, true},
      {"another bar count", kBars + 4, 0, 2, false, false},
      {"another loop", kBars, 0, 3, false, false},
      {"no bars", 0, 0, 2, false, false},
      {"another sequence with the same loop", kBars, 0, 2, true, false},
  };
  for (const row& r : rows) {
    fake_object<L::snapshot_size> record;
    record.put(L::snapshot_bars, r.bars);
    record.put(L::snapshot_loop_bar_start, r.start);
    record.put(L::snapshot_loop_bar_end, r.end);
    record.put<int64_t>(L::snapshot_loop_start, 0);
    // Every row carries the temporary loop's ticks, 0 to 3841, so ticks alone must not trigger the
    // rewrite.
    record.put<int64_t>(L::snapshot_loop_end, kBar + 1);
    // The result is 0 whether or not the record changed, so the fields have to be read to tell.
    EXPECT_EQ(tvloop_save_snapshot(record.at(), r.other_sequence ? other.at() : sequence.at()), 0) << r.what;
    EXPECT_EQ(i32(record, L::snapshot_loop_bar_start), r.rewritten ? 1 : r.start) << r.what;
    EXPECT_EQ(i32(record, L::snapshot_loop_bar_end), r.rewritten ? 3 : r.end) << r.what;
    EXPECT_EQ(i64(record, L::snapshot_loop_start), r.rewritten ? kBar : 0) << r.what;
    EXPECT_EQ(i64(record, L::snapshot_loop_end), r.rewritten ? 3 * kBar : kBar + 1) << r.what;
  }
  EXPECT_EQ(i32(sequence, L::sequence_loop_bar_end), 2) << "the open project keeps the temporary loop";
}

}  // namespace
