// Scale mode on the simulated device: the 16 Levels button pressed once more while the type is
// Tune turns it on (popup "16 Level" / "Scale", the type stays Tune), the 16 Levels pads then
// play the degrees of the scale, and the next press leaves it and lets the stock cycle on.
#include <cmath>
#include <cstring>

#include "tests/device/sox_reference.h"

namespace {

// The owner's counter: one for each cycle the stock ran, one off for the press Scale mode took;
// stock 1.3.0's owner keeps none.
#ifdef DEVICE_STOCK_130
const char kAfterEntry[] = "l16 on=1 type=1 source=0 counter=0 scale=0\n";
#else
const char kAfterEntry[] = "l16 on=1 type=1 source=0 counter=1 scale=0\n";
#endif

struct ScaleCase {
  const char* conf;
  std::vector<int> tunes;  // of pads 0, 1, ...
};

device_run run_scale(const ScaleCase& c, std::vector<std::string> then) {
  device_options opt;
  opt.pre = {"printf 'vaz-project 1\\ntrack drum A\\n' > /data/p.xpj",
             std::string("printf '") + c.conf + "\\n' > /media/VAZSD/brakmod.conf"};
  std::vector<std::string> steps = {kScreensFound, kSetterFound, kPopupsReady, "project-load /data/p.xpj",
                                    "select-pad 0", "current-pad 0", "l16 button", "l16 button", "l16 button",
                                    "until objects ~ popup \"16 Level\" \"Scale\"", "trace"};
  for (size_t pad = 0; pad < c.tunes.size(); pad++) steps.push_back("l16-pad " + std::to_string(pad) + " 100");
  steps.push_back("trace");
  steps.insert(steps.end(), then.begin(), then.end());
  steps.push_back("quit");
  return run_device(steps, opt);
}

// The device with the settings in conf: the steps of before, then the three presses that enter
// Scale mode, then the steps of then.
device_run in_scale(const std::string& conf, std::vector<std::string> before, std::vector<std::string> then) {
  device_options opt;
  opt.pre = {"printf 'vaz-project 1\\ntrack drum A\\n' > /data/p.xpj",
             "printf '" + conf + "\\n' > /media/VAZSD/brakmod.conf"};
  std::vector<std::string> steps = {kScreensFound, kSetterFound, kPopupsReady, "project-load /data/p.xpj", "select-pad 0",
                                    "current-pad 0"};
  steps.insert(steps.end(), before.begin(), before.end());
  steps.insert(steps.end(), {"l16 button", "l16 button", "l16 button"});
  steps.insert(steps.end(), then.begin(), then.end());
  steps.push_back("quit");
  return run_device(steps, opt);
}
const std::vector<std::string> kSampleScreen = {"note 6 127", "note 6 0"};

TEST(Scale, TheSixteenLevelsPadsPlayTheScale) {
  const ScaleCase cases[] = {
      {"scalekey=0\\nscaletype=1", {0, 2, 4, 5, 7, 9, 11, 12, 14, 16, 17, 19, 21, 23, 24, 26}},  // C Major
      {"scalekey=9\\nscaletype=2", {-3, -1, 0, 2, 4, 5, 7, 9}},                                   // A minor
  };
  for (const ScaleCase& c : cases) {
    device_run r = run_scale(c, {});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
    EXPECT_TRUE(contains(r.out, kAfterEntry)) << "Scale keeps type Tune\n" << r.out;
    for (int t : c.tunes)
      EXPECT_TRUE(contains(r.out, "pad-event 36 100 tune=" + std::to_string(t) + " slice=-1 src=0x7ffffffd\n"))
          << c.conf << ": tune " << t << "\n" << r.out;
    EXPECT_TRUE(contains(r.log(), "scale: on\n")) << r.log();
  }
}

TEST(Scale, TheNextPressLeavesScaleModeAndTheStockCyclesOn) {
  device_run r = run_scale({"scalekey=0\\nscaletype=1", {}}, {"l16 button", "l16-pad 4 100", "trace"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "l16 on=1 type=2 ")) << r.out;
  EXPECT_TRUE(contains(r.log(), "scale: off\n")) << r.log();
  // outside Scale mode the stock's own mapping gives no tune
  EXPECT_TRUE(contains(r.out, "pad-event 36 100 tune=0 slice=-1 src=0x7ffffffd\n")) << r.out;
  EXPECT_FALSE(contains(r.out, "tune=7 ")) << r.out;
}

// Each pad of C Major with the chord "1-3-5" plays its triad: the pad's degree with the third and
// the fifth degree above it, the tones sent one after the other.
TEST(Scale, EachPadOfCMajorPlaysItsTriad) {
  const int triads[16][3] = {{0, 4, 7},    {2, 5, 9},    {4, 7, 11},   {5, 9, 12},   {7, 11, 14},  {9, 12, 16},
                             {11, 14, 17}, {12, 16, 19}, {14, 17, 21}, {16, 19, 23}, {17, 21, 24}, {19, 23, 26},
                             {21, 24, 28}, {23, 26, 29}, {24, 28, 31}, {26, 29, 33}};
  device_run r = run_scale({"scalekey=0\\nscaletype=1\\nchord=1", std::vector<int>(16)}, {});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  for (const auto& t : triads) {
    std::string three;
    for (int tone : t) three += "pad-event 36 100 tune=" + std::to_string(tone) + " slice=-1 src=0x7ffffffd\n";
    EXPECT_TRUE(contains(r.out, three)) << "triad from " << t[0] << "\n" << r.out;
  }
}

// Note Repeat on a 16 Levels pad sends its triad too, behind the keyboard mapping's redirect of
// the send: the chord hook patches nothing of its own there.
TEST(Scale, NoteRepeatSendsThePadsTriad) {
  device_run r = in_scale("scalekey=0\\nscaletype=1\\nchord=1", {},
                          {"until objects ~ popup \"16 Level\" \"Scale\"", "trace", "nr-l16 4 100", "trace"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  std::string three;
  for (int tone : {7, 11, 14}) three += "pad-event 36 100 tune=" + std::to_string(tone) + " slice=-1 src=0x7ffffffc\n";
  EXPECT_TRUE(contains(r.out, three)) << r.out;
  EXPECT_TRUE(contains(r.log(), "keys-nrsend: call hook installed")) << r.log();
  EXPECT_FALSE(contains(r.log(), "scale_chord_nr: call hook installed")) << r.log();
}

// The 16 Levels pads light the stock's violet; in Scale mode they are orange (all 16 at once
// when Scale mode starts), and a type other than Tune gives the stock's colour back.
TEST(Scale, TheSixteenLevelsPadsLightOrangeInScaleMode) {
  device_run r = run_scale({"scalekey=0\\nscaletype=1", {}},
                           {"lights", "l16 type 2", "l16-pad 5 100", "lights"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  size_t first = r.out.find("lights control:"), second = r.out.rfind("lights control:");
  ASSERT_NE(first, second) << r.out;
  std::string scale = r.out.substr(first, second - first), filter = r.out.substr(second);
  for (int pad = 0; pad < 16; pad++)
    EXPECT_TRUE(contains(scale, "light " + std::to_string(pad) + " 7f 20 00\n")) << pad << "\n" << scale;
  EXPECT_TRUE(contains(filter, "light 5 50 00 7f\n")) << filter;
  EXPECT_TRUE(contains(filter, "light 6 7f 20 00\n")) << filter;
}

// The arpeggiator Up walks the held pads' notes upwards, one note per Note Repeat step, and starts
// again from the lowest (a pause restarts it there too, which a busy machine may cause).
TEST(Scale, TheArpeggiatorUpPlaysOneScaleNotePerStep) {
  device_run r = run_scale({"scalekey=0\\nscaletype=1\\narp=1", {}}, {"arp-hold 0 1 2", "arp-step 7", "trace"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  std::vector<int> played;
  const std::string mark = "pad-event 36 100 tune=";
  for (size_t at = r.out.find(mark); at != std::string::npos; at = r.out.find(mark, at + 1))
    if (contains(r.out.substr(at, 64), "src=0x7ffffffc")) played.push_back(atoi(r.out.c_str() + at + mark.size()));
  ASSERT_EQ(played.size(), 7u) << "one note per step\n" << r.out;
  const int next[5] = {2, 0, 4, 0, 0};  // C D E of pads 0-2, then C again
  EXPECT_EQ(played[0], 0) << r.out;
  bool reached_e = false;
  for (size_t i = 1; i < played.size(); i++) {
    EXPECT_TRUE(played[i] == next[played[i - 1]] || played[i] == 0) << i << ": " << played[i] << "\n" << r.out;
    reached_e |= played[i] == 4;
  }
  EXPECT_TRUE(reached_e) << r.out;
}

// A chord on a Mono source pad would cut its own tones: Scale mode with a chord switches the pad
// to Poly, and back to Mono once Scale mode is left.
TEST(Scale, AChordSwitchesAMonoPadToPolyAndBack) {
  device_run r = in_scale("scalekey=0\\nscaletype=1\\nchord=1", {"poly 0 mono"},
                          {"wait-log scale: chord on: pad 0 Mono -> Poly", "poly 0", "l16 button",
                           "wait-log scale: chord off: pad 0 Poly -> Mono", "poly 0"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  size_t on = r.out.find("poly 0 poly\n");
  ASSERT_NE(on, std::string::npos) << r.out;
  EXPECT_NE(r.out.find("poly 0 mono\n", on), std::string::npos) << r.out;
}

// A sample played with pitch warp leaves no room for the scale's tunes: entering Scale mode says so
// (and still enters it).
TEST(Scale, PitchWarpIsNamedWhenScaleModeStarts) {
  const std::string wav = test_dir() + "/c4.wav";
  ASSERT_TRUE(run("sox -q -n -r 44100 -b 16 -c 1 " + shell_quote(wav) + " synth 1 sine 261.63"));
  device_run r = in_scale("scalekey=0\\nscaletype=1", {"sample-load " + wav, "sample-warp 0 1 13"},
                          {"until objects ~ popup \"16 Level\" \"Pitch warp enabled."});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  EXPECT_TRUE(contains(r.out, "\"Pitch warp enabled.\nScale unavailable.\nSet Warp to Time stretch.\"")) << r.out;
  EXPECT_TRUE(contains(r.log(), "scale: on\n")) << r.log();
}

// The stock's own 16 Levels settings give way: its scale choice goes back to Chromatic when the
// button is pressed (stock 1.3.0 has none), its hold function never runs and its Tune popup names
// no scale.
TEST(Scale, TheStockSixteenLevelsSettingsGiveWay) {
  device_options opt;
  opt.pre = {"printf 'vaz-project 1\\ntrack drum A\\n' > /data/p.xpj"};
  device_run r = run_device({kScreensFound, kSetterFound, kPopupsReady, "project-load /data/p.xpj", "select-pad 0",
                             "current-pad 0", "l16 scale 1", "l16 button", "l16 button",
                             "until objects ~ popup \"16 Level\" \"Tune", "objects", "trace", "l16-pad 3 100", "trace",
                             "quit"},
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  EXPECT_TRUE(contains(r.out, "popup \"16 Level\" \"Tune\"")) << r.out;
  EXPECT_FALSE(contains(r.out, "Tune (")) << r.out;
  EXPECT_FALSE(contains(r.out, "l16-hold")) << r.out;
  EXPECT_TRUE(contains(r.out, "pad-event 36 100 ")) << r.out;
#ifdef DEVICE_STOCK_130
  EXPECT_TRUE(contains(r.out, "type=1 source=0 counter=0 scale=1\n")) << r.out;
#else
  EXPECT_TRUE(contains(r.out, "type=1 source=0 counter=2 scale=0\n")) << r.out;
  EXPECT_TRUE(contains(r.log(), "scale: stock 16 Level scale 1 -> Chromatic (now 0, audio 0)\n")) << r.log();
  EXPECT_TRUE(contains(r.log(), "scale: Tune popup without the scale name\n")) << r.log();
#endif
  EXPECT_TRUE(contains(r.log(), "scale: SixteenLevels ")) << r.log();
}

// The codec's left channel once it sounds, 1 s of it.
std::vector<double> heard(const device_run& r) {
  const std::string raw = r.file("tmp/codec_out.raw");
  std::vector<double> x;
  for (size_t f = 0; (f + 1) * 8 <= raw.size(); f++) {
    int32_t s;
    memcpy(&s, &raw[f * 8], 4);
    if (!x.empty() || std::fabs(s / 2147483648.0) > 1e-3) x.push_back(s / 2147483648.0);
  }
  if (x.size() > 44100) x.resize(44100);
  return x;
}
// Goertzel: the power of the signal at hz, per sample.
double power_at(const std::vector<double>& x, double hz) {
  double k = 2 * std::cos(2 * M_PI * hz / 44100), a = 0, b = 0;
  for (double v : x) {
    double c = v + k * a - b;
    b = a;
    a = c;
  }
  return (a * a + b * b - k * a * b) / double(x.size() * x.size());
}

// A sine at C4 (261.63 Hz) on the source pad; a pad played in Scale mode, then 400 periods: what
// the codec sounded.
std::vector<double> play_tone(const char* conf, const std::string& pad) {
  const std::string tone = test_dir() + "/c4.wav";
  EXPECT_TRUE(run("sox -q -n -r 44100 -b 16 -c 1 " + shell_quote(tone) + " synth 3 sine 261.63 vol 0.3"));
  device_run r = in_scale(conf, {"pad-load 1 1 " + tone},
                          {"until objects ~ popup \"16 Level\" \"Scale\"", pad, "audio 400"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  std::vector<double> x = heard(r);
  EXPECT_GT(x.size(), 20000u) << r.out;
  return x;
}

// Pad 4 of C Major is the fifth above the source pad: a C4 sample sounds G4, 392 Hz within 0.5 %.
TEST(Scale, PadFourOfCMajorSoundsAFifthUp) {
  std::vector<double> x = play_tone("scalekey=0\\nscaletype=1", "l16-pad 4 100");
  ASSERT_FALSE(x.empty());
  double best = 0, peak = 0;
  for (double hz = 370; hz <= 415; hz += 0.25)
    if (power_at(x, hz) > peak) peak = power_at(x, hz), best = hz;
  EXPECT_NEAR(best, 392.0, 392.0 * 0.005);
}

// A "1-3-5" pad sounds its triad: C, E and G of equal temperament, and not the notes between.
TEST(Scale, ATriadPadSoundsItsThreeNotes) {
  std::vector<double> x = play_tone("scalekey=0\\nscaletype=1\\nchord=1", "l16-pad 0 100");
  ASSERT_FALSE(x.empty());
  double quietest = 1e30, loudest = 0;
  for (double hz : {261.63, 329.63, 392.0}) quietest = std::min(quietest, power_at(x, hz));
  for (double hz : {293.66, 311.13, 349.23, 369.99, 440.0}) loudest = std::max(loudest, power_at(x, hz));
  EXPECT_GT(quietest, 20 * loudest);
}

// On the Sample screen the knob panel labels the scale, B2 keeps the grid of the pads' notes on
// screen (C Major in C from the default root C3: C3 D3 E3 F3 along the bottom row), and the encoder steps
// the focused value without wrapping.
TEST(Scale, ThePageShowsTheGridAndThePanel) {
  device_run r = in_scale("scalekey=0\\nscaletype=1", kSampleScreen,
                          {"mod-page-text Key: C (C3)|Major|Octave: 0", "note 13 127", "note 13 0",
                           "mod-page-text C3|D3|E3|F3|C5|D5", "cc 100 1", "mod-page-text Key: C# (C3)", "cc 100 127",
                           "cc 100 127", "mod-page-text Key: C (C3)|C3|D3", "put /tmp/brakmod.cmd keyget"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  EXPECT_FALSE(contains(r.out, "Key: B")) << "key C does not wrap down to B\n" << r.out;
}

// B2 toggles the grid and its release goes with it; with SHIFT held both reach the stock.
TEST(Scale, BTwoTogglesTheGridUnlessShiftIsHeld) {
  device_run r = in_scale("scalekey=0\\nscaletype=1", kSampleScreen,
                          {"mod-page-text Key: C (C3)", "trace", "note 13 127", "note 13 0", "mod-page-text C3|D3",
                           "trace", "note 49 127", "note 13 127", "note 13 0", "note 49 0", "trace"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  size_t taken = r.out.rfind("trace end"), toggled = r.out.rfind("trace end", taken - 1);
  ASSERT_NE(toggled, std::string::npos) << r.out;
  size_t before = r.out.rfind("trace end", toggled - 1);
  ASSERT_NE(before, std::string::npos) << r.out;
  std::string grid = r.out.substr(before, toggled - before), shifted = r.out.substr(toggled, taken - toggled);
  EXPECT_FALSE(contains(grid, "note 13 ")) << grid;
  EXPECT_TRUE(contains(shifted, "note 13 127\n")) << shifted;
  EXPECT_TRUE(contains(shifted, "note 13 0\n")) << shifted;
}

// The grid names each pad's chord over its note, and the panel shows the octave's shift.
TEST(Scale, TheGridNamesTheChordsAndThePanelTheOctave) {
  struct Case {
    const char* conf;
    const char* page;
  } cases[] = {
      {"scaletype=1\\nchord=1", "C|C3|Dm|D3|Em|F|G|Am|Bdim|B3"},  // the triads of C Major
      {"scaletype=1\\nchord=6\\nscaleoct=0", "Csus2|C1|Octave: -2"},
      {"scaletype=4\\nchord=1\\nscaleoct=4", "C E A|C5|Octave: +2"},  // no chord of that name
  };
  for (const Case& c : cases) {
    device_run r = in_scale(std::string("scalekey=0\\n") + c.conf, kSampleScreen,
                            {"mod-page-text Key: C (C3)", "note 13 127", "note 13 0", std::string("mod-page-text ") + c.page});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_FALSE(contains(r.out, "timeout")) << c.conf << "\n" << r.out;
  }
}

// Recorded while Scale mode sounds a "1-3-5" chord, the source pad's release closes one recorded
// note for each of its three tones.
TEST(Scale, ReleasingARecordedChordPadClosesEachTone) {
  device_run r = in_scale("scalekey=0\\nscaletype=1\\nchord=1", {"pad-root 0 61"},
                          {"wait-log scale: root 60 (source pad 0, note 36)", "recorder on", "trace", "pad 0 100",
                           "pad 0 0", "idle", "trace", "recorder"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  int closes = 0;
  for (size_t at = r.out.find("rec-close 36\n"); at != std::string::npos; at = r.out.find("rec-close 36\n", at + 1)) closes++;
  EXPECT_EQ(closes, 3) << r.out;
  EXPECT_TRUE(contains(r.out, "recorded 36 ")) << r.out;
}

// Another track made current takes the chord pad's instrument away: the pad switched to Poly is
// left as it is, and stays Poly when its track comes back.
TEST(Scale, AChordPadOfAnotherTrackIsNotReset) {
  device_options opt;
  opt.pre = {"printf 'vaz-project 1\\ntrack drum A\\ntrack drum B\\n' > /data/p.xpj",
             "printf 'scalekey=0\\nscaletype=1\\nchord=1\\n' > /media/VAZSD/brakmod.conf"};
  device_run r = run_device({kScreensFound, kSetterFound, kPopupsReady, "project-load /data/p.xpj", "track 1",
                             "select-pad 0", "current-pad 0", "poly 0 mono", "l16 button", "l16 button", "l16 button",
                             "wait-log scale: chord on: pad 0 Mono -> Poly", "track 2",
                             "wait-log scale: chord off: pad 0 not in the current program, not reset", "track 1", "idle",
                             "poly 0", "quit"},
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  EXPECT_TRUE(contains(r.out.substr(r.out.rfind("track current=")), "poly 0 poly\n")) << r.out;
  EXPECT_FALSE(contains(r.log(), "Poly -> Mono")) << r.log();
}

// Chord tones sound on one tick but are recorded a tick apart, each under the source pad's note;
// a second press of the same chord adds nothing, its tones finding their own.
TEST(Scale, ChordTonesOnOneTickAreRecordedATickApart) {
  device_run r = in_scale("scalekey=0\\nscaletype=1\\nchord=8", {"pad-root 0 61"},
                          {"wait-log scale: root 60 (source pad 0, note 36)", "wait-log keys-evsetfind: wrap installed",
                           "transport 960 1 0 0", "recwrite on", "l16-pad 0 100", "l16-pad 0 0", "l16-pad 0 100",
                           "l16-pad 0 0", "until recwrite ~ pending=2", "recwrite off", "transport 960 0 0 0",
                           "events 1 1"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  EXPECT_FALSE(contains(r.out, "event 962 ")) << "the second press adds nothing\n" << r.out;
  size_t root = r.out.find("event 960 kind=3 "), fifth = r.out.find("event 961 kind=3 ");
  ASSERT_NE(root, std::string::npos) << r.out;
  ASSERT_NE(fifth, std::string::npos) << r.out;
  std::string at960 = r.out.substr(root, r.out.find('\n', root) - root), at961 = r.out.substr(fifth, r.out.find('\n', fifth) - fifth);
  EXPECT_TRUE(contains(at960, " note=36 ") && contains(at960, " tune=120 ")) << at960;  // C, tune 0
  EXPECT_TRUE(contains(at961, " note=36 ") && contains(at961, " tune=127 ")) << at961;  // G, tune 7
}

// The regions of the page as the screen shows them: 16 the panel, 20 the grid, 21 the "Grid"
// label.
std::string on_screen(int region, int shown) {
  return "until call overlay_on_screen " + std::to_string(region) + " ~ overlay_on_screen -> " + std::to_string(shown);
}

// With the grid off it shows for a while after a knob turn, then hides again by itself.
TEST(Scale, WithTheGridOffAKnobTurnShowsItForAWhile) {
  device_run r = in_scale("scalekey=0\\nscaletype=1", kSampleScreen,
                          {"mod-page-text Key: C (C3)", "call overlay_on_screen 20", "cc 100 1", on_screen(20, 1),
                           "mod-page-text Key: C# (C3)", on_screen(20, 0)});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  size_t first = r.out.find("overlay_on_screen -> ");
  ASSERT_NE(first, std::string::npos) << r.out;
  EXPECT_EQ(r.out.compare(first, 22, "overlay_on_screen -> 0"), 0) << "hidden before the turn\n" << r.out;
}

// With the Note Repeat screen in front the panel stays and the "Grid" label goes; B2 is the
// stock's there.
TEST(Scale, WithNoteRepeatShownThePanelStaysAndBTwoIsTheStocks) {
  device_run r = in_scale("scalekey=0\\nscaletype=1", kSampleScreen,
                          {"mod-page-text Key: C (C3)", on_screen(21, 1), "screen NoteRepeatScreen on", on_screen(21, 0),
                           on_screen(16, 1), "trace", "note 13 127", "note 13 0", "trace"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  size_t last = r.out.rfind("trace end"), before = r.out.rfind("trace end", last - 1);
  ASSERT_NE(before, std::string::npos) << r.out;
  std::string pressed = r.out.substr(before, last - before);
  EXPECT_TRUE(contains(pressed, "note 13 127\n") && contains(pressed, "note 13 0\n")) << pressed;
}

}  // namespace
