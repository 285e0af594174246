// To Seq over stock objects laid out in memory: the layer table and the base search, the tempo
// pins on an injected clock, the loop start, arming and the start from stop, the completion as
// one undo step with its replace step, and the pad trigger of the audio tick.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/builds/layout.h"
#include "sequencer/tseq/tseq.h"
#include "sequencer/tseq/tseq_state.h"
#include "tests/core/log_capture.h"
#include "tests/event_tree.h"
#include "tests/fake_object.h"

namespace {

namespace L = stock_layout;
constexpr int64_t kBar = 3840;

// The stock objects one take meets.
struct world {
  fake_object<2048> program;
  fake_object<512> instr, sample;
  uintptr_t pads[128] = {};
  fake_object<128> track, controller, host, recorder, transport, tempo, looper, sequencer, metronome;
  fake_object<256> sequence, project;
  test_list list;
  int64_t now_ms = 1000, now_ns = 0;
  int toseq = 1, overdub = 1, srec = 1, tuner = 0, valid = 1;
  std::vector<std::string> calls;
  std::vector<ui_closure> posted;  // for the UI thread, not run
  std::vector<int> choked;         // the pads whose ringing voices the tick choked
  fake_object<64> setter, selection;
  std::set<uintptr_t> removed;
  int64_t seen_tick = -1, seen_length = -1, mode_during_start = -1;
  uintptr_t seen_list = 0;

  world() {
    for (int n = 0; n < 128; n++) put_pad_of_note(n, 200);  // no pad
    pads[0] = instr.at();
    program.put(L::program_pads_begin, uintptr_t(pads));
    program.put(L::program_pads_end, uintptr_t(pads + 128));
    put_pad_of_note(36, L::notetable_pad_zero);  // note 36 plays pad 0
    put_pad_of_note(37, 1);
    track.put(L::track_program, program.at());
    project.put(L::project_current_track, track.at());
    project.put(L::project_current_sequence, sequence.at());
    sequence.put(L::sequence_length, int64_t(4 * kBar));
    sequence.put(L::sequence_bars, int32_t(4));
    controller.put(L::stepedit_clip, list.addr());
    controller.put(L::stepedit_list, list.addr());
    controller.put(L::stepedit_host, host.at());
    host.put(L::host_manager, uintptr_t(0x4a00));
    looper.put(L::looper_recorder, recorder.at());
    looper.put(L::looper_transport, transport.at());
    looper.put(L::looper_tempo, tempo.at());
    transport.put(L::transport_view, sequence.at());
    tempo.put(L::tempo_first, 120.0f);
    sequencer.put(L::seq_metronome, metronome.at());
    setter.put(L::setter_selection, selection.at());
  }
  void put_pad_of_note(int note, int32_t pad) { program.put(L::program_note_table + L::notetable_pads + 4 * note, pad); }
  void playing(int64_t tick) {
    transport.put(L::transport_running, uint8_t(1));
    transport.put(L::transport_position, tick);
  }
  void state(int s) { recorder.put(L::recorder_state, int32_t(s)); }
};
world* w;

tseq_stock fake() {
  tseq_stock s{};
  s.controller = [] { return w->controller.at(); };
  s.project = [] { return w->project.at(); };
  s.sequencer = [] { return w->sequencer.at(); };
  s.sequencer_valid = [](uintptr_t, uintptr_t) { return w->valid; };
  s.toseq = [] { return w->toseq; };
  s.overdub = [] { return w->overdub; };
  s.sample_record = [] { return w->srec; };
  s.tuner_open = [] { return w->tuner; };
  s.now_ms = [] { return w->now_ms; };
  s.now_ns = [] { return w->now_ns; };
  s.set_tempo = [](uintptr_t, float bpm) { w->calls.push_back("tempo " + std::to_string(int(bpm))); };
  s.play_start = [](uintptr_t, int) {
    w->mode_during_start = int(peek_u32(w->metronome.at() + L::metro_countin_mode, 0));
    w->calls.push_back("play_start");
  };
  s.rec_start_after = [](uintptr_t, int64_t n) { w->calls.push_back("start_after " + std::to_string(n)); };
  s.group_begin = [](uintptr_t, const char* name) {
    w->calls.push_back(std::string("group ") + name);
    return 0;
  };
  s.group_end = [] { w->calls.push_back("group end"); };
  s.submit = [](uintptr_t, uintptr_t command, uintptr_t) {
    w->calls.push_back("submit");
    tseq_h_done(command);  // the command's perform completes the take
    return 7L;
  };
  s.add_event = [](uintptr_t c, int pad, int, float) {
    w->seen_tick = int64_t(peek_ptr(c + L::stepedit_position));
    w->seen_length = int64_t(peek_ptr(c + L::stepedit_note_ticks));
    w->seen_list = peek_ptr(c + L::stepedit_list);
    w->calls.push_back("add_event " + std::to_string(pad));
    uint64_t regs[10] = {0, w->list.addr(), 0x5e7};
    tseq_h_replace(regs);
  };
  s.evset_has = [](uintptr_t, uintptr_t r) { return int(w->removed.count(r)); };
  s.evset_insert = [](uintptr_t, uintptr_t r) { w->removed.insert(r); };
  s.pad_on = [](uintptr_t, int, int pad, uintptr_t, int, float v) {
    w->calls.push_back("on " + std::to_string(pad) + " " + std::to_string(int(v * 100)));
  };
  s.pad_off = [](uintptr_t, int, int pad, int) { w->calls.push_back("off " + std::to_string(pad)); };
  s.midi_handler = [] { return uintptr_t(0x3100); };
  s.post = [](ui_closure* c) { w->posted.push_back(*c); };
  s.setter = [] { return w->setter.at(); };
  s.select_pad = [](uintptr_t selection, int pad) {
    if (selection == w->selection.at()) w->calls.push_back("select " + std::to_string(pad));
  };
  s.choke = [](uintptr_t program, uintptr_t instrument, int) {
    w->choked.push_back(program == w->program.at() && instrument == w->instr.at() ? 0 : -1);
    return 2;
  };
  return s;
}
tseq_stock stock = fake();

void run_posted() {
  std::vector<ui_closure> now;
  now.swap(w->posted);
  for (ui_closure& c : now) c.invoker(c.captured);
}

class Tseq : public ::testing::Test {
 protected:
  void SetUp() override {
    world_ = std::make_unique<world>();
    w = world_.get();
    tseq_reset_for_tests();
    tseq_use(&stock, 0);
  }
  std::unique_ptr<world> world_;
};

// The layer table answers as the walk does: both paths, over the same clips.
TEST_F(Tseq, BaseSearchFromTheTableAndTheWalk) {
  struct row {
    const char* what;
    std::vector<test_event> notes;
    long base;
  };
  const long kL = 4 * kBar;
  const row rows[] = {
      {"the pad's only note, of the take length, inside", {test_note(0, 36, kL)}, 0},
      {"another pad's notes do not count", {test_note(kBar, 36, kL), test_note(0, 37, 60)}, kBar},
      {"two notes", {test_note(0, 36, kL), test_note(kBar, 36, kL)}, -1},
      {"another length", {test_note(0, 36, 240)}, -1},
      {"no note", {}, -1},
      {"past the end", {test_note(4 * kBar, 36, kL)}, -1},
  };
  for (const row& r : rows) {
    world fresh;
    w = &fresh;
    tseq_reset_for_tests();
    for (const test_event& e : r.notes) fresh.list.add(e);
    fresh.list.put_count(int64_t(r.notes.size()));
    EXPECT_EQ(tseq_find_base(0, 0, 4 * kBar, kL), r.base) << "walk: " << r.what;
    tseq_layer_signal_on();
    tseq_layer_watch(fresh.now_ms);
    EXPECT_EQ(tseq_find_base(0, 0, 4 * kBar, kL), r.base) << "table: " << r.what;
    int hits, walks;
    tseq_layer_counts(&hits, &walks);
    EXPECT_EQ(hits, 1) << r.what;
    EXPECT_EQ(walks, 1) << r.what;
    // a change between the refresh and the tap: the search walks the clip
    tseq_evl_notify(fresh.list.addr());
    fresh.list.add(test_note(2 * kBar, 36, kL));
    fresh.list.put_count(int64_t(r.notes.size() + 1));
    long walked = tseq_find_base(0, 0, 4 * kBar, kL);
    tseq_layer_counts(&hits, &walks);
    EXPECT_EQ(walks, 2) << r.what;
    EXPECT_EQ(walked, r.notes.empty() ? 2 * kBar : -1) << r.what;
  }
  w = world_.get();
}

// Verbose: the watch thread walks the clip again for each table answer of a tap. A change the
// stock never signalled makes the table answer differ; a signalled one skips the comparison.
TEST_F(Tseq, VerboseComparesEachTableAnswerWithAWalk) {
  tseq_use(&stock, 1);
  const long kL = 4 * kBar;
  w->list.add(test_note(0, 36, kL)).put_count(1);
  tseq_layer_signal_on();
  auto watch = [] {
    w->now_ms += 30;
    tseq_layer_watch(w->now_ms);
  };
  watch();
  EXPECT_EQ(tseq_find_base(0, 0, 4 * kBar, kL), 0);
  watch();
  w->list.add(test_note(kBar, 36, kL)).put_count(2);  // no notification
  EXPECT_EQ(tseq_find_base(0, 0, 4 * kBar, kL), 0) << "the table has not seen it";
  watch();
  EXPECT_EQ(tseq_find_base(0, 0, 4 * kBar, kL), 0);
  tseq_evl_notify(w->list.addr());
  watch();
  watch();  // nothing more to compare; the counters did not move
  std::string log = log_text();
  EXPECT_EQ(count_of(log, "tseq: layer table compare pad=0 table T=0 walk T=0 SAME\n"), 1) << log;
  EXPECT_EQ(count_of(log, "tseq: layer table compare pad=0 table T=0 walk T=-1 DIFF\n"), 1) << log;
  EXPECT_EQ(count_of(log, "tseq: layer table compare skipped (signal after the tap)\n"), 1) << log;
  EXPECT_EQ(count_of(log, "tseq: layer table compare "), 3) << log;
  EXPECT_EQ(count_of(log, "tseq: layer table taps hit=3 walk=0, check same=1 diff=1 (last table T=0 walk T=-1) gen=1\n"), 1)
      << log;
  EXPECT_EQ(count_of(log, "tseq: layer table taps "), 3) << log;  // after each answer compared or skipped
}

// Verbose: every 300 ms the table is checked against a walk; a difference still there 100 ms
// later with no change signalled is reported, one signalled in between is not.
TEST_F(Tseq, VerboseCheckReportsAnUnsignalledChangeSeenTwice) {
  tseq_use(&stock, 1);
  const long kL = 4 * kBar;
  w->list.add(test_note(0, 36, kL)).put_count(1);
  tseq_layer_signal_on();
  auto watch_until = [](int64_t ms) {
    for (; w->now_ms < ms; w->now_ms += 30) tseq_layer_watch(w->now_ms);
  };
  const std::string kReport = "tseq: layer table UNSIGNALLED change note 36: table cnt=1 t=0 len=15360, walk cnt=2 "
                              "t=3840 len=960 (gen 0)\n";
  watch_until(1290);  // refreshed, checked at 1000
  w->list.add(test_note(kBar, 36, 960)).put_count(2);
  watch_until(1400);
  EXPECT_EQ(count_of(log_text(), "UNSIGNALLED"), 0) << "seen at 1300, not yet walked again";
  watch_until(1430);
  EXPECT_EQ(count_of(log_text(), kReport), 1) << log_text();
  watch_until(1610);  // seen again at 1600, then signalled before the second walk
  tseq_evl_notify(w->list.addr());
  watch_until(2000);
  EXPECT_EQ(count_of(log_text(), "UNSIGNALLED"), 1) << log_text();
  tseq_use(&stock, 0);
  w->list.add(test_note(2 * kBar, 36, 960)).put_count(3);
  watch_until(4000);
  EXPECT_EQ(count_of(log_text(), "UNSIGNALLED"), 1) << "verbose only";
}

TEST_F(Tseq, LayerWalkCountsToTwoAndKeepsTheLastNote) {
  w->list.add(test_note(0, 36, 10)).add(test_note(960, 36, 20)).add(test_note(1920, 36, 30)).add(test_note(0, 40, 5));
  w->list.add(test_point(480, 7, 36));
  w->list.put_count(5);
  tseq_layer_entry e[kTseqPads];
  tseq_layer_walk(w->list.addr(), e);
  EXPECT_EQ(e[36].count, 2);
  EXPECT_EQ(e[36].tick, 1920);
  EXPECT_EQ(e[36].length, 30);
  EXPECT_EQ(e[40].count, 1);
  EXPECT_EQ(e[7].count, 0) << "automation points are no notes";
  w->list.put_count(1);  // the walk stops at the list's count
  tseq_layer_walk(w->list.addr(), e);
  EXPECT_EQ(e[36].count + e[40].count, 1);
}

// The watch thread refreshes the table while a take start reads it: the reader answers for its
// clip from the table or by a walk, never from a table half of one clip and half of another. The
// watch thread's controller switches between two clips that hold pad 0's note under different
// note numbers, so a mixed copy gives two notes or none; the reader's stays on the first.
thread_local bool watch_side;
fake_object<128> watch_controller;

TEST_F(Tseq, TheTableIsNeverReadTorn) {
  const int64_t kL = 4 * kBar;
  w->put_pad_of_note(38, L::notetable_pad_zero);
  test_list a, b;
  a.add(test_note(kBar, 36, kL)).put_count(1);
  b.add(test_note(2 * kBar, 38, kL)).put_count(1);
  w->controller.put(L::stepedit_clip, a.addr());
  static tseq_stock two = fake();
  two.controller = [] { return watch_side ? watch_controller.at() : w->controller.at(); };
  tseq_use(&two, 0);
  tseq_layer_signal_on();
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    watch_side = true;
    int64_t now = w->now_ms;
    for (int i = 0; !stop.load(); i++) {
      watch_controller.put(L::stepedit_clip, (i & 1 ? b : a).addr());
      tseq_layer_watch(now += 30);
    }
  });
  int wrong = 0, hits = 0, walks = 0;
  for (int i = 0; i < 20000 && (i < 2000 || hits < 100); i++) {
    wrong += tseq_find_base(0, 0, 4 * kBar, kL) != kBar;
    tseq_layer_counts(&hits, &walks);
  }
  stop = true;
  writer.join();
  EXPECT_EQ(wrong, 0);
  EXPECT_GT(hits, 0) << "the table was read";
  EXPECT_GT(walks, 0) << "and refused while written";
}

TEST_F(Tseq, PinsReplaceTheStockGuessOnceWithinTenMinutes) {
  tseq_tempo_pin(0x100, 93.0f);
  w->now_ms += 600000;  // still live
  tseq_tempo_guess(0x100, 120.0f);
  tseq_tempo_guess(0x100, 121.0f);  // used once
  tseq_tempo_pin(0x200, 80.0f);
  w->now_ms += 600001;
  tseq_tempo_guess(0x200, 122.0f);  // expired
  EXPECT_EQ(w->calls, (std::vector<std::string>{"tempo 93", "tempo 93", "tempo 121", "tempo 80", "tempo 122"}));
}

TEST_F(Tseq, ANinthLiveSampleTakesTheOldestSlot) {
  for (uintptr_t s = 1; s <= 8; s++) {
    tseq_tempo_pin(s, float(100 + s));
    w->now_ms++;
  }
  tseq_tempo_pin(3, 50.0f);  // the same sample keeps its slot
  tseq_tempo_pin(9, 60.0f);  // replaces sample 1, the oldest
  w->calls.clear();
  for (uintptr_t s : {1, 2, 3, 9}) tseq_tempo_guess(s, 1.0f);
  EXPECT_EQ(w->calls, (std::vector<std::string>{"tempo 1", "tempo 102", "tempo 50", "tempo 60"}));
}

// A pin used once is gone, even when the sample was pinned again into an emptier slot before.
TEST_F(Tseq, OneLivePinPerSample) {
  tseq_tempo_pin(1, 101.0f);
  tseq_tempo_pin(2, 102.0f);
  tseq_tempo_guess(1, 1.0f);  // slot 0 empties
  tseq_tempo_pin(2, 120.0f);
  w->calls.clear();
  tseq_tempo_guess(2, 1.0f);
  tseq_tempo_guess(2, 1.0f);
  EXPECT_EQ(w->calls, (std::vector<std::string>{"tempo 120", "tempo 1"}));
}

// The UI thread and the stem job pin at once: every sample ends in one slot.
TEST_F(Tseq, PinsOfTwoThreadsNeverShareASlot) {
  tseq_stock quiet = stock;
  quiet.set_tempo = [](uintptr_t, float) {};
  tseq_use(&quiet, 0);
  auto pinner = [](uintptr_t other) {
    for (int i = 0; i < 2000; i++) {
      tseq_tempo_pin(7, 70.0f);
      tseq_tempo_pin(other + uintptr_t(i % 3), float(other));
    }
  };
  std::thread a(pinner, 100), b(pinner, 200);
  a.join();
  b.join();
  tseq_use(&stock, 0);
  std::vector<std::string> want;
  for (uintptr_t s : {7, 100, 101, 102, 200, 201, 202}) {
    tseq_tempo_guess(s, 1.0f);
    tseq_tempo_guess(s, 1.0f);
    want.push_back("tempo " + std::to_string(s == 7 ? 70 : s / 100 * 100));
    want.push_back("tempo 1");
  }
  EXPECT_EQ(w->calls, want);
}

TEST_F(Tseq, LoopStart) {
  struct row {
    int32_t bars, loop_bar;
    int64_t length, end, s;
  };
  const int64_t k34 = 3 * kBar / 4;
  for (const row& r : {row{4, 0, 4 * kBar, 4 * kBar, 0}, row{4, 1, 4 * kBar, 4 * kBar, kBar},
                       row{4, 3, 4 * kBar, 4 * kBar, 3 * kBar}, row{4, 4, 4 * kBar, 4 * kBar, 0},
                       row{4, 2, 4 * kBar, 2 * kBar, 0}, row{4, 1, 0, 4 * kBar, 0}, row{0, 1, 4 * kBar, 4 * kBar, 0},
                       row{4, 1, 4 * k34, 4 * k34, k34}, row{4, 2, 4 * k34, 4 * k34, 2 * k34}}) {
    w->sequence.put(L::sequence_length, r.length);
    w->sequence.put(L::sequence_bars, r.bars);
    w->sequence.put(L::sequence_loop_bar_start, r.loop_bar);
    EXPECT_EQ(tseq_loop_start(r.end), r.s) << r.bars << " " << r.loop_bar << " " << r.length << " " << r.end;
  }
}

TEST_F(Tseq, StartAfterTicks) {
  EXPECT_EQ(tseq_start_after(0, 0, 0, 0), 38) << "1 + the ticks of a block at 400 BPM";
  EXPECT_EQ(tseq_start_after(0, 0, 0, 120), 12);
  EXPECT_EQ(tseq_start_after(1, 3840, 3000, 120), 852);
  EXPECT_EQ(tseq_start_after(1, 0, 3000, 120), 1) << "clamped";
  EXPECT_EQ(tseq_start_after(1, 99999, 0, 120), 15360) << "clamped";
}

TEST_F(Tseq, ArmingOnATap) {
  w->playing(500);
  w->state(2);
  EXPECT_EQ(tseq_h_start(w->looper.at(), 0), 0) << "the recorder is busy";
  EXPECT_EQ(tseq_rec(), nullptr);
  w->state(0);
  w->tuner = 1;
  EXPECT_EQ(tseq_h_start(w->looper.at(), 5), 1) << "the Tuner takes the tap";
  w->tuner = 0;
  EXPECT_EQ(tseq_h_start(w->looper.at(), 0), 0);
  long s, l;
  int armed;
  EXPECT_EQ(tseq_probe_t(&s, &l, &armed), -1) << "a free start";
  EXPECT_EQ(armed, 1);
  EXPECT_EQ(l, 4 * kBar);
  int gen = tseq_arm_gen();
  EXPECT_EQ(tseq_h_start(w->looper.at(), 1), 1) << "another pad is skipped once";
  EXPECT_EQ(tseq_h_start(w->looper.at(), 1), 0) << "then re-arms";
  EXPECT_EQ(tseq_arm_gen(), gen + 1);
  w->looper.put(L::looper_seqbit, uint8_t(1));
  EXPECT_EQ(tseq_h_start(w->looper.at(), 0), 1) << "skipped once in the new generation";
  tseq_h_start(w->looper.at(), 0);
  EXPECT_EQ(tseq_probe_t(&s, &l, &armed), 0) << "the sequence bit starts at S";
  w->sequence.put(L::sequence_length, int64_t(0));
  tseq_h_start(w->looper.at(), 1);
  tseq_h_start(w->looper.at(), 1);
  EXPECT_EQ(tseq_probe_t(&s, &l, &armed), 0);
  EXPECT_EQ(armed, 0) << "E <= S refuses the take";
}

// A take over a pad that has a take silences the old one: the tick chokes its ringing voices
// once, and the silence ends with the take or after 500 ms of an idle recorder.
TEST_F(Tseq, TheOldTakeIsSilentWhileTheNewOneRecords) {
  w->playing(100);
  w->looper.put(L::looper_seqbit, uint8_t(1));
  w->overdub = 0;
  ASSERT_EQ(tseq_h_start(w->looper.at(), 0), 0);
  uintptr_t program = w->program.at();
  EXPECT_EQ(tseq_silent(program, 0), 1);
  EXPECT_EQ(tseq_silent(program, 1), 0);
  EXPECT_EQ(tseq_silent(program + 8, 0), 0);
  EXPECT_EQ(tseq_silent(0, -1), 0);
  tseq_audio_tick(128);
  tseq_audio_tick(128);
  EXPECT_EQ(w->choked, std::vector<int>{0}) << "the pad's own voices, once";
  tseq_watch_cycle();
  EXPECT_EQ(tseq_silent(program, 0), 1) << "the recorder idle, 0 ms";
  w->now_ns = 500LL * 1000000;
  tseq_watch_cycle();
  EXPECT_EQ(tseq_silent(program, 0), 1) << "500 ms";
  w->now_ns += 1;
  tseq_watch_cycle();
  EXPECT_EQ(tseq_silent(program, 0), 0);
  // the choke's report names the pad of its request, though the silence ended before it was logged
  SetUp();
  w->playing(100);
  w->looper.put(L::looper_seqbit, uint8_t(1));
  w->overdub = 0;
  w->pads[3] = w->instr.at();
  tseq_h_start(w->looper.at(), 3);
  tseq_audio_tick(128);
  w->now_ns = 501LL * 1000000;
  tseq_watch_cycle();
  EXPECT_EQ(tseq_silent(program, 3), 0);
  EXPECT_EQ(log_lines("ringing voice"), (std::vector<std::string>{"tseq: silent pad 0 on, 2 ringing voice(s) choked\n",
                                                                 "tseq: silent pad 3 on, 2 ringing voice(s) choked\n"}));
}

// The recorder going back to idle from 1 or 2 without a finish is a cancelled take; from 3, or
// once finished, it is not.
TEST_F(Tseq, TheWatchDisarmsATakeCancelledBeforeItRecorded) {
  struct row {
    int state;
    bool finished, disarmed;
  };
  size_t cancelled = 0;
  for (const row& r : {row{1, false, true}, row{2, false, true}, row{3, false, false}, row{2, true, false}}) {
    SetUp();
    w->playing(100);
    w->looper.put(L::looper_seqbit, uint8_t(1));
    w->overdub = 0;
    ASSERT_EQ(tseq_h_start(w->looper.at(), 0), 0);
    w->state(r.state);
    tseq_watch_cycle();
    if (r.finished) tseq_h_finish(w->looper.at());
    w->state(0);
    tseq_watch_cycle();
    long s, l;
    int armed;
    tseq_probe_t(&s, &l, &armed);
    EXPECT_EQ(armed, r.disarmed ? 0 : 1) << r.state << " " << r.finished;
    EXPECT_EQ(tseq_silent(w->program.at(), 0), r.disarmed ? 0 : 1) << r.state << " " << r.finished;
    size_t was = cancelled;
    cancelled = log_lines("cancelled before the recording started").size();
    EXPECT_EQ(cancelled - was, r.disarmed ? 1u : 0u) << r.state << " " << r.finished;
  }
}

// A pad tapped while the Tuner is open is selected on the UI thread: one closure in flight however
// many Tuner cycles pass, and the next tap posts again.
TEST_F(Tseq, TheTunerPickIsOneClosureInFlight) {
  w->tuner = 1;
  ASSERT_EQ(tseq_h_start(w->looper.at(), 5), 1);
  for (int i = 0; i < 3; i++) tseq_tuner_tick();
  EXPECT_EQ(w->posted.size(), 1u);
  run_posted();
  tseq_tuner_tick();
  EXPECT_TRUE(w->posted.empty()) << "the pick is taken";
  tseq_h_start(w->looper.at(), 7);
  tseq_tuner_tick();
  run_posted();
  EXPECT_EQ(w->calls, (std::vector<std::string>{"select 5", "select 7"}));
}

TEST_F(Tseq, FromStopCountInModeOneStartsAsTwo) {
  struct row {
    int mode;
    bool taken;
  };
  for (const row& r : {row{1, true}, row{0, true}, row{3, false}}) {
    SetUp();
    w->metronome.put(L::metro_countin_mode, int32_t(r.mode));
    w->sequence.put(L::sequence_loop_bar_start, int32_t(1));
    ASSERT_EQ(tseq_h_start(w->looper.at(), 0), 0);
    long s, l;
    int armed;
    EXPECT_EQ(tseq_probe_t(&s, &l, &armed), kBar) << "from stop the take lies at S";
    EXPECT_EQ(tseq_h_now(w->recorder.at()), r.taken ? 1 : 0) << r.mode;
    EXPECT_EQ(int(peek_u32(w->metronome.at() + L::metro_countin_mode, 0)), r.mode);
    tseq_probe_t(&s, &l, &armed);
    EXPECT_EQ(armed, r.taken ? 1 : 0);
    if (!r.taken) continue;
    EXPECT_EQ(w->mode_during_start, r.mode == 1 ? 2 : r.mode);
    EXPECT_EQ(w->calls.back(), "start_after 12");
  }
}

TEST_F(Tseq, ACompletionIsOneGroupWithTheNoteAndTheOldNotesGo) {
  w->list.add(test_note(0, 36, 240)).add(test_note(960, 37, 240)).add(test_note(1920, 36, 240));
  w->list.put_count(3);
  w->controller.put(L::stepedit_position, int64_t(77));
  w->controller.put(L::stepedit_note_ticks, int64_t(240));
  w->playing(100);
  w->looper.put(L::looper_seqbit, uint8_t(1));
  w->overdub = 0;
  ASSERT_EQ(tseq_h_start(w->looper.at(), 0), 0);
  tseq_h_finish(w->looper.at());
  int32_t pads[] = {0};
  fake_object<64> command;
  command.put(L::takecmd_pads_begin, uintptr_t(pads));
  command.put(L::takecmd_pads_end, uintptr_t(pads + 1));
  EXPECT_EQ(tseq_h_undo(0x4a00, command.at(), 0), 7);
  EXPECT_EQ(w->calls, (std::vector<std::string>{"group To\xC2\xA0Seq\xC2\xA0" "A01 ", "submit", "add_event 0", "group end"}));
  EXPECT_EQ(w->seen_tick, 0);
  EXPECT_EQ(w->seen_length, 4 * kBar);
  EXPECT_EQ(int64_t(peek_ptr(w->controller.at() + L::stepedit_position)), 77) << "the controller's fields back";
  EXPECT_EQ(int64_t(peek_ptr(w->controller.at() + L::stepedit_note_ticks)), 240);
  EXPECT_EQ(w->removed.size(), 2u) << "both older notes of pad 0, not pad 1's";
  w->calls.clear();
  EXPECT_EQ(tseq_h_undo(0x4a00, command.at(), 0), 7);
  EXPECT_EQ(w->calls, (std::vector<std::string>{"submit"})) << "not armed: a plain submission";
}

TEST_F(Tseq, AStaleCompletionKeepsAFreshTakeArmed) {
  w->playing(100);
  w->looper.put(L::looper_seqbit, uint8_t(1));
  ASSERT_EQ(tseq_h_start(w->looper.at(), 0), 0);
  int32_t pads[] = {0};
  fake_object<64> command;
  command.put(L::takecmd_pads_begin, uintptr_t(pads));
  command.put(L::takecmd_pads_end, uintptr_t(pads + 1));
  tseq_h_done(command.at());  // not finished: an older take's command
  long s, l;
  int armed;
  tseq_probe_t(&s, &l, &armed);
  EXPECT_EQ(armed, 1);
}

TEST_F(Tseq, ACompletionOfNoPadAddsNothing) {
  for (int32_t pad : {-1, 128, 0x7fffffff}) {
    SetUp();
    w->playing(100);
    w->looper.put(L::looper_seqbit, uint8_t(1));
    w->overdub = 0;
    ASSERT_EQ(tseq_h_start(w->looper.at(), 0), 0);
    tseq_h_finish(w->looper.at());
    int32_t pads[] = {pad};
    fake_object<64> command;
    command.put(L::takecmd_pads_begin, uintptr_t(pads));
    command.put(L::takecmd_pads_end, uintptr_t(pads + 1));
    tseq_h_undo(0x4a00, command.at(), 0);
    tseq_audio_tick(128);
    EXPECT_EQ(w->calls, (std::vector<std::string>{"submit"})) << pad;
  }
}

TEST_F(Tseq, PadNamesOfTheStep) {
  for (auto [pad, name] : {std::pair{0, "A01"}, {127, "H16"}, {17, "B02"}}) {
    SetUp();
    w->pads[pad] = w->instr.at();
    w->playing(0);
    w->overdub = 0;
    tseq_h_start(w->looper.at(), pad);
    tseq_h_finish(w->looper.at());
    int32_t pads[] = {pad, 3};  // several pads: the first names the step
    fake_object<64> command;
    command.put(L::takecmd_pads_begin, uintptr_t(pads));
    command.put(L::takecmd_pads_end, uintptr_t(pads + 2));
    tseq_h_undo(0x4a00, command.at(), 0);
    EXPECT_EQ(w->calls[0], std::string("group To\xC2\xA0Seq\xC2\xA0") + name + " ");
  }
}

// ---- the pad trigger ----

TEST_F(Tseq, TimedHitsReleaseAndReplace) {
  tseq_trigger_post(3, 0);
  tseq_audio_tick(128);
  tseq_audio_tick(128);  // hold 0: released on the next tick
  tseq_trigger_post_vel(4, 1000, 0.5f);
  tseq_trigger_post_vel(5, 1000, 0.25f);  // replaces the pending one
  tseq_audio_tick(128);
  tseq_trigger_post(6, 1000);
  tseq_audio_tick(128);  // the held hit goes, the new one plays
  EXPECT_EQ(w->calls, (std::vector<std::string>{"on 3 100", "off 3", "on 5 25", "off 5", "on 6 100"}));
}

TEST_F(Tseq, FirstPassPlaysUpTo240TicksLate) {
  struct row {
    int64_t now;
    bool plays;
  };
  for (const row& r : {row{240, true}, row{241, false}, row{15360 + 200, true}}) {
    SetUp();
    w->playing(r.now);
    tseq_trigger_first_pass(0, 0, 15360, 0, w->transport.at());
    tseq_audio_tick(128);
    EXPECT_EQ(tseq_trig_status_for_tests(), r.plays ? 1 : 3) << r.now;
  }
}

TEST_F(Tseq, FirstPassReleasedBeforeTheNoteComesRound) {
  w->playing(190);  // 10 ticks before a loop of 200 brings T = 0 again
  tseq_trigger_first_pass(0, 0, 200, 0, w->transport.at());
  tseq_audio_tick(128);
  tseq_audio_tick(128);
  EXPECT_EQ(w->calls, (std::vector<std::string>{"on 0 100", "off 0"}));
}

TEST_F(Tseq, FirstPassMovesEveryLayerOrNone) {
  // the take armed and measured: 128 frames are 70 ticks
  w->playing(0);
  w->looper.put(L::looper_seqbit, uint8_t(1));
  tseq_h_start(w->looper.at(), 0);
  for (int64_t t = 70; t <= 700; t += 70) {
    w->transport.put(L::transport_position, t);
    tseq_audio_tick(128);
  }
  w->sample.put(L::sample_frames, int64_t(44100));
  w->instr.put(L::instr_layer_samples, w->sample.at());
  w->instr.put(L::instr_layer_samples + 8, w->sample.at());
  w->instr.put(L::instr_layer_offsets, int32_t(10));
  w->instr.put(L::instr_layer_offsets + 4, int32_t(20));
  w->transport.put(L::transport_position, int64_t(770));
  tseq_trigger_first_pass(0, 0, 15360, w->instr.at(), w->transport.at());
  // the take completion swaps a sample before the tick: the tick keeps the lengths posted
  w->instr.put(L::instr_layer_samples + 8, uintptr_t(16));
  tseq_audio_tick(128);
  w->instr.put(L::instr_layer_samples + 8, w->sample.at());
  const int m = 770 * 128 / 70;  // frames since T
  EXPECT_EQ(int(peek_u32(w->instr.at() + L::instr_layer_offsets, 0)), 10 + m) << "moved for the note-on";
  EXPECT_EQ(int(peek_u32(w->instr.at() + L::instr_layer_offsets + 4, 0)), 20 + m);
  EXPECT_EQ(tseq_trig_status_for_tests(), 1);
  tseq_audio_tick(128);
  EXPECT_EQ(int(peek_u32(w->instr.at() + L::instr_layer_offsets, 0)), 10) << "back on the next tick";
  EXPECT_EQ(int(peek_u32(w->instr.at() + L::instr_layer_offsets + 4, 0)), 20);
  // a layer too short for the offset keeps the whole pad where it was; 840 ticks late: no hit
  fake_object<512> short_sample;
  short_sample.put(L::sample_frames, int64_t(1000));
  w->instr.put(L::instr_layer_samples + 8, short_sample.at());
  w->transport.put(L::transport_position, int64_t(840));
  tseq_trigger_first_pass(0, 0, 15360, w->instr.at(), w->transport.at());
  tseq_audio_tick(128);
  EXPECT_EQ(int(peek_u32(w->instr.at() + L::instr_layer_offsets, 0)), 10);
  EXPECT_EQ(tseq_trig_status_for_tests(), 3);
}

// Every hit is reported with its own fields, and every report is kept until the watch thread
// takes it: a hit played and released between two of its cycles gives both lines.
TEST_F(Tseq, EachHitIsReportedOnceWithItsOwnFields) {
  w->playing(10);
  tseq_trigger_first_pass(0, 0, 15360, 0, w->transport.at());
  tseq_audio_tick(128);
  tseq_trigger_post(4, 0);
  tseq_audio_tick(128);  // releases the first pass, plays pad 4
  tseq_audio_tick(128);  // hold 0: released
  tseq_trig_report();
  tseq_trig_report();
  const char* fields = "(ticks since T=0, offset +0 frames on 0 layers, layer Offset was -1)\n";
  EXPECT_EQ(log_lines("pad trigger"),
            (std::vector<std::string>{
                "tseq: pad trigger played (ticks since T=10, offset +0 frames on 0 layers, layer Offset was -1)\n",
                std::string("tseq: pad trigger released ") + fields, std::string("tseq: pad trigger played ") + fields,
                std::string("tseq: pad trigger released ") + fields}));
}

// Two posters and the tick on three threads: every hit played carries its own poster's fields.
TEST_F(Tseq, TheTickNeverMixesTwoPostersHits) {
  std::atomic<bool> stop{false};
  static std::atomic<int> mixed, played;
  mixed = 0;
  played = 0;
  static tseq_stock counting = fake();
  counting.pad_on = [](uintptr_t, int, int pad, uintptr_t, int, float v) {
    played++;
    if ((pad == 1) != (v < 0.5f)) mixed++;
  };
  counting.pad_off = [](uintptr_t, int, int, int) {};
  tseq_use(&counting, 0);
  std::atomic<int> posting{0};
  auto poster = [&](int pad, float v) {
    posting++;
    while (!stop.load()) {
      tseq_trigger_post_vel(pad, 0, v);
      std::this_thread::yield();  // two posters in a tight loop would keep the word odd for the tick
    }
  };
  std::thread a(poster, 1, 0.25f), b(poster, 2, 0.75f);
  while (posting.load() < 2) std::this_thread::yield();  // a loaded machine starts threads late
  for (int i = 0; i < 200000 && played.load() < 20000; i++) tseq_audio_tick(128);
  stop = true;
  a.join();
  b.join();
  EXPECT_GT(played.load(), 0);
  EXPECT_EQ(mixed.load(), 0);
}

TEST_F(Tseq, NoPlayerDropsTheHit) {
  static tseq_stock silent = fake();
  silent.midi_handler = [] { return uintptr_t(0); };
  tseq_use(&silent, 0);
  tseq_trigger_post(2, 10);
  tseq_audio_tick(128);
  EXPECT_EQ(tseq_trig_status_for_tests(), 255);
  tseq_use(&stock, 0);
  tseq_audio_tick(128);
  EXPECT_TRUE(w->calls.empty()) << "the hit is gone";
}

}  // namespace
