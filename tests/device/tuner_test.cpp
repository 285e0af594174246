// The Tuner screen on the device: notes from a soundfont and sine tones read in the screen's
// octave, the Source knob writes the stock input, and the buttons that keep or close it.
#include <regex>

#include "tests/device/panel.h"

namespace {

// The device reads FILE from its capture input while the Tuner is open; the page text then
// holds its spoken summary.
device_run tuner_hears(const std::string& file, const std::string& expect) {
  std::vector<std::string> script = {"wait-log context: AC50KnobFxInserts @", "capture " + file};
  script.insert(script.end(), kOpenTuner.begin(), kOpenTuner.end());
  for (int i = 0; i < 30; i++) {
    script.push_back("audio 17");
    script.push_back(kDetectorCaughtUp);
  }
  script.push_back("mod-page-text " + expect);
  script.push_back("flips 3");
  script.push_back("frame /tmp/tuner.png");
  script.push_back("quit");
  return run_device(script);
}

std::string sine(double hz) {
  std::string path = test_dir() + "/sine.wav";
  std::string cmd = "sox -q -n -r 44100 -b 16 -c 1 " + shell_quote(path) + " synth 1.5 sine " + std::to_string(hz) +
                    " vol 0.4";
  EXPECT_EQ(system(cmd.c_str()), 0);
  return path;
}

struct heard {
  std::string file;  // a rendered note of the fixtures, or "sine:HZ"
  std::string summary;
};

void PrintTo(const heard& h, std::ostream* os) { *os << h.file; }

struct TunerHears : testing::TestWithParam<heard> {};

}  // namespace

TEST_P(TunerHears, TheNoteInTheScreensOctave) {
  const heard& h = GetParam();
  std::string file = h.file.rfind("sine:", 0) == 0 ? sine(std::stod(h.file.substr(5)))
                                                    : std::string(NOTES_DIR) + "/" + h.file;
  device_run r = tuner_hears(file, h.summary);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.log(), "tuner: open (tuner, source Mic)\n")) << r.log();
  EXPECT_TRUE(contains(r.out, h.summary)) << r.out;
  // the big note: white pixels in the middle of the screen
  panel_image img = frame(r, "tmp/tuner.png");
  EXPECT_GT(count(img, {100, 40, 120, 50}, 0xffffff) + count(img, {100, 40, 120, 50}, 0x808080), 100);
}

INSTANTIATE_TEST_SUITE_P(Device, TunerHears,
                         testing::Values(heard{"0_69.wav", "A3, "},             // piano A4
                                         heard{"24_52.wav", "E2, "},            // nylon guitar E3
                                         heard{"73_81.wav", "A4, "},            // flute A5
                                         heard{"42_48.wav", "C2, "},            // cello C3
                                         heard{"sine:440", "A3, in tune"},      // 440 Hz shows A3
                                         heard{"sine:196", "G2, in tune"}),
                         [](const testing::TestParamInfo<heard>& p) {
                           std::string n = p.param.file;
                           for (char& c : n)
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           return n;
                         });

// B2 turns to the Key screen: its page text speaks no Tuner reading any more.
TEST(Tuner, KeyModeSpeaksNoReading) {
  std::vector<std::string> script = {"wait-log context: AC50KnobFxInserts @", "capture " + sine(440),
                                     "call tuner_toggle"};
  for (int i = 0; i < 30; i++) {
    script.push_back("audio 17");
    script.push_back(kDetectorCaughtUp);
  }
  script.insert(script.end(), {"mod-page-text A3, in tune", "note 13 127", "note 13 0", "idle",
                               "mod-page-text Tuner, Key", "flips 3", "mod-page-text", "quit"});
  device_run r = run_device(script);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  std::string key = page_text(r, 2);
  EXPECT_TRUE(contains(key, "Tuner, Key")) << key;
  EXPECT_FALSE(contains(key, "A3")) << key;
}

TEST(Tuner, SourceKnobPlayAndSample) {
  std::vector<std::string> script = {"wait-log context: AC50KnobFxInserts @"};
  script.insert(script.end(), kOpenTuner.begin(), kOpenTuner.end());
  script.insert(script.end(), {"cc 16 127", "idle", "wait-log tuner: stock input source", "dump", "cc 100 127", "idle",
                               "wait-log tuner: stock input source 5", "trace", "note 82 127", "note 82 0", "idle",
                               "call tuner_is_open", "note 6 127", "note 6 0", "idle", "call tuner_is_open", "trace",
                               "quit"});
  device_run r = run_device(script);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.log(), "tuner: stock input source 4 (InputSelection 4, route 0)\n")) << r.log();
  EXPECT_TRUE(contains(r.out, "input selection=4\n")) << r.out;
  // the encoder on K1's focus: one step back is USB, whose gadget capture the tap finds
  EXPECT_FALSE(contains(r.log(), "tuner: USB tap, but no gadget capture pcm seen\n")) << r.log();
  EXPECT_TRUE(contains(r.out, "tuner_is_open -> 1\n")) << "PLAY keeps the screen\n" << r.out;
  EXPECT_TRUE(contains(r.out, "tuner_is_open -> 0\n")) << "SAMPLE closes it\n" << r.out;
  EXPECT_TRUE(contains(r.log(), "tuner: close\n"));
  EXPECT_TRUE(contains(r.out, "note 82 127\nplay count-in 1\nnote 82 0\nnote 6 127\nnote 6 0\ntrace end\n")) << "both reach the stock\n" << r.out;
}

TEST(Tuner, SelectedPadParameterWrite) {
  device_options opt;
  opt.env = {"BRAKMOD_DEBUG=1"};
  device_run r = run_device({"wait-log context: AutomationParameterSetter @", "select-pad 5",
                             "put /tmp/brakmod.cmd eqset 1043 666667", "until pad-param 5 1043 ~ 0.666667",
                             "put /tmp/brakmod.cmd eqset 1043 750000", "until pad-param 5 1043 ~ 0.750000", "pad-param 4 1043", "quit"},
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  EXPECT_TRUE(contains(r.out, "pad-param 5 1043 0.750000\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "pad-param 4 1043 0.500000\n")) << r.out;
}
