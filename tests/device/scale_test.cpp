// Scale mode on the simulated device: the 16 Levels button pressed once more while the type is
// Tune turns it on (popup "16 Level" / "Scale", the type stays Tune), the 16 Levels pads then
// play the degrees of the scale, and the next press leaves it and lets the stock cycle on.
#include "tests/device/device.h"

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
  device_options opt;
  opt.pre = {"printf 'vaz-project 1\\ntrack drum A\\n' > /data/p.xpj",
             "printf 'scalekey=0\\nscaletype=1\\nchord=1\\n' > /media/VAZSD/brakmod.conf"};
  device_run r = run_device({kScreensFound, kSetterFound, kPopupsReady, "project-load /data/p.xpj", "select-pad 0",
                             "current-pad 0", "poly 0 mono", "l16 button", "l16 button", "l16 button",
                             "wait-log scale: chord on: pad 0 Mono -> Poly", "poly 0", "l16 button",
                             "wait-log scale: chord off: pad 0 Poly -> Mono", "poly 0", "quit"},
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  size_t on = r.out.find("poly 0 poly\n");
  ASSERT_NE(on, std::string::npos) << r.out;
  EXPECT_NE(r.out.find("poly 0 mono\n", on), std::string::npos) << r.out;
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

// On the Sample screen the knob panel labels the scale, B2 keeps the grid of the pads' notes on
// screen (C Major in C from the default root C3: C3 D3 E3 F3 along the bottom row), and the encoder steps
// the focused value without wrapping.
TEST(Scale, ThePageShowsTheGridAndThePanel) {
  device_options opt;
  opt.pre = {"printf 'vaz-project 1\\ntrack drum A\\n' > /data/p.xpj",
             "printf 'scalekey=0\\nscaletype=1\\n' > /media/VAZSD/brakmod.conf"};
  device_run r = run_device({kScreensFound, kSetterFound, kPopupsReady, "project-load /data/p.xpj", "select-pad 0",
                             "current-pad 0", "note 6 127", "note 6 0", "l16 button", "l16 button", "l16 button",
                             "mod-page-text Key: C (C3)|Major|Octave: 0", "note 13 127", "note 13 0",
                             "mod-page-text C3|D3|E3|F3|C5|D5", "cc 100 1", "mod-page-text Key: C# (C3)", "cc 100 127",
                             "cc 100 127", "mod-page-text Key: C (C3)|C3|D3", "put /tmp/brakmod.cmd keyget", "quit"},
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  EXPECT_FALSE(contains(r.out, "Key: B")) << "key C does not wrap down to B\n" << r.out;
}

// B2 toggles the grid and its release goes with it; with SHIFT held both reach the stock.
TEST(Scale, BTwoTogglesTheGridUnlessShiftIsHeld) {
  device_options opt;
  opt.pre = {"printf 'vaz-project 1\\ntrack drum A\\n' > /data/p.xpj",
             "printf 'scalekey=0\\nscaletype=1\\n' > /media/VAZSD/brakmod.conf"};
  device_run r = run_device({kScreensFound, kSetterFound, kPopupsReady, "project-load /data/p.xpj", "select-pad 0",
                             "current-pad 0", "note 6 127", "note 6 0", "l16 button", "l16 button", "l16 button",
                             "mod-page-text Key: C (C3)", "trace", "note 13 127", "note 13 0", "mod-page-text C3|D3",
                             "trace", "note 49 127", "note 13 127", "note 13 0", "note 49 0", "trace", "quit"},
                            opt);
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
    device_options opt;
    opt.pre = {"printf 'vaz-project 1\\ntrack drum A\\n' > /data/p.xpj",
               std::string("printf 'scalekey=0\\n") + c.conf + "\\n' > /media/VAZSD/brakmod.conf"};
    device_run r = run_device({kScreensFound, kSetterFound, kPopupsReady, "project-load /data/p.xpj", "select-pad 0",
                               "current-pad 0", "note 6 127", "note 6 0", "l16 button", "l16 button", "l16 button",
                               "mod-page-text Key: C (C3)", "note 13 127", "note 13 0",
                               std::string("mod-page-text ") + c.page, "quit"},
                              opt);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_FALSE(contains(r.out, "timeout")) << c.conf << "\n" << r.out;
  }
}

}  // namespace
