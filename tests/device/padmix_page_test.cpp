// Pad Mix's effect page on the simulated device: Delay's page on the Track strip, its knobs and
// the encoder writing the effect's parameters, B3 bypassing the slot, and the page giving way
// when another effect lands in its slot.
#include "tests/device/device.h"
#include "tests/frame_check.h"

namespace {

const char kObjectsReady[] = "wait-log context: 32 of 32 stock screens found";
const std::vector<std::string> kB3 = {"note 14 127", "note 14 0"};

// Track 1 holds Delay in slot 1; Pad Mix opens on its Track strip and B3 opens the slot's page.
device_run run(std::vector<std::string> steps) {
  device_options opt;
  opt.pre = {"printf 'vaz-project 1\\ntrack drum Kit\\n' > /data/p.xpj"};
  opt.env = {"BRAKMOD_DEBUG=1"};
  steps.insert(steps.begin(), {kObjectsReady, "wait-log padmix: PAD FX wrap installed", kSetterFound,
                               "project-load /data/p.xpj",
                               "insert 1 0 12", "note 1 127", "note 1 0", "wait-log padmix: opened on Pad",
                               "note 12 127", "note 12 0", "wait-log padmix: B1 -> Track", "mod-page-text > Delay",
                               kB3[0], kB3[1], "wait-log padmix: effect page: Track slot 1 \"Delay\"",
                               "mod-page-text Time|Feedback|Mix"});
  steps.push_back("quit");
  return run_device(steps, opt);
}

frame_image panel_part(const device_run& r, const std::string& file) {
  frame_image panel = frame_read(r.keep + "/tmp/" + file);
  if (panel.w != 320 || panel.h != 240) {
    ADD_FAILURE() << "no frame\n" << r.out;
    return {};
  }
  return frame_crop(panel.px.data(), panel.w, {0, 9, 320, 231});
}

}  // namespace

// The page shows the Knob FX row's knob names under Back and Bypass; B3 bypasses the slot, and the
// Bypass box turns over with it.
TEST(PadmixPageFrame, DelayActiveAndBypassed) {
  device_run r = run({"flips 3", "frame /tmp/active.png", kB3[0], kB3[1], "mod-page-text > Bypass",
                      "until chain track 1 ~ 0=12'ADly'off", "flips 3", "frame /tmp/bypassed.png"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  std::string page = page_text(r, 1);
  for (const char* name : {"Back", "Bypass", "Time", "Feedback", "Mix"}) EXPECT_TRUE(contains(page, name)) << page;
  EXPECT_FALSE(contains(page, "> Bypass")) << page;
  EXPECT_TRUE(contains(r.log(), "padmix: slot 1 enable toggled\n")) << r.log();
  expect_frame(panel_part(r, "active.png"), "padmix_delay_page");
  expect_frame(panel_part(r, "bypassed.png"), "padmix_delay_page_bypassed");
}

// K1 writes Time once it passed the value; SHIFT shows Sync, the encoder steps it (five steps) a
// step per detent; on Feedback, which keeps whole twentieths, one detent lands by its retries.
TEST(PadmixPage, KnobsAndTheEncoderWriteTheParameters) {
  device_run r = run({"mod-takeover 0 0", "idle", "fx-param track 1 0 0 0.5", "fx-param track 1 0 3 0.25", "fx-param track 1 0 1 0.25",
                      "cc 16 20", "idle", "fx-param track 1 0 0", "cc 16 80", "cc 16 90",
                      "until fx-param track 1 0 0 ~ 0.708661",
                      "note 49 127", "mod-page-text Sync", "cc 100 1", "until fx-param track 1 0 3 ~ 0.500000",
                      "cc 100 1", "until fx-param track 1 0 3 ~ 0.750000", "note 49 0",
                      "note 111 127", "note 111 0", "cc 100 1", "until fx-param track 1 0 1 ~ 0.300000",
                      "wait-log padmix: enc check knob 1 param 1 was 0.2500 now 0.3000 (try 2)"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  EXPECT_TRUE(contains(r.out, "fx-param track 1 0 0 0.500000\n")) << "not caught at 20\n" << r.out;
  std::string log = r.log();
  EXPECT_TRUE(contains(log, "padmix: enc check knob 1 param 1 was 0.2500 now 0.2500 (try 0)\n")) << log;
  EXPECT_TRUE(contains(log, "padmix: enc check knob 1 param 1 was 0.2500 now 0.2500 (try 1)\n")) << log;
}

// Another effect loaded into the page's slot closes the page at its next refresh.
TEST(PadmixPage, AnotherEffectInTheSlotGoesBackToTheStrip) {
  device_run r = run({"insert 1 0 5", "wait-log padmix: effect page: slot 1 changed -- back to Pad Mix",
                      "mod-page-text Pad FX, Track"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
}
