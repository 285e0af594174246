// The Tuner screen's model over recorded neighbours: buttons, knobs, the source change and the
// applies, with the UI thread run by the test.
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <string>
#include <vector>

#include "audio/tuner/tuner.h"
#include "audio/tuner/tuner_tap.h"
#include "tests/core/log_capture.h"
#include "ui/ktake.h"

namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Holds both halves of the fake world. The lambdas in kEnv append what the tuner does to ui, taps,
// writes, sources and roots, and they answer from the flags, semi, fine, reading and now, which a
// test changes between cycles.
struct recorded {
  std::deque<void (*)(void*)> ui;  // posted closures, run by run_ui
  std::vector<int> taps;
  // Parameter id and normalized value, in call order.
  std::vector<std::pair<int, float>> writes;
  std::vector<int> sources, roots;
  int input_selection = 0;
  bool question = false, note_repeat = false, bypass = false, pad_found = true;
  // Normalized values: 0.5 is step 36 of Semi's 72.
  float semi = 0.5f, fine = 0.5f;
  tuner_pitch reading{};
  // The only clock the tuner is given; it moves when cycle() or a test adds to it.
  uint32_t now = 1000;
  int shows = 0;
  std::string title, summary;
};
// Global because the kEnv lambdas must convert to plain function pointers and so cannot capture
// anything.
recorded rec;

const tuner_env kEnv = {
    .recording_props = [] { return uintptr_t(0x5000); },
    .question_active = [] { return int(rec.question); },
    .note_repeat_active = [] { return int(rec.note_repeat); },
    .knob_fx_active = [] { return 0; },
    .param_takeover = [] { return int(kTakeJump); },
    .selected_program = [] { return uintptr_t(0x7000); },
    .selected_pad = [] { return rec.pad_found ? 0 : -1; },
    .current_instr = [] { return uintptr_t(rec.pad_found ? 0x8000 : 0); },
    .drum_tracks = [](uintptr_t tracks[16]) {
      tracks[0] = 0x9000;
      return 1;
    },
    .track_program = [](uintptr_t) { return uintptr_t(0x7000); },
    .set_post = [](int id, float v) { rec.writes.push_back({id, v}); },
    .post = [](void (*invoker)(void*)) { rec.ui.push_back(invoker); },
    .param_normalized = [](uintptr_t, int, int id) { return id == 1043 ? rec.semi : rec.fine; },
    .set_input_source = [](uintptr_t, int v) {
      rec.sources.push_back(v);
      rec.input_selection = v;
    },
    .input_selection = [](uintptr_t) { return rec.input_selection; },
    .input_route = [](uintptr_t) { return 0; },
    .tap_set = [](int tap) { rec.taps.push_back(tap); },
    .read = [](tuner_pitch* out) { return &(*out = rec.reading); },
    .overlay_update = [](int, const uint32_t*, int show) { return rec.shows += show, 0; },
    .overlay_update_rect = [](int, const uint32_t*, int, int, int, int) { return 0; },
    .now_ms = [] { return rec.now; },
    .a11y_screen = [](int, const char* title) { rec.title = title; },
    .a11y_summary = [](int, const char* text) { rec.summary = text; },
    .rearusb_on = nullptr,
    .rearusb_set = nullptr,
    .rearusb_refresh = nullptr,
    .tseq_tick = nullptr,
    .kfxpick_bypass_here = [] { return int(rec.bypass); },
    .keys_current_root = [] { return -1; },
    .keys_set_root_post = [](int note) { rec.roots.push_back(note); },
    .keys = {},
};

struct TunerTest : testing::Test {
  // rec outlives each test, so it is cleared here along with the tuner's own state.
  void SetUp() override {
    rec = {};
    tuner_screen_reset_for_tests();
    tuner_use(&kEnv);
  }
  void run_ui() {
    // The closure is taken off the queue before it runs, and the queue is checked again after it,
    // so one that posts another has that run in the same call.
    while (!rec.ui.empty()) {
      auto fn = rec.ui.front();
      rec.ui.pop_front();
      fn(nullptr);
    }
  }
  // The screen thread's cycle, then the UI thread's queue.
  void cycle() {
    rec.now += 50;
    tuner_cycle();
    run_ui();
  }
  // Returns what the press answered and always sends the release too, so no button stays held for
  // the next step.
  int press(int note) {
    int consumed = tuner_note(note, 127);
    tuner_note(note, 0);
    return consumed;
  }
  // Goes through the toggle, so the tuner must be closed when this is called.
  void open() {
    tuner_toggle();
    cycle();
  }
};

TEST_F(TunerTest, ButtonsWhileOpen) {
  struct {
    int note;
    int consumed;
    int open_after;
  } cases[] = {
      {111, 1, 1}, {54, 1, 1}, {55, 1, 1}, {82, 0, 1}, {81, 0, 1}, {49, 0, 1},  // PLAY and STOP play on
      {13, 1, 1},  {13, 1, 1},                                                  // mode and back
      {6, 0, 0},                                                                // SAMPLE closes and goes on
      {12, 1, 0},                                                               // B1 Back
      {128, 0, 1},
  };
  for (const auto& c : cases) {
    open();
    EXPECT_EQ(tuner_note(c.note, 127), c.consumed) << c.note;
    EXPECT_EQ(tuner_is_open(), c.open_after) << c.note;
    // For notes 6 and 12 the press has already closed the screen, yet the release must still
    // follow it: 12 stays consumed, 6 still goes on.
    EXPECT_EQ(tuner_note(c.note, 0), c.consumed) << "the release of " << c.note << " goes where its press went";
    if (tuner_is_open()) tuner_close();
  }
  open();
  // Sent without press(), because SHIFT has to be down while 54 arrives. Without SHIFT the table
  // above has 54 consumed.
  tuner_note(49, 127);  // SHIFT: + and - go on to the stock
  EXPECT_EQ(press(54), 0);
  tuner_note(49, 0);
  rec.question = true;
  EXPECT_EQ(press(111), 0) << "a stock question takes the buttons";
  rec.question = false;
  rec.note_repeat = true;
  EXPECT_EQ(press(12), 0) << "Note Repeat keeps B1 to B3";
  // In the table B1 closes the screen, so staying open shows that the press had no effect here.
  EXPECT_EQ(tuner_is_open(), 1);
  rec.note_repeat = false;
  tuner_close();
  EXPECT_EQ(press(111), 0) << "closed: nothing consumed";
}

TEST_F(TunerTest, K1PicksTheSourceAndTheStockInput) {
  open();
  EXPECT_EQ(rec.taps.back(), kTapMainCapture);
  tuner_cc(16, 127);
  EXPECT_EQ(rec.taps.back(), kTapMainPlayback) << "fully right: Resample taps the output";
  // The tap changes at once, but the stock's input source is set by a closure on the UI thread, so
  // the queue must run before sources is checked.
  run_ui();
  EXPECT_EQ(rec.sources, std::vector<int>{4});
  EXPECT_TRUE(contains(log_text(), "tuner: stock input source 4 (InputSelection 4, route 0)\n")) << log_text();
  tuner_cc(16, 0);
  tuner_cc(16, 1);  // the same position: no change
  run_ui();
  EXPECT_EQ(rec.sources, (std::vector<int>{4, 0}));
  EXPECT_EQ(rec.taps.back(), kTapMainCapture);
  // USB by the encoder on K1's focus: Mic -> Rear -> Rear+USB -> USB
  for (int i = 0; i < 3; i++) tuner_cc(100, 1);
  run_ui();
  EXPECT_EQ(rec.taps.back(), kTapUsbCapture);
  EXPECT_EQ(rec.sources.back(), 5);
  // the source survives closing; opening reads the stock's InputSelection
  tuner_close();
  rec.input_selection = 4;
  open();
  EXPECT_TRUE(contains(log_text(), "tuner: open (tuner, source Resample)\n"));
}

TEST_F(TunerTest, SemiAndFineWriteThePadTune) {
  open();
  cycle();  // the poll reads Semi 0 (index 36) and Fine 0 (index 99)
  tuner_cc(17, 64);  // focus K2
  // Touching K2 to focus it may write as well; clearing leaves only the encoder's write to count.
  rec.writes.clear();
  tuner_cc(100, 12);
  ASSERT_EQ(rec.writes.size(), 1u);
  EXPECT_EQ(rec.writes[0].first, 1043);
  // 36 + 12 clicks = step 48 of 72.
  EXPECT_FLOAT_EQ(rec.writes[0].second, 48.0f / 72);
  // the stock's own value does not overwrite the knob within 500 ms of the write
  rec.semi = 0.25f;
  cycle();
  tuner_cc(100, 1);
  // Semi 0.25 would be step 18. Getting 49 shows that the poll left the knob at 48.
  EXPECT_FLOAT_EQ(rec.writes.back().second, 49.0f / 72);
  rec.now += 600;
  cycle();
  tuner_cc(100, 127);  // -1 from the stock's 18
  EXPECT_FLOAT_EQ(rec.writes.back().second, 17.0f / 72);
  // Fine clamps at +99
  tuner_cc(18, 64);
  // Fine runs over steps 0 to 198 with 0 at 99. Two turns of 63 from about the middle would pass
  // 198, so the value stops at 1.0.
  tuner_cc(100, 63);
  tuner_cc(100, 63);
  EXPECT_EQ(rec.writes.back().first, 1044);
  EXPECT_FLOAT_EQ(rec.writes.back().second, 1.0f);
  // no pad: nothing written
  rec.pad_found = false;
  // Gets past the 500 ms hold, so that the poll looks at the pad again and finds none.
  rec.now += 600;
  cycle();
  size_t before = rec.writes.size();
  tuner_cc(100, 1);
  tuner_cc(17, 10);
  EXPECT_EQ(rec.writes.size(), before);
}

TEST_F(TunerTest, ApplySetsTheRootFromTheReading) {
  open();
  press(14);
  run_ui();
  EXPECT_STREQ(tuner_status_for_tests(), "No note to apply");
  EXPECT_EQ(rec.summary, "No pitch");
  // Note 9 in octave 4 becomes root 12 x (4 + 1) + 9 = 69, which is displayed one octave number
  // lower, as A3. Two cents off still counts as in tune.
  rec.reading = {1, 441.0f, 9, 4, 2.0f, -20.0f};
  rec.now += 2000;
  cycle();
  EXPECT_EQ(rec.summary, "A3, in tune");
  press(14);
  run_ui();
  // Exactly one entry: the earlier press without a reading set no root.
  EXPECT_EQ(rec.roots, std::vector<int>{69});
  EXPECT_STREQ(tuner_status_for_tests(), "Pad T01 A01: root A3 (was Off)");
  EXPECT_TRUE(contains(log_text(), "tuner: apply root 69 to track 1 pad 0 (was -1)\n")) << log_text();
  // the last reading stays after the tone stops; a source change forgets it
  rec.reading = {};
  rec.now += 1100;
  cycle();
  EXPECT_EQ(rec.summary, "A3, in tune");
  tuner_cc(16, 127);
  rec.now += 1100;
  cycle();
  EXPECT_EQ(rec.summary, "No pitch");
  // off by 12 cents, a sharp
  rec.reading = {1, 470.0f, 10, 4, 12.4f, -20.0f};
  rec.now += 1100;
  cycle();
  // The summary gives coarser cents than the reading: 12.4 is announced as 10.
  EXPECT_EQ(rec.summary, "A sharp 3, +10 cents");
  // the Knob FX bypass takes B3, SHIFT+B3 applies
  rec.bypass = true;
  EXPECT_EQ(press(14), 0);
  tuner_note(49, 127);
  EXPECT_EQ(press(14), 1);
  run_ui();
  EXPECT_EQ(rec.roots.back(), 70);
}

}  // namespace

namespace {

// Key mode over fake key detection: the detected key, or its relative, stored with the sample.
struct key_world {
  uintptr_t sample = 0x1234;
  // The first field is the state, where 2 is finished and 1 still analysing; the last two are
  // pitch 9 and mode 2, A minor.
  keydet_record result{2, 0x1234, 1, 9, 2};  // A minor, finished
  int requests = 0;
  std::vector<std::vector<int>> posts;
} keys;

// Starts from kEnv, so everything except the key calls still lands in rec.
tuner_env key_env() {
  tuner_env e = kEnv;
  e.keys.keyset_pad_sample = [](int) { return keys.sample; };
  e.keys.keydet_result = [](keydet_record* out) { *out = keys.result; };
  e.keys.keydet_request_selected = [] { keys.requests++; };
  // Answers that no key is stored, hence "was Off" in both status lines.
  e.keys.keyset_get = [](uintptr_t, int*, int*) { return 0; };
  e.keys.keyset_pad_shift = [](int) { return 0; };
  e.keys.keyset_post = [](uintptr_t sample, int pitch, int mode, int has) {
    keys.posts.push_back({int(sample), pitch, mode, has});
  };
  e.keys.sample_name = [](uintptr_t, char* out, size_t size) { return snprintf(out, size, "Loop"), 1; };
  return e;
}

TEST_F(TunerTest, KeyModeStoresTheDetectedKeyOrItsRelative) {
  // Static, so the address given to tuner_use stays valid after the test body returns.
  static const tuner_env env = key_env();
  // SetUp clears rec but not keys.
  keys = {};
  tuner_use(&env);
  open();
  press(13);
  EXPECT_EQ(rec.taps.back(), kTapOff) << "Key mode reads no tap";
  cycle();
  EXPECT_EQ(keys.requests, 1);
  press(14);
  run_ui();
  ASSERT_EQ(keys.posts.size(), 1u);
  EXPECT_EQ(keys.posts[0], (std::vector<int>{0x1234, 9, 2, 1}));
  EXPECT_STREQ(tuner_status_for_tests(), "Key A min (was Off)");
  EXPECT_TRUE(contains(log_text(), "tuner: key apply 'Loop': A min\n")) << log_text();
  tuner_cc(100, 1);  // the relative major
  press(14);
  run_ui();
  // The relative major lies three semitones above the minor: 9 + 3 = 12, which wraps to pitch 0,
  // C, with mode 1.
  EXPECT_EQ(keys.posts.back(), (std::vector<int>{0x1234, 0, 1, 1}));
  EXPECT_STREQ(tuner_status_for_tests(), "Key C maj (was Off)");
  keys.result.state = 1;
  press(14);
  run_ui();
  EXPECT_STREQ(tuner_status_for_tests(), "Analysing: wait");
  // The state is still 1 here, so the message below shows that a missing sample is reported ahead
  // of a running analysis.
  keys.sample = 0;
  press(14);
  run_ui();
  EXPECT_STREQ(tuner_status_for_tests(), "No sample on the pad");
  press(13);
  EXPECT_EQ(rec.taps.back(), kTapMainCapture) << "back in Tuner mode";
}

}  // namespace
