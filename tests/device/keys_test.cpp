// Sample keys on the simulated device: a sample loaded onto an empty pad gets its key from the
// library's own detection (the stock's guess never runs) and the Default Attack; the command
// file's words set and log a key.
#include "tests/device/device.h"

namespace {

const char kReady[] = "wait-log context: AutomationParameterSetter";
const std::string kWav = "/data/UserContent/CMajor.wav";

device_options keys_device() {
  device_options opt;
  opt.pre = {"printf 'vaz-project 1\\ntrack drum Kit\\n' > /data/Song.xpj",
             "printf 'defattack=65\\n' > /media/VAZSD/brakmod.conf",
             std::string("cp '") + KEY_FIXTURES + "/c_major.wav' " + kWav};
  opt.env = {"BRAKMOD_SYNTH=1"};
  return opt;
}

TEST(Keys, ASampleOnAnEmptyPadGetsItsKeyAndTheDefaultAttack) {
  device_run r = run_device({kReady, "wait-log keyset: stock background key guess off", "project-load /data/Song.xpj",
                             "current-pad 0", "sample-load " + kWav, "wait-log keydet: auto key CMajor: set 3,1",
                             "until sample-key 0 ~ pitch=3 mode=1 has=1", "pad-param 0 519", "quit"},
                            keys_device());
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  EXPECT_TRUE(contains(r.out, "sample-load 0\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "pad-param 0 519 0.503937\n")) << r.out;
  std::string log = r.log();
  EXPECT_TRUE(contains(log, "keyset: no stock key guess for 'CMajor'\n")) << log;
  EXPECT_TRUE(contains(log, "defattack: new sample: pad 0 Attack 64\n")) << log;
  EXPECT_FALSE(contains(r.out, "pitch=9 mode=2")) << "the stock's F# minor never shows\n" << r.out;
}

TEST(Keys, TheKeyWordsSetAndLogASamplesKey) {
  device_options opt = keys_device();
  opt.env.push_back("SIM_SAMPLE_READY_MS=never");
  device_run r = run_device({kReady, "project-load /data/Song.xpj", "current-pad 0", "select-pad 0",
                             "sample-load " + kWav, "put /tmp/brakmod.cmd keyset 7 2 1",
                             "until sample-key 0 ~ pitch=7 mode=2 has=1", "put /tmp/brakmod.cmd keyget",
                             "wait-log keyset: get: 'CMajor' pitch 7 mode 2 has 1", "quit"},
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  EXPECT_TRUE(contains(r.log(), "keyset: before: 'CMajor'")) << r.log();
}

}  // namespace

namespace {

// With Auto Key off, a requested detection is published and the Tuner's key view shows it.
TEST(Keys, ARequestedDetectionShowsInTheTunersKeyView) {
  device_options opt = keys_device();
  opt.pre[1] = "printf 'autokey=0\\n' > /media/VAZSD/brakmod.conf";
  device_run r = run_device({kReady, "project-load /data/Song.xpj", "current-pad 0", "select-pad 0",
                             "sample-load " + kWav, "put /tmp/brakmod.cmd keydet",
                             "wait-log keydet: CMajor key=3,1", "sample-key 0", "call tuner_toggle", "note 13 127",
                             "note 13 0", "idle", "mod-page-text C maj", "quit"},
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  EXPECT_TRUE(contains(r.out, "sample-key 0 pitch=0 mode=0 has=0\n")) << "a request leaves the key alone\n" << r.out;
  EXPECT_TRUE(contains(page_text(r, 0), "rel. A min")) << page_text(r, 0);
  EXPECT_TRUE(contains(r.log(), "keydet: CMajor key=3,1")) << "C is 3 semitones above A\n" << r.log();
}

}  // namespace
