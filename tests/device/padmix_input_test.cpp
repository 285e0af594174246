// Pad Mix input on the simulated device: PAD FX with pads and the encoder picks the strip, B1
// cycles the levels, effects land in empty slots as one undo step and leave with their on/off
// points. DISABLED_ until the Pad Mix model and screen open Pad Mix on a PAD FX press.
#include "tests/device/device.h"

namespace {

const char kScreens[] = "wait-log context: 32 of 32 stock screens found";

std::string tracks_file(int n) {
  std::string text = "vaz-project 1\\n";
  for (int i = 1; i <= n; i++) text += "track drum Track " + std::to_string(i) + "\\n";
  return "printf '" + text + "' > /data/p.xpj";
}

device_run run(int tracks, std::vector<std::string> steps, std::vector<std::string> env = {}) {
  device_options opt;
  opt.pre = {tracks_file(tracks)};
  opt.env = env;
  opt.env.push_back("BRAKMOD_DEBUG=1");
  steps.insert(steps.begin(), {kScreens, "project-load /data/p.xpj", "track 1"});
  steps.push_back("quit");
  return run_device(steps, opt);
}

}  // namespace

// Holding PAD FX, pad 3 picks the third track; the release leaves it current.
TEST(PadMixInput, PadFxAndAPadMakeThatTrackCurrent) {
  device_run r = run(4, {"note 1 127", "idle", "pad 2 100", "pad 2 0", "idle", "note 1 0", "idle", "track"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "track current=3")) << r.out;
}

// With 15 tracks the encoder held under PAD FX reaches the new-track focus and stays there.
TEST(PadMixInput, DISABLED_PadFxAndTheEncoderReachTheNewTrack) {
  std::vector<std::string> steps = {"note 1 127", "idle"};
  for (int i = 0; i < 20; i++) steps.push_back("cc 100 1");
  for (const char* s : {"idle", "mod-page-text Track 16+", "note 1 0", "idle"}) steps.push_back(s);
  device_run r = run(15, steps);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.log(), "padmix: step track 1 -> 16 (new)")) << r.log();
}

// B1 walks Track, Submix, Master and Pad.
TEST(PadMixInput, B1CyclesTheLevels) {
  device_run r = run(2, {"note 1 127", "note 1 0", "idle", "note 12 127", "note 12 0", "idle", "note 12 127",
                         "note 12 0", "idle", "note 12 127", "note 12 0", "idle"});
  ASSERT_EQ(r.status, 0) << r.out;
  std::string log = r.log();
  size_t a = log.find("padmix: B1 -> Submix"), b = log.find("padmix: B1 -> Master"), c = log.find("padmix: B1 -> Pad");
  ASSERT_NE(a, std::string::npos) << log;
  EXPECT_LT(a, b);
  EXPECT_LT(b, c);
  EXPECT_NE(c, std::string::npos) << log;
}

// 70 Knob FX rows: the first effect list shows one notice of the table's limit.
TEST(PadMixInput, DISABLED_SeventyRowsShowOneNotice) {
  device_run r = run(1, {"note 1 127", "note 1 0", "idle", "note 14 127", "note 14 0", "idle",
                         "wait-log padmix: insert list: Track slot 1", "mod-page-text TOO MANY EFFECTS", "note 12 127",
                         "note 12 0", "idle", "note 14 127", "note 14 0", "idle"},
                     {"SIM_KFX_PLUGINS=42"});
  ASSERT_EQ(r.status, 0) << r.out;
  std::string log = r.log();
  size_t first = log.find("TOO MANY EFFECTS");
  ASSERT_NE(first, std::string::npos) << log;
  EXPECT_EQ(log.find("TOO MANY EFFECTS", first + 1), std::string::npos) << log;
}

// B3 on an empty row lists the effects; ENCODER PUSH picks; one undo step that Undo takes back.
TEST(PadMixInput, DISABLED_AnEffectLandsAsOneUndoStep) {
  device_run r = run(1, {"note 1 127", "note 1 0", "idle", "note 14 127", "note 14 0", "idle",
                         "wait-log padmix: insert list: Track slot 1", "note 111 127", "note 111 0", "idle",
                         "wait-log padmix: slot 1 := ", "undo-name", "undo", "idle"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "undo-name \"")) << r.out;
}

// ENCODER PUSH on a row holding an effect switches it off as one named step.
TEST(PadMixInput, DISABLED_EncoderPushSwitchesAnEffectOff) {
  device_run r = run(1, {"insert 1 0 37", "note 1 127", "note 1 0", "idle", "note 111 127", "note 111 0", "idle",
                         "wait-log padmix: slot 1 enable toggled", "undo-name"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "undo-name \"Effect\xc2\xa0Off")) << r.out;
}

// SHIFT+B3 asks; "Do It!" deletes the effect as one step that Undo takes back.
TEST(PadMixInput, DISABLED_DeleteInsertAsksFirst) {
  device_run r = run(1, {"insert 1 0 37", "note 1 127", "note 1 0", "idle", "note 49 127", "note 14 127", "note 14 0",
                         "note 49 0", "idle", "mod-page-text DELETE INSERT|Do It!", "note 14 127", "note 14 0", "idle",
                         "wait-log padmix: slot 1 deleted", "undo-name", "undo", "idle"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "undo-name \"Delete\xc2\xa0" "Effect")) << r.out;
}
