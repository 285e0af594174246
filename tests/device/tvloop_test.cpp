// SHIFT + PLAY's bar-range loop on the stand-in, from the step screen's buttons: a selection of
// steps 12 to 15 (ticks 2880..3840) or 12 to 16 (2880..4080, bars 1 and 2) made with ENCODER PUSH
// and the encoder; the transport starts on the audio tick (a plain start with the playhead word
// set, a stop first while it plays) and plays round the selected bars, a save keeps the user's
// loop, SHIFT + PLAY without a selection restarts in the same sequence at the selection again and
// after a sequence change gives the user's loop back, STOP once stopped and PLAY do so too, and
// with "Shift+Play Starts" Cursor it starts at the cursor.
#include <regex>

#include "tests/device/device.h"

namespace {

const char kProject[] = "printf 'vaz-project 1\\ntrack drum T1\\n' > /data/p.xpj";
const char kSequencer[] = "wait-log context: Sequencer @";

// The transport readouts in the answers, in order: {position, running}.
std::vector<std::pair<long, int>> transports(const std::string& out) {
  std::vector<std::pair<long, int>> seen;
  static const std::regex line("transport position=(-?[0-9]+) running=([0-9]+)");
  for (std::sregex_iterator i(out.begin(), out.end(), line), end; i != end; ++i)
    seen.push_back({std::stol((*i)[1]), std::stoi((*i)[2])});
  return seen;
}

device_options with_project(const std::string& settings = "") {
  device_options opt;
  opt.env = {"BRAKMOD_DEBUG=1"};
  opt.pre = {kProject, "printf 'shiftseq=3\\n" + settings + "' > /media/VAZSD/brakmod.conf"};
  return opt;
}

using steps = std::vector<std::string>;
steps operator+(steps a, const steps& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The project loaded and the step grid open over Step Edit in Pad View (SHIFT+SEQ).
steps on_grid() {
  return {kSequencer, "wait-log context: 32 of 32 stock screens found", "wait-log context: StepEditController",
          "project-load /data/p.xpj", "note 49 127", "note 7 127", "note 7 0", "note 49 0",
          "wait-log stepscr: bank 0 window 0"};
}
// The encoder turned n steps forward.
steps turn(int n) { return steps(size_t(n), "cc 100 1"); }
const steps kPush = {"note 111 127", "note 111 0"};
// Steps first..last of the cursor row selected, the cursor starting at step 0.
steps select_steps(int first, int last) { return turn(first) + kPush + turn(last - first); }
const steps kShiftPlay = {"note 49 127", "note 82 127", "note 82 0", "note 49 0", "idle"};

}  // namespace

// Steps 12 to 16 cover bars 1 and 2; the transport starts at 2880 and comes round at 4080. The
// save writes the user's bars 2-3 while the open project keeps the temporary loop; after a change
// to sequence 2, SHIFT + PLAY without a selection puts the user's loop back and just starts the
// stopped transport.
TEST(Tvloop, TheSelectionPlaysRoundItsBarsAndTheUsersLoopIsSavedAndComesBack) {
  device_run r = run_device(on_grid() + steps{"loop 1 2 3", "transport"} + select_steps(12, 16) + kShiftPlay +
                                steps{"audio 2", "transport", "audio 300", "transport", "loop 1",
                                      "project-save /data/saved.xpj", "loop 1", "transport 0 0 0 0", "sequence 2"} +
                                kPush + kShiftPlay + steps{"audio 2", "transport", "loop 1", "quit"},
                            with_project());
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  auto t = transports(r.out);
  ASSERT_EQ(t.size(), 4u) << r.out;
  EXPECT_EQ(t[0].second, 0) << "stopped before";
  EXPECT_EQ(t[1].second, 1) << r.out;
  EXPECT_GE(t[1].first, 2880) << r.out;
  EXPECT_LT(t[1].first, 2980) << "started at the selection's start\n" << r.out;
  EXPECT_EQ(t[2].second, 1) << r.out;
  EXPECT_GE(t[2].first, 2880) << "came round inside the selection\n" << r.out;
  EXPECT_LT(t[2].first, 4080) << r.out;
  EXPECT_EQ(count_of(r.out, " ticks=2880..4080 set=1-2\n"), 2u) << "the open project keeps it\n" << r.out;

  std::string saved = r.file("data/saved.xpj");
  EXPECT_TRUE(contains(saved, "seq-loop 1 4 1 3 3840 11520\n")) << saved;
  EXPECT_FALSE(contains(saved, "4080")) << saved;

  EXPECT_EQ(t[3].second, 1) << "a plain start\n" << r.out;
  EXPECT_LT(t[3].first, 100) << "from where it stood\n" << r.out;
  EXPECT_TRUE(contains(r.out, "loop 1 bars=2-3 ticks=3840..11520 set=2-3\n")) << r.out;
}

// The start waits for an audio period after the UI work; with the playhead word set it is a
// plain start from where the transport stands, the loop set all the same.
TEST(Tvloop, TheStartComesWithTheAudioTickAndThePlayheadWordMakesItPlain) {
  device_run r = run_device(on_grid() + select_steps(12, 16) + kShiftPlay +
                                steps{"transport", "audio 1", "transport", "transport 0 0 0 0", "playhead-word 1"} +
                                kShiftPlay + steps{"transport", "audio 1", "idle", "transport", "loop 1", "quit"},
                            with_project());
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  auto t = transports(r.out);
  ASSERT_EQ(t.size(), 4u) << r.out;
  EXPECT_EQ(t[0], (std::pair<long, int>{0, 0})) << "not before the audio tick\n" << r.out;
  EXPECT_EQ(t[1].second, 1) << r.out;
  EXPECT_GE(t[1].first, 2880) << r.out;
  EXPECT_LT(t[1].first, 2980) << r.out;
  EXPECT_EQ(t[2], (std::pair<long, int>{0, 0})) << r.out;
  EXPECT_EQ(t[3].second, 1) << "a plain start\n" << r.out;
  EXPECT_LT(t[3].first, 100) << "from where it stood\n" << r.out;
  EXPECT_TRUE(contains(r.out, " ticks=2880..4080 set=1-2\n")) << r.out;
}

// A selection while it plays stops the transport and starts it at the selection, where it then
// stays round; SHIFT + PLAY without a selection starts it there again.
TEST(Tvloop, APlayingTransportStopsAndStartsInTheSelectionAndAgainRestartsThere) {
  device_run r = run_device(on_grid() + steps{"transport 9000 1 0 0"} + select_steps(12, 16) + kShiftPlay +
                                steps{"audio 2", "transport", "audio 300", "transport", "transport 3700 1 0 0"} + kPush +
                                kShiftPlay + steps{"audio 2", "transport", "loop 1", "quit"},
                            with_project());
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  auto t = transports(r.out);
  ASSERT_EQ(t.size(), 3u) << r.out;
  for (size_t i = 0; i < t.size(); i++) {
    EXPECT_EQ(t[i].second, 1) << i << "\n" << r.out;
    EXPECT_GE(t[i].first, 2880) << i << "\n" << r.out;
    EXPECT_LT(t[i].first, 4080) << i << "\n" << r.out;
  }
  EXPECT_LT(t[0].first, 2980) << "started at the selection\n" << r.out;
  EXPECT_LT(t[2].first, 2980) << "started there again\n" << r.out << r.log();
  EXPECT_TRUE(contains(r.out, " ticks=2880..4080 set=1-2\n")) << r.out;
}

// "Shift+Play Starts" Cursor: without a selection SHIFT + PLAY starts at the cursor's step.
TEST(Tvloop, ShiftPlayStartsAtTheCursor) {
  device_run r = run_device(on_grid() + steps{"transport 9000 0 0 0"} + turn(29) + kShiftPlay +
                                steps{"audio 2", "transport", "quit"},
                            with_project("shiftplay=1\\n"));
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  auto t = transports(r.out);
  ASSERT_EQ(t.size(), 1u) << r.out;
  EXPECT_EQ(t[0].second, 1) << r.out;
  EXPECT_GE(t[0].first, 29 * 240) << r.out;
  EXPECT_LT(t[0].first, 29 * 240 + 100) << r.out;
}

// STOP while it plays leaves the temporary loop (the stock then stops); STOP once stopped, and
// plain PLAY, give the user's loop back.
TEST(Tvloop, StopWhileStoppedAndPlayGiveTheUsersLoopBack) {
  const steps stop = {"note 81 127", "note 81 0", "idle"};
  device_run r = run_device(on_grid() + steps{"loop 1 2 3"} + select_steps(0, 15) + kShiftPlay +
                                steps{"audio 2", "transport"} + stop + steps{"loop 1", "transport"} + stop +
                                steps{"loop 1"} + kPush + turn(17) + kPush + turn(5) + kShiftPlay +
                                steps{"loop 1", "note 82 127", "note 82 0", "idle", "loop 1", "quit"},
                            with_project());
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  auto t = transports(r.out);
  ASSERT_EQ(t.size(), 2u) << r.out;
  EXPECT_EQ(t[0].second, 1) << r.out;
  EXPECT_EQ(t[1].second, 0) << "the stock's STOP stopped it\n" << r.out;
  EXPECT_EQ(count_of(r.out, "loop 1 bars=1-1 ticks=0..3840 set=1-1\n"), 1u) << "still playing\n" << r.out;
  EXPECT_TRUE(contains(r.out, " ticks=7680..9120 set=3-3\n")) << r.out;
  EXPECT_EQ(count_of(r.out, "loop 1 bars=2-3 ticks=3840..11520 set=2-3\n"), 3u)
      << "set, then back after STOP once stopped and after PLAY\n" << r.out;
}
