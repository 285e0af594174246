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
                             "wait-log context: AC50FileManagement @", "project-modified 0", "current-pad 0",
                             "sample-load " + kWav, "wait-log keydet: auto key CMajor: set 3,1",
                             "until sample-key 0 ~ pitch=3 mode=1 has=1", "pad-param 0 519", "project-modified", "quit"},
                            keys_device());
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  EXPECT_TRUE(contains(r.out, "sample-load 0\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "pad-param 0 519 0.503937\n")) << r.out;
  std::string log = r.log();
  EXPECT_TRUE(contains(log, "keyset: no stock key guess for 'CMajor'\n")) << log;
  EXPECT_TRUE(contains(log, "defattack: new sample: pad 0 Attack 64\n")) << log;
  EXPECT_FALSE(contains(r.out, "pitch=9 mode=2")) << "the stock's F# minor never shows\n" << r.out;
  EXPECT_TRUE(contains(r.out, "project-modified 0\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "project-modified 1\n")) << "the automatic key marks the project\n" << r.out;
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

// The answer to the first "sample-key 0" after the nth "sample-guess 0" answer.
std::string key_after_guess(const std::string& out, int nth) {
  size_t at = 0;
  for (int i = 0; i <= nth && at != std::string::npos; i++) at = out.find("sample-guess 0 'CMajor'\n", at ? at + 1 : 0);
  if (at == std::string::npos || (at = out.find("sample-key 0 ", at)) == std::string::npos) return "";
  return out.substr(at, out.find('\n', at) - at);
}

// Where the stock would guess a sample's key again, the key Auto Key found comes back; a key the
// user set stays, and a cleared key stays cleared.
TEST(Keys, AnAutoKeyComesBackWhereTheStockGuessesAgainUnlessTheUserChangedIt) {
  // the key is saved through the file management object, found in a later pass than the writer
  device_run r = run_device({kReady, "wait-log context: AC50FileManagement @",
                             "wait-log keyset: stock background key guess off", "project-load /data/Song.xpj",
                             "current-pad 0", "select-pad 0", "sample-load " + kWav,
                             "wait-log keydet: auto key CMajor: set 3,1", "until sample-key 0 ~ pitch=3 mode=1 has=1",
                             // the same file again: the pad's sample takes it up, its key cleared
                             "sample-load " + kWav, "wait-log keyset: no stock key guess for 'CMajor', Auto Key back",
                             "until sample-key 0 ~ pitch=3 mode=1 has=1",
                             "put /tmp/brakmod.cmd keyset 7 2 1 0", "until sample-key 0 ~ pitch=7 mode=2 has=1",
                             "sample-guess 0", "idle", "sample-key 0",
                             "put /tmp/brakmod.cmd keyset 0 0 0 0", "until sample-key 0 ~ has=0",
                             "sample-guess 0", "idle", "sample-key 0",
                             "put /tmp/brakmod.cmd keyget 0", "wait-log keyset: get: 'CMajor' pitch 0 mode 0 has 0",
                             "quit"},
                            keys_device());
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  EXPECT_EQ(key_after_guess(r.out, 0), "sample-key 0 pitch=7 mode=2 has=1") << "the user's key stays\n" << r.out;
  EXPECT_EQ(key_after_guess(r.out, 1), "sample-key 0 pitch=0 mode=0 has=0") << "a cleared key stays cleared\n" << r.out;
  std::string log = r.log();
  EXPECT_EQ(count_of(log, "keyset: no stock key guess for 'CMajor', Auto Key back\n"), 2u) << log;
  EXPECT_EQ(count_of(log, "keyset: no stock key guess for 'CMajor'\n"), 2u) << "the first load and after the clear\n" << log;
  EXPECT_EQ(count_of(log, "keyset: auto: 'CMajor' pitch 3 mode 1 has 1\n"), 2u) << "found, then back once\n" << log;
  EXPECT_EQ(count_of(log, "keydet: auto key: CMajor queued\n"), 1u) << "a reload keeps the pad's sample\n" << log;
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

namespace {

// Samples of every readable shape are analysed (at most 60 s of them); one of 9 channels is not
// read, and the detection the Tuner's key view asks for still ends: the view stops waiting.
TEST(Keys, DetectionReadsEveryShapeItCanAndEndsOnOneItCannot) {
  device_options opt = keys_device();
  const std::string u = "/data/UserContent/";
  opt.pre.push_back("sox -q -n -r 8000 -b 16 -c 1 " + u + "Eight.wav synth 2 sine 440 && "
                    "sox -q -n -r 96000 -b 24 -c 6 " + u + "Six.wav synth 2 sine 440 && "
                    "sox -q -n -r 22050 -b 16 -c 1 " + u + "Long.wav synth 70 sine 440 && "
                    "sox -q -n -r 22050 -b 16 -c 9 " + u + "Nine.wav synth 1 sine 440");
  device_run r = run_device({kReady, "project-load /data/Song.xpj", "select-pad 0", "current-pad 1",
                             "sample-load " + u + "Eight.wav", "current-pad 2", "sample-load " + u + "Six.wav",
                             "current-pad 3", "sample-load " + u + "Long.wav", "current-pad 0",
                             "sample-load " + u + "Nine.wav", "wait-log keydet: auto key Nine: not read",
                             "wait-log keydet: Eight key=", "wait-log keydet: Six key=", "wait-log keydet: Long key=",
                             "call tuner_toggle", "note 13 127", "note 13 0", "idle", "mod-page-text No key found",
                             "quit"},
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  std::string log = r.log();
  EXPECT_TRUE(contains(log, "rate=8000 ch=1\n")) << log;
  EXPECT_TRUE(contains(log, "rate=96000 ch=6\n")) << log;
  EXPECT_TRUE(contains(log, "frames=1323000 rate=22050 ch=1\n")) << "70 s analysed on 60 s\n" << log;
  EXPECT_GE(count_of(log, "keydet: Nine: cannot read (ch 9 rate 22050 frames 22050)\n"), 2u)
      << "Auto Key's and the Tuner's\n" << log;
}

}  // namespace

namespace {

// Pads 0 to N-1 loaded with copies S0.wav ... of the C major fixture, in turn.
std::vector<std::string> load_copies(int n) {
  std::vector<std::string> script;
  for (int i = 0; i < n; i++)
    script.insert(script.end(), {"current-pad " + std::to_string(i),
                                 "sample-load /data/UserContent/S" + std::to_string(i) + ".wav"});
  return script;
}
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

device_options held_device() {
  device_options opt = keys_device();
  opt.env.push_back("SIM_SAMPLE_READY_MS=never");
  opt.pre.push_back("for i in 0 1 2 3 4 5 6 7 8 9; do cp " + kWav + " /data/UserContent/S$i.wav; done");
  return opt;
}

// While the stock holds the audio back, the worker waits on the first sample: eight more wait in
// the queue and a tenth is skipped; a key the user sets meanwhile stays when the analysis ends.
TEST(Keys, AutoKeyRequestsWhileTheSamplesAreHeldBack) {
  device_run r = run_device(std::vector<std::string>{kReady, "project-load /data/Song.xpj", "select-pad 0"} +
                                load_copies(10) +
                                std::vector<std::string>{"wait-log keydet: queue full, S9 skipped",
                                                         "put /tmp/brakmod.cmd keyset 5 1 1 0",
                                                         "until sample-key 0 ~ pitch=5 mode=1 has=1", "sample-ready 0",
                                                         "wait-log keydet: auto key S0: has a key now, skipped",
                                                         "sample-key 0", "quit"},
                            held_device());
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  EXPECT_TRUE(contains(r.out, "sample-ready 0 1\n")) << r.out;
  EXPECT_EQ(count_of(r.out, "sample-key 0 pitch=5 mode=1 has=1\n"), 2u) << "the user's key stays\n" << r.out;
  EXPECT_TRUE(contains(r.log(), "keydet: S0 key=3,1")) << "analysed, then not set\n" << r.log();
}

// Two requests at once: the older one's result is dropped unread, the newer one is analysed.
TEST(Keys, ANewerRequestDropsTheOlderOnesResult) {
  device_options opt = held_device();
  opt.pre[1] = "printf 'autokey=0\\n' > /media/VAZSD/brakmod.conf";
  device_run r = run_device(std::vector<std::string>{kReady, "project-load /data/Song.xpj"} + load_copies(2) +
                                std::vector<std::string>{"sample-ready 1", "put /tmp/brakmod.cmd keydet 0 1",
                                                         "wait-log keydet: S1 key=3,1", "quit"},
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  EXPECT_TRUE(contains(r.log(), "keydet: S0: pad sample changed or newer request, result dropped\n")) << r.log();
  EXPECT_FALSE(contains(r.log(), "keydet: S0 key=")) << "the older request is not analysed\n" << r.log();
}

}  // namespace
