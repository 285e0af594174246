// The plugin placement check and the autosave delay: a plugin folder one folder too deep is
// reported at a later opening of the effect list, once (the build for stock 1.3.0 has no check),
// and the stock's autosave waits while pads keep playing, at most 60 s.
#include "tests/device/device.h"

namespace {

// Pad Mix on the Track level (PAD FX, then B1); B3 on its empty slot opens the effect list, B1
// goes back to the strip.
const std::vector<std::string> kOpenList = {"note 14 127", "note 14 0", "mod-page-text Select Effect"};
const std::vector<std::string> kCloseList = {"note 12 127", "note 12 0", "mod-page-text Pad FX, Track"};

device_run run(std::vector<std::string> steps) {
  device_options opt;
  opt.pre = {"printf 'vaz-project 1\\ntrack drum Kit\\n' > /data/p.xpj",
             "mkdir -p '/media/VAZSD/VST2 Plugins/Synths/Dream Pad' '/media/VAZSD/VST2 Plugins/Good' && "
             "touch '/media/VAZSD/VST2 Plugins/Synths/Dream Pad/plugin.json' '/media/VAZSD/VST2 Plugins/Good/plugin.json'"};
  steps.insert(steps.begin(), {kScreensFound, kSetterFound, "wait-log context: AC50KnobFxInserts @",
                               "project-load /data/p.xpj", "track 1", "note 1 127", "note 1 0", "idle", "note 12 127",
                               "note 12 0", "mod-page-text Pad FX, Track"});
  steps.push_back("quit");
  return run_device(steps, opt);
}

void add(std::vector<std::string>* to, const std::vector<std::string>& steps) { to->insert(to->end(), steps.begin(), steps.end()); }

}  // namespace

TEST(Vstcheck, APluginOneFolderTooDeepIsReportedAtALaterOpeningOnce) {
  std::vector<std::string> steps;
  add(&steps, kOpenList);
#ifndef DEVICE_STOCK_130
  steps.push_back("wait-log vstcheck: first scan");
#endif
  add(&steps, kCloseList);
#ifndef DEVICE_STOCK_130
  add(&steps, {"note 14 127", "note 14 0",
               "mod-page-text PLUGIN NOT FOUND|Dream Pad|is one folder too deep.|Put it in VST2 Plugins.",
               "wait-log vstcheck: notice shown", "note 14 127", "note 14 0", "mod-page-text Select Effect"});
#else
  add(&steps, kOpenList);
#endif
  add(&steps, kCloseList);
  add(&steps, kOpenList);
  add(&steps, {"idle", "mod-page-text"});
  device_run r = run(steps);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  std::string log = r.log();
#ifdef DEVICE_STOCK_130
  EXPECT_FALSE(contains(log, "vstcheck:")) << log;
  EXPECT_FALSE(contains(r.out, "NOT FOUND")) << r.out;
#else
  EXPECT_EQ(count_of(log, "vstcheck: first scan "), 1u) << log;
  EXPECT_TRUE(contains(log, "vstcheck: 1 plugin(s) in the wrong folder, first \"Dream Pad\" (one folder too deep)\n")) << log;
  EXPECT_EQ(count_of(log, "vstcheck: notice shown\n"), 1u) << log;
  size_t last_page = r.out.rfind("\nn=");
  ASSERT_NE(last_page, std::string::npos) << r.out;
  EXPECT_FALSE(contains(r.out.substr(last_page), "NOT FOUND")) << "the third opening has none\n" << r.out;
#endif
}

// Pads pressed again and again, 50 ms apart: the stock's autosave, due every half second, waits
// 60 s and then runs once.
TEST(Autosave, PlayingDefersTheAutosaveAMinuteThenItRunsOnce) {
  device_options opt;
  opt.env = {"SIM_AUTOSAVE_MS=500"};
  device_run r = run_device({"wait-log autosave: waits for 3000 ms without input (at most 60 s)", "until trace ~ autosave",
                             "pad 0 100", "pad 0 0", "trace",
                             "until pad 0 100 ; pad 0 0 ; trace ~ autosave", "pad 0 100", "pad 0 0", "trace", "quit"},
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  std::string log = r.log();
  size_t at = log.find("autosave: tick after ");
  ASSERT_NE(at, std::string::npos) << log;
  EXPECT_GE(atoi(log.c_str() + at + 21), 60) << log;
  EXPECT_EQ(count_of(log, "autosave: tick after "), 1u) << log;
}
