// Chop mode widened: K3's positions up to Regions 128 with their names, slices past the first
// bank, the Threshold Max limit, the lazy chop bank, the freeze to Manual, the rechop question,
// Link Slices with its label and Zero Snap.
#include "tests/device/device.h"
#include "tests/frame_check.h"

namespace {

// One drum track whose pad A01 holds 100 clicks 25 ms apart (or another sox synth); the
// settings file's lines.
device_options clicks(const std::string& conf, const std::string& synth = "synth 0.005 sine 1000 pad 0 0.02 repeat 99") {
  device_options opt;
  opt.pre = {"printf 'vaz-project 1\\ntrack drum Clicks\\n' > /data/Song.xpj",
             std::string(SOX_PATH) + " -D -n -r 44100 -c 2 -b 16 /data/Clicks.wav " + synth,
             "printf '" + conf + "' > /media/VAZSD/brakmod.conf"};
  return opt;
}
device_options clicks(int thrmax) { return clicks("thrmax=" + std::to_string(thrmax) + "\\n"); }

// Up to the Sample screen of the loaded project, pad A01 holding the sample.
std::vector<std::string> to_sample_screen() {
  return {kScreensFound, kSetterFound, "wait-log context: PadBankControls @", "wait-log chop: init",
          "project-load /data/Song.xpj", "current-pad 0", "sample-load /data/Clicks.wav", "go SampleScreen",
          "until objects ~ shown SampleScreen"};
}

std::vector<std::string> in_chop(std::vector<std::string> steps) {
  std::vector<std::string> script = to_sample_screen();
  script.insert(script.end(), {"chop enter", "until chop-state ~ ready=1", "wait-log chop: active=1"});
  script.insert(script.end(), steps.begin(), steps.end());
  script.push_back("quit");
  return script;
}

// PAD BANK held with pad `index` (from 0) shows that bank.
std::vector<std::string> bank(int index) {
  std::string pad = "pad " + std::to_string(index);
  return {"note 35 127", pad + " 100", pad + " 0", "note 35 0", "until chop-state ~ bank=" + std::to_string(index) + " "};
}

}  // namespace

TEST(Chop, K3ReachesRegions128WithItsNameAndSlicesPastTheFirstBank) {
  device_run r = run_device(in_chop({"cc 18 108", "until chop-state ~ slices=128", "cc 18 127", "until chop-state ~ type=0"}),
                            clicks(3));
  ASSERT_EQ(r.status, 0) << r.out;
  std::string log = r.log();
  EXPECT_TRUE(contains(log, "chop: slice limits: 17 of 17 words patched\n")) << log;
  EXPECT_TRUE(contains(log, "chop: K3 regions up to 128 (Manual = 7)\n")) << log;
  EXPECT_TRUE(contains(log, "chop: K3 names for 8 Chop Types\n")) << log;
  EXPECT_TRUE(contains(r.out, "type=2 k3=6 name=\"Regions 128\" slices=128 ")) << r.out;
  // position 7 is Manual: the slices stay
  EXPECT_TRUE(contains(r.out, "type=0 k3=7 name=\"Manual\" slices=128 ")) << r.out;
}

TEST(Chop, ThresholdMaxCapsThresholdSlices) {
  struct {
    int index, slices;
  } cases[] = {{2, 64}, {3, 100}};
  for (auto c : cases) {
    device_run r = run_device(in_chop({"cc 18 0", "until chop-state ~ type=1", "chop-state"}), clicks(c.index));
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(contains(r.out, "name=\"Threshold\" slices=" + std::to_string(c.slices) + " ")) << c.index << "\n" << r.out;
    if (c.index == 2) {
      EXPECT_TRUE(contains(r.log(), "chop: Threshold Max 64\n")) << r.log();
    }
  }
}

// A sample without slices gets one over its length on entering; taps add slices, and the one
// that fills the last pad of bank A moves the pads to bank B.
TEST(Chop, EnteringGivesOneSliceAndTheSixteenthTappedSliceMovesBankAToB) {
  std::vector<std::string> steps = {"until chop-state ~ slices=1 "};
  for (int k = 1; k <= 14; k++) steps.push_back("chop-tap " + std::to_string(k / 16.0));
  steps.insert(steps.end(), {"until chop-state ~ slices=15 ", "chop-state", "chop-tap 0.9375", "until chop-state ~ slices=16 "});
  device_run r = run_device(in_chop(steps), clicks(3));
  ASSERT_EQ(r.status, 0) << r.out;
  std::string log = r.log();
  EXPECT_TRUE(contains(log, "has no slices: Manual, one slice (len 110250, type was 0)\n")) << log;
  EXPECT_TRUE(contains(r.out, "slices=1 bank=0 ")) << r.out;
  EXPECT_TRUE(contains(r.out, "slices=15 bank=0 ")) << r.out;
  EXPECT_TRUE(contains(r.out, "slices=16 bank=1 ")) << r.out;
  EXPECT_TRUE(contains(log, "chop: slice 16 fills bank A: bank B\n")) << log;
  EXPECT_TRUE(contains(log, " has own edits\n")) << log;
}

// On entering, a bank that shows none of the pad's 40 slices goes back to A and comes back on
// leaving; bank C shows some and stays.
TEST(Chop, FortySlicesKeepBankCAndSendBankDToA) {
  std::string slices = "pad-slices 1 1 0 110250";
  for (int i = 0; i < 40; i++) slices += " " + std::to_string(i * 2000) + ":" + std::to_string(i * 2000 + 2000);
  struct {
    int bank, in_chop;
    const char* after;
  } cases[] = {{2, 2, "chop-state"}, {3, 0, "wait-log chop: exit: bank A -> bank D"}};
  for (auto c : cases) {
    std::vector<std::string> script = to_sample_screen();
    script.push_back(slices);
    for (const auto& s : bank(c.bank)) script.push_back(s);
    script.insert(script.end(), {"chop enter", "wait-log chop: active=1", "idle", "chop-state", "chop leave", c.after,
                                 "idle", "chop-state", "quit"});
    device_run r = run_device(script, clicks(3));
    ASSERT_EQ(r.status, 0) << r.out;
    std::string log = r.log();
    EXPECT_EQ(contains(log, "chop: bank D has no slices (40): bank A\n"), c.bank == 3) << log;
    EXPECT_FALSE(contains(log, "chop: bank C has no slices")) << log;
    EXPECT_TRUE(contains(r.out, "active=1 type=0 k3=0 name=\"Threshold\" slices=40 bank=" + std::to_string(c.in_chop) + " "))
        << r.out;
    EXPECT_TRUE(contains(r.out, "active=0 type=0 k3=0 name=\"Threshold\" slices=40 bank=" + std::to_string(c.bank) + " "))
        << r.out;
  }
}

// A computed chop is frozen to Manual once the pad changes or Chop mode is left; the save keeps
// the settings' second cell.
TEST(Chop, PadChangeAndLeavingFreezeAComputedChopToManual) {
  device_run r = run_device(in_chop({"cc 18 36", "until chop-state ~ slices=8 ", "pad 1 100", "pad 1 0",
                                     "wait-log chop: pad change: pad ", "cc 18 54", "until chop-state ~ type=2",
                                     "chop leave", "wait-log chop: exit: pad ", "idle", "chop-state",
                                     "project-save /data/Out.xpj", "cat /data/Out.xpj"}),
                            clicks(3));
  ASSERT_EQ(r.status, 0) << r.out;
  std::string log = r.log();
  EXPECT_TRUE(contains(r.out, "type=2 k3=2 name=\"Regions 8\" slices=8 ")) << r.out;
  EXPECT_TRUE(contains(log, ": pad change: pad ") && contains(log, " type 2 -> Manual (now 0)\n")) << log;
  EXPECT_TRUE(contains(log, "chop: exit: pad ")) << log;
  // pad A02 left in Chop mode with Regions 16 (K3 3): frozen, saved with its second cell
  EXPECT_TRUE(contains(r.out, "active=0 type=0 k3=3 ")) << r.out;
  EXPECT_TRUE(contains(r.out, "saved=2/3 second=3 ")) << r.out;
  // the project keeps both pads frozen, with their second cells
  EXPECT_TRUE(contains(r.out, "\npad-chop 0 0 2\npad-chop 1 0 3\n")) << r.out;
}

// From Manual, K3 asks first: always with "Always", else only when the pad has own edits. The
// turn held back replays at the last K3 value after "Do It!"; Cancel keeps the slices.
TEST(Chop, RechopQuestion) {
  device_run always = run_device(in_chop({"cc 18 36", "mod-page-text CHANGE CHOP TYPE|Your own slice edits|Do It!",
                                          "chop-state", "cc 18 64", "idle", "note 14 127", "note 14 0",
                                          "wait-log chop: Do It -- Chop Type", "until chop-state ~ slices=32 "}),
                                 clicks("chopwarn=2\\n"));
  ASSERT_EQ(always.status, 0) << always.out;
  EXPECT_TRUE(contains(always.out, "type=0 k3=0 name=\"Threshold\" slices=1 ")) << "the stock saw the turn\n" << always.out;
  EXPECT_TRUE(contains(always.log(), "chop: asked (K3 2 blocked)\n")) << always.log();
  EXPECT_TRUE(contains(always.log(), "chop: answer Do It!\n")) << always.log();
  EXPECT_TRUE(contains(always.log(), "chop: Do It -- Chop Type 4 (K3 cc 64)\n")) << always.log();

  device_run edits = run_device(in_chop({"cc 18 36", "until chop-state ~ slices=8 ", "cc 18 127", "until chop-state ~ type=0",
                                         "chop-tap 0.03", "until chop-state ~ slices=9 ", "cc 18 18",
                                         "mod-page-text CHANGE CHOP TYPE", "note 12 127", "note 12 0",
                                         "wait-log chop: answer Cancel", "idle", "chop-state"}),
                                clicks(""));
  ASSERT_EQ(edits.status, 0) << edits.out;
  std::string log = edits.log();
  EXPECT_EQ(count_of(log, "chop: asked"), 1u) << log;
  EXPECT_TRUE(contains(log, "chop: asked (K3 1 blocked)\n")) << log;
  EXPECT_TRUE(contains(edits.out, "type=0 k3=7 name=\"Manual\" slices=9 ")) << edits.out;
}

// SHIFT held in Chop mode shows the pad's Link Slices over K3; SHIFT + K3 sets it, and the chop
// engine follows. K3 with SHIFT never reaches the stock.
TEST(ChopLinkFrame, ShiftShowsItAndShiftK3SetsIt) {
  device_run r = run_device(in_chop({"until chop-state ~ link=1", "note 49 127", "mod-page-text Link: On", "flips 3",
                                     "frame /tmp/on.png", "trace", "cc 18 20", "mod-page-text Link: Off", "flips 3",
                                     "frame /tmp/off.png", "cc 18 10", "note 49 0", "until chop-state ~ link=0", "trace"}),
                            clicks(""));
  ASSERT_EQ(r.status, 0) << r.out;
  std::string log = r.log();
  EXPECT_TRUE(contains(log, "chop: init (Link Slices default On)\n")) << log;
  EXPECT_EQ(count_of(log, "chop: Link Slices Off (pad)\n"), 1u) << "an explicit Off is not written again\n" << log;
  std::vector<std::string> t = traces(r.out);
  ASSERT_EQ(t.size(), 2u) << r.out;
  EXPECT_FALSE(contains(t[1], "cc 18 ")) << t[1];
  for (const char* name : {"on", "off"}) {
    frame_image panel = frame_read(r.keep + "/tmp/" + name + ".png");
    ASSERT_EQ(panel.w, 320) << r.out;
    expect_frame(frame_crop(panel.px.data(), panel.w, {214, 200, 92, 40}), std::string("chop_link_") + name);
  }
}

// "Snap to Zero Crossing" Always makes the engine snap slice starts; Stock leaves the cell off.
TEST(Chop, ZeroSnapAlwaysSnapsRegionStarts) {
  struct {
    const char* conf;
    int snap;
  } cases[] = {{"", 0}, {"zerosnap=1\\n", 1}};
  for (auto c : cases) {
    device_run r = run_device(in_chop({"until chop-state ~ link=1 snap=" + std::to_string(c.snap), "cc 18 18",
                                       "until chop-state ~ slices=4 ", "chop-state"}),
                              clicks(c.conf, "synth 1 sine 441"));
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(contains(r.out, "starts=0,11025,22050,33075\n"), !c.snap) << r.out;
    EXPECT_EQ(contains(r.log(), "chop: Zero Snap Always On\n"), bool(c.snap)) << r.log();
  }
}

// A sample of no frames gets no slice on entering.
TEST(Chop, AnEmptySampleGetsNoSliceOnEntering) {
  std::vector<std::string> script = to_sample_screen();
  script.insert(script.end(), {"chop enter", "wait-log chop: active=1", "idle", "chop-state", "quit"});
  device_run r = run_device(script, clicks("", "trim 0 0"));
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, " slices=0 ")) << r.out;
  EXPECT_FALSE(contains(r.log(), "has no slices")) << r.log();
}

// A pad chopped by Regions whose sample has no slices: entering gives it one slice and Manual,
// so the stock does not chop it again.
TEST(Chop, EnteringWithAComputedTypeAndNoSlicesGivesManual) {
  device_options opt = clicks("");
  opt.pre.push_back("echo 'pad-chop 0 2 3' >> /data/Song.xpj");
  std::vector<std::string> script = to_sample_screen();
  script.insert(script.end(), {"chop enter", "wait-log chop: active=1", "idle", "chop-state", "quit"});
  device_run r = run_device(script, opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "active=1 type=0 ") && contains(r.out, " slices=1 ")) << r.out;
  EXPECT_TRUE(contains(r.log(), "has no slices: Manual, one slice (len 110250, type was 2)\n")) << r.log();
}

// The settings changed on the Settings page while the device runs: the patched words follow.
// Threshold Max from 64 (patched at start) down to 32; Zero Snap from Always back to Stock.
TEST(Chop, ThresholdMaxAndZeroSnapFollowTheSettingsPage) {
  struct {
    const char *conf, *synth, *first, *row, *log, *k3, *until, *want;
  } cases[] = {
      {"thrmax=2\\n", "synth 0.005 sine 1000 pad 0 0.02 repeat 99", "chop: Threshold Max 64", "4",
       "chop: Threshold Max 32", "cc 18 0", "type=1", "name=\"Threshold\" slices=32 "},
      // region starts off the zero crossings, and the engine's cell off again
      {"zerosnap=1\\n", "synth 1 sine 441", "chop: Zero Snap Always On", "1", "chop: Zero Snap Stock", "cc 18 18",
       "slices=4 ", " snap=0 played="},
  };
  for (auto c : cases) {
    // SHIFT+PAD 8 opens MIDI Config, B2 the Settings page; the SAMPLE section opens, the encoder
    // goes down to the row, a push edits it, one step back, a push again
    std::vector<std::string> script = {kScreensFound, std::string("wait-log ") + c.first,
                                       "wait-log context: MIDI Config screen @", "note 49 127",
                                       "pad 7 100", "pad 7 0", "note 49 0", "idle", "note 13 127", "note 13 0",
                                       "mod-page-text SAMPLE BROWSER", "cc 100 2", "note 111 127", "note 111 0",
                                       "mod-page-text Threshold Max Slices", std::string("cc 100 ") + c.row,
                                       "note 111 127", "note 111 0", "cc 100 127", "note 111 127", "note 111 0",
                                       std::string("wait-log ") + c.log};
    std::vector<std::string> chop = in_chop({c.k3, "until chop-state ~ " + std::string(c.until), "chop-state"});
    script.insert(script.end(), chop.begin(), chop.end());
    device_run r = run_device(script, clicks(c.conf, c.synth));
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(contains(r.out, c.want)) << c.log << "\n" << r.out;
    if (c.conf[0] == 'z') EXPECT_TRUE(contains(r.out, "starts=0,11025,22050,33075\n")) << r.out;
    EXPECT_FALSE(contains(r.out, "until timeout")) << r.out;
    EXPECT_FALSE(contains(r.log(), "-- Threshold stays at")) << r.log();
  }
}

// K3 turned to its top while the question is open: "Do It!" replays Manual, and the slices stay.
TEST(Chop, RechopQuestionReplayingManualKeepsTheSlices) {
  device_run r = run_device(in_chop({"cc 18 36", "mod-page-text CHANGE CHOP TYPE", "cc 18 127", "idle", "note 14 127",
                                     "note 14 0", "wait-log chop: Do It, but K3 is on Manual", "idle", "chop-state"}),
                            clicks("chopwarn=2\\n"));
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.log(), "chop: Do It, but K3 is on Manual -- slices kept\n")) << r.log();
  EXPECT_FALSE(contains(r.log(), "chop: Do It -- Chop Type")) << r.log();
  size_t at = r.out.rfind("chop-state ready=");
  ASSERT_NE(at, std::string::npos) << r.out;
  std::string state = r.out.substr(at, r.out.find('\n', at) - at);
  EXPECT_TRUE(contains(state, " type=0 ") && contains(state, " slices=1 ")) << state;
}

// Chop mode left while another screen shows: the bank shown before Chop mode is kept until the
// Sample screen is back, and put back then.
TEST(Chop, LeavingOnAnotherScreenRestoresTheBankOnTheSampleScreen) {
  std::string slices = "pad-slices 1 1 0 110250";
  for (int i = 0; i < 40; i++) slices += " " + std::to_string(i * 2000) + ":" + std::to_string(i * 2000 + 2000);
  std::vector<std::string> script = to_sample_screen();
  script.push_back(slices);
  for (const auto& s : bank(3)) script.push_back(s);
  script.insert(script.end(), {"chop enter", "wait-log chop: bank D has no slices (40): bank A", "go MainScreen",
                               "until objects ~ shown MainScreen", "chop leave",
                               "wait-log chop: exit on another screen: bank D kept for SAMPLE", "idle", "chop-state",
                               "go SampleScreen", "wait-log chop: exit: bank A -> bank D", "idle", "chop-state", "quit"});
  device_run r = run_device(script, clicks(3));
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "active=0 type=0 k3=0 name=\"Threshold\" slices=40 bank=0 ")) << r.out;
  EXPECT_TRUE(contains(r.out, "active=0 type=0 k3=0 name=\"Threshold\" slices=40 bank=3 ")) << r.out;
}

// While the rechop question is open the Chop page's slice reset is held back: the slices stay.
TEST(Chop, SliceResetSkippedWhileTheQuestionIsOpen) {
  device_run r = run_device(in_chop({"chop-tap 0.5", "until chop-state ~ slices=2 ", "cc 18 36",
                                     "mod-page-text CHANGE CHOP TYPE", "chop-reset", "idle", "chop-state",
                                     "note 12 127", "note 12 0", "wait-log chop: answer Cancel", "chop-reset", "idle",
                                     "chop-state"}),
                            clicks("chopwarn=2\\n"));
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.log(), "chop: slice reset skipped (question open)\n")) << r.log();
  EXPECT_EQ(count_of(r.log(), "chop: slice reset skipped"), 1u) << "after the answer the reset runs\n" << r.log();
  EXPECT_TRUE(contains(r.out, " slices=2 ")) << r.out;
  EXPECT_TRUE(contains(r.out.substr(r.out.rfind("chop-state ready=")), " slices=0 ")) << r.out;
}
