// Rec Quantize on the simulated device: either toggle opens REC QUANTIZE instead of the stock popup,
// its Swing and Q Str reach recorded notes, the strength stays with the project, the Time Correct
// command moves notes all the way and the Q text names triplet grids.
#include "tests/device/device.h"

namespace {

const char kScreens[] = "wait-log context: 32 of 32 stock screens found";

// The note of pad 1 recorded at a tick while the sequencer records.
std::vector<std::string> record_at(const char* tick) {
  return {std::string("transport ") + tick + " 3 0 0", "pad 0 100", "pad 0 0", "idle", "transport 0 0 0 0"};
}

std::vector<std::string> with(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace

TEST(RecQuantize, ToggleOpensTheDialogInPlaceOfTheStockPopup) {
  device_run r = run_device({kScreens, kControllerFound, "time-correct 5 off", "rq-toggle",
                             "mod-page-text REC QUANTIZE  On|Do It!", "rq-toggle post",
                             "mod-page-text REC QUANTIZE  Off", "objects", "time-correct 4 on", "quantiser", "quit"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "rq-toggle on=1\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "rq-toggle on=0\n")) << r.out;
  EXPECT_FALSE(contains(r.out, "mod-page-text timeout")) << r.out;
  EXPECT_FALSE(contains(r.out, "popup \"Rec Quantize\"")) << "the stock popup was shown\n" << r.out;
  EXPECT_TRUE(contains(r.out, "q=1/8T\n")) << "the stock would say 1/12\n" << r.out;
}

// Swing 66 % moves the odd 1/16 steps of recorded notes by 76 ticks, the even ones not at all;
// Note Repeat swings the same.
TEST(RecQuantize, SwingReachesRecordedNotes) {
  const std::vector<std::string> dialog = {"time-correct 5 off", "rq-toggle", "cc 16 80", "note 14 127", "note 14 0",
                                           "wait-log recq: Swing 0.0000 -> 0.6400 (66 %)"};
  device_run r = run_device(
      with(with(with({kScreens, kControllerFound}, dialog), with(record_at("230"), record_at("470"))),
           {"events 1 1", "note-repeat 0 230", "quit"}));
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "wait-log timeout")) << r.out;
  EXPECT_TRUE(contains(r.out, "event 316 kind=3")) << r.out;
  EXPECT_TRUE(contains(r.out, "event 480 kind=3")) << r.out;
  EXPECT_TRUE(contains(r.out, "note-repeat pad=0 velocity=100 divs=16 tick=316\n")) << r.out;
}

// While the step screen's zoom holds the stock Time Correct at 1/32, recording still snaps to the
// user's 1/16 with its Swing 66 %: tick 250 lands on 316.
TEST(RecQuantize, RecordingWhileZoomedSnapsToTheUsersGrid) {
  device_options opt;
  opt.env = {"BRAKMOD_DEBUG=1"};
  opt.pre = {"printf 'vaz-project 1\\ntrack drum T1\\n' > /data/p.xpj",
             "printf 'shiftseq=3\\npvgrid=2\\n' > /media/VAZSD/brakmod.conf"};
  const std::vector<std::string> dialog = {"time-correct 5 off", "rq-toggle", "mod-page-text REC QUANTIZE", "cc 16 80", "note 14 127", "note 14 0",
                                           "wait-log recq: Swing 0.0000 -> 0.6400 (66 %)"};
  const std::vector<std::string> loaded = {kScreens, kControllerFound, "project-load /data/p.xpj"};
  const std::vector<std::string> zoomed = {"idle", "note 49 127", "note 7 127", "note 7 0", "note 49 0",
                                           "wait-log stepscr: shown band", "note 49 127", "note 13 127", "note 13 0",
                                           "note 49 0", "wait-log stepscr: zoom on: 32 per bar",
                                           // the pads are the zoom's steps while the grid shows
                                           "screen MidiConfigScreen on", "wait-log stepscr: hidden band", "step-edit"};
  device_run r =
      run_device(with(with(with(loaded, dialog), with(zoomed, record_at("250"))), {"events 1 1", "quit"}), opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "wait-log timeout")) << r.out;
  EXPECT_TRUE(contains(r.out, "step-ticks=120 ")) << "the zoom holds the stock's grid: " << r.out;
  EXPECT_TRUE(contains(r.out, "event 316 kind=3")) << r.out;
}

// Q Str 42 shapes recording alone: Time Correct moves all the way; the strength goes with the
// saved project, a new project has 100, and loading the saved one brings 42 back. One Undo
// takes the Time Correct back.
TEST(RecQuantize, StrengthKeptWithTheProject) {
  const std::vector<std::string> dialog = {"time-correct 5 on", "rq-toggle", "cc 17 54", "note 14 127", "note 14 0",
                                           "wait-log recq: Strength 100 -> 42"};
  device_run r = run_device(with(with(with({kScreens, kControllerFound}, dialog), record_at("200")),
                                 {"tc-run", "events 1 1", "undo", "events 1 1", "project-save /media/VAZSD/Song.xpj",
                                  "project-new", "quantiser", "project-load /media/VAZSD/Song.xpj", "quantiser",
                                  "quit"}));
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "wait-log timeout")) << r.out;
  EXPECT_TRUE(contains(r.out, "rq-toggle on=0\n")) << "recording left unquantised\n" << r.out;
  EXPECT_TRUE(contains(r.out, "tc-run moved=1 erased=0\n")) << r.out;
  size_t moved = r.out.find("event 240 kind=3");
  EXPECT_NE(moved, std::string::npos) << "the stock's strength would leave it at 216\n" << r.out;
  EXPECT_NE(r.out.find("event 200 kind=3", moved), std::string::npos) << "one Undo puts it back\n" << r.out;
  EXPECT_TRUE(contains(r.file("card/Song_[ProjectData]/.brakken"), "recqstrength=42\n"));
  size_t fresh = r.out.find("strength=100 ");
  size_t back = r.out.find("strength=42 ", fresh);
  EXPECT_NE(fresh, std::string::npos) << r.out;
  EXPECT_NE(back, std::string::npos) << r.out;
}

// With the triplet grids hidden, K2 on the stock Step Edit steps its Time Correct among 1/8, 1/16
// and 1/32 (from 1/4, starting at 1/8) and the stock never sees the turn; with them shown it does.
TEST(RecQuantize, K2StepsTheTimeCorrectOnStepEdit) {
  const std::vector<std::string> turns = {kScreens, kControllerFound, "note 49 127", "note 7 127", "note 7 0",
                                          "note 49 0", "idle", "time-correct 1 on", "trace", "cc 17 0",
                                          "cc 17 127", "idle", "quantiser", "trace", "quit"};
  for (const char* triplets : {"1", "0"}) {
    device_options opt;
    opt.env = {"BRAKMOD_ONLY=context,settings,recq"};  // no step grid, whose length knob K2 would be
    opt.pre = {std::string("printf 'qtriplets=") + triplets + "\\n' > /media/VAZSD/brakmod.conf"};
    device_run r = run_device(turns, opt);
    ASSERT_EQ(r.status, 0) << r.out;
    const bool hidden = triplets[0] == '1';
    EXPECT_EQ(contains(r.out, "quantiser on=1 value=7 "), hidden) << r.out;
    EXPECT_EQ(contains(r.out, "cc 17 127\n"), !hidden) << r.out;
  }
}

// The command file's Rec Quantize words: "qset" sets the stock Time Correct (a word without its
// number or with one past 14 changes nothing); with the debug switch "rqswing" writes the swing
// straight into the quantiser and a negative number puts the saved one back; "qstate" and
// "rqstate" log the quantiser and the snaps.
TEST(RecQuantize, CommandWords) {
  const std::string put = "put /tmp/brakmod.cmd ";
  device_options opt;
  opt.env = {"BRAKMOD_DEBUG=1"};
  device_run r = run_device({kScreens, kControllerFound, "time-correct 5 on", put + "qset",
                             "wait-log synth: bad cmd 'qset'", put + "qset 3", "until quantiser ~ value=3 ",
                             put + "qset 15", "wait-log synth: value out of range in 'qset 15'", "quantiser",
                             put + "rqswing 64", "until quantiser ~ swing=0.6400 ", put + "rqswing -1",
                             "until quantiser ~ swing=0.0000 ", put + "qstate", "wait-log recq: qstate enum 3 ",
                             put + "rqstate", "wait-log recq: snap q swing", "quit"},
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  EXPECT_EQ(count_of(r.out, "quantiser on=1 value=3 "), 4u) << r.out;
  EXPECT_TRUE(contains(r.log(), "recq: snap rec zoom 0 ")) << r.log();
}
