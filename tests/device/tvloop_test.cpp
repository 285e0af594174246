// SHIFT + PLAY's bar-range loop on the stand-in, through the hook the step screen's buttons will
// call: the transport starts on the audio tick (a plain start with the playhead word set, a stop
// first while it plays) and plays round the selected bars, a save keeps the user's loop, a
// restart in the same sequence starts at the selection again, a restart after a sequence
// change, STOP once stopped and PLAY give the user's loop back, and a start at a cursor past the
// end starts at 0.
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

device_options with_project() {
  device_options opt;
  opt.pre = {kProject};
  return opt;
}

// The selection 3000..3841 covers bars 1 and 2; the transport starts at 3000 and comes round
// at 3841 (some 150 periods). The save writes the user's bars 2-3 while the open project keeps
// the temporary loop; after a change to sequence 2, SHIFT + PLAY puts the user's loop back and
// just starts the stopped transport.
TEST(Tvloop, TheSelectionPlaysRoundItsBarsAndTheUsersLoopIsSavedAndComesBack) {
  device_run r = run_device({kSequencer, "project-load /data/p.xpj", "loop 1 2 3", "transport", "mod-tvloop play 3000 3841",
                             "idle", "audio 2", "transport", "audio 200", "transport", "loop 1",
                             "project-save /data/saved.xpj", "loop 1", "transport 0 0 0 0", "sequence 2",
                             "mod-tvloop again", "idle", "audio 2", "transport", "loop 1", "quit"},
                            with_project());
  ASSERT_EQ(r.status, 0) << r.out;
  auto t = transports(r.out);
  ASSERT_EQ(t.size(), 4u) << r.out;
  EXPECT_EQ(t[0].second, 0) << "stopped before";
  EXPECT_EQ(t[1].second, 1) << r.out;
  EXPECT_GE(t[1].first, 3000) << r.out;
  EXPECT_LT(t[1].first, 3100) << "started at the selection's start\n" << r.out;
  EXPECT_EQ(t[2].second, 1) << r.out;
  EXPECT_GE(t[2].first, 3000) << "came round inside the selection\n" << r.out;
  EXPECT_LT(t[2].first, 3841) << r.out;
  EXPECT_EQ(count_of(r.out, "loop 1 bars=1-1 ticks=3000..3841 set=1-2\n"), 2u) << "the open project keeps it\n" << r.out;

  std::string saved = r.file("data/saved.xpj");
  EXPECT_TRUE(contains(saved, "seq-loop 1 4 1 3 3840 11520\n")) << saved;
  EXPECT_FALSE(contains(saved, "3841")) << saved;

  EXPECT_TRUE(contains(r.out, "mod-tvloop again 1\n")) << r.out;
  EXPECT_EQ(t[3].second, 1) << "a plain start\n" << r.out;
  EXPECT_LT(t[3].first, 100) << "from where it stood\n" << r.out;
  EXPECT_TRUE(contains(r.out, "loop 1 bars=2-3 ticks=3840..11520 set=2-3\n")) << r.out;
}

// The start waits for an audio period after the UI work; with the playhead word set it is a
// plain start from where the transport stands, the loop set all the same.
TEST(Tvloop, TheStartComesWithTheAudioTickAndThePlayheadWordMakesItPlain) {
  device_run r = run_device({kSequencer, "project-load /data/p.xpj", "mod-tvloop play 3000 3841", "idle", "transport",
                             "audio 1", "transport", "transport 0 0 0 0", "playhead-word 1", "mod-tvloop play 3000 3841",
                             "idle", "transport", "audio 1", "idle", "transport", "loop 1", "quit"},
                            with_project());
  ASSERT_EQ(r.status, 0) << r.out;
  auto t = transports(r.out);
  ASSERT_EQ(t.size(), 4u) << r.out;
  EXPECT_EQ(t[0], (std::pair<long, int>{0, 0})) << "not before the audio tick\n" << r.out;
  EXPECT_EQ(t[1].second, 1) << r.out;
  EXPECT_GE(t[1].first, 3000) << r.out;
  EXPECT_LT(t[1].first, 3100) << r.out;
  EXPECT_EQ(t[2], (std::pair<long, int>{0, 0})) << r.out;
  EXPECT_EQ(t[3].second, 1) << "a plain start\n" << r.out;
  EXPECT_LT(t[3].first, 100) << "from where it stood\n" << r.out;
  EXPECT_TRUE(contains(r.out, "loop 1 bars=1-1 ticks=3000..3841 set=1-2\n")) << r.out;
}

// A selection while it plays stops the transport and starts it at the selection, where it then
// stays round; SHIFT + PLAY without a selection starts it there again.
TEST(Tvloop, APlayingTransportStopsAndStartsInTheSelectionAndAgainRestartsThere) {
  device_run r = run_device({kSequencer, "project-load /data/p.xpj", "transport 9000 1 0 0", "mod-tvloop play 3000 3841",
                             "idle", "audio 2", "transport", "audio 200", "transport", "transport 3700 1 0 0",
                             "mod-tvloop again", "idle", "audio 2", "transport", "loop 1", "quit"},
                            with_project());
  ASSERT_EQ(r.status, 0) << r.out;
  auto t = transports(r.out);
  ASSERT_EQ(t.size(), 3u) << r.out;
  for (size_t i = 0; i < t.size(); i++) {
    EXPECT_EQ(t[i].second, 1) << i << "\n" << r.out;
    EXPECT_GE(t[i].first, 3000) << i << "\n" << r.out;
    EXPECT_LT(t[i].first, 3841) << i << "\n" << r.out;
  }
  EXPECT_LT(t[0].first, 3100) << "started at the selection\n" << r.out;
  EXPECT_LT(t[2].first, 3100) << "started there again\n" << r.out;
  EXPECT_TRUE(contains(r.out, "mod-tvloop again 1\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "loop 1 bars=1-1 ticks=3000..3841 set=1-2\n")) << r.out;
}

// A start at the step cursor: past the sequence's end (4 bars, 15360 ticks) it starts at 0.
TEST(Tvloop, ACursorPastTheEndStartsAtZero) {
  device_run r = run_device({kSequencer, "project-load /data/p.xpj", "transport 9000 0 0 0", "mod-tvloop from 20000", "idle",
                             "audio 2", "transport", "transport 0 0 0 0", "mod-tvloop from 7000", "idle", "audio 2",
                             "transport", "quit"},
                            with_project());
  ASSERT_EQ(r.status, 0) << r.out;
  auto t = transports(r.out);
  ASSERT_EQ(t.size(), 2u) << r.out;
  EXPECT_EQ(t[0].second, 1) << r.out;
  EXPECT_LT(t[0].first, 100) << r.out;
  EXPECT_GE(t[1].first, 7000) << r.out;
  EXPECT_LT(t[1].first, 7100) << r.out;
}

// STOP while it plays leaves the temporary loop; STOP once stopped, and plain PLAY, give the
// user's loop back.
TEST(Tvloop, StopWhileStoppedAndPlayGiveTheUsersLoopBack) {
  device_run r = run_device({kSequencer, "project-load /data/p.xpj", "loop 1 2 3", "mod-tvloop play 0 3840", "idle",
                             "audio 2", "mod-tvloop stop", "idle", "loop 1", "transport 0 0 0 0", "mod-tvloop stop",
                             "idle", "loop 1", "mod-tvloop play 7680 9000", "idle", "loop 1", "mod-tvloop restore", "idle",
                             "loop 1", "quit"},
                            with_project());
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "mod-tvloop stop\nloop 1 bars=1-1 ticks=0..3840 set=1-1\n")) << "still playing\n" << r.out;
  EXPECT_TRUE(contains(r.out, "mod-tvloop stop\nloop 1 bars=2-3 ticks=3840..11520 set=2-3\n")) << r.out;
  EXPECT_TRUE(contains(r.out, " ticks=7680..9000 set=3-3\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "mod-tvloop restore\nloop 1 bars=2-3 ticks=3840..11520 set=2-3\n")) << r.out;
}

}  // namespace
