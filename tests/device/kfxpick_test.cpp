// The Knob FX list over the stock FX Select screen and the KNOB FX quick pick, as a user meets
// them: hidden rows gone from the list and stepped over, B3 bypass and a switch while bypassed,
// a quick switch that fades out first, and a plain KNOB FX click left to the stock.
#include "tests/device/device.h"

namespace {

const char kObjectsReady[] = "wait-log context: 32 of 32 stock screens found";

device_run run(std::vector<std::string> steps, const std::string& conf = "") {
  device_options opt;
  opt.pre = {"printf 'vaz-project 1\\ntrack drum Kit\\n' > /data/p.xpj"};
  if (!conf.empty()) opt.pre.push_back("printf '" + conf + "\\n' > /media/VAZSD/brakmod.conf");
  steps.insert(steps.begin(), {kObjectsReady, "wait-log context: AC50KnobFxInserts @", kSetterFound,
                               "project-load /data/p.xpj", "fx-select 0", "idle"});
  steps.push_back("quit");
  return run_device(steps, opt);
}

// The highlight bar of the own list's entry k, a row above its text, all of it.
std::string bar_of_entry(int k) {
  return "until panel-count 100 " + std::to_string(38 + 5 + 26 * k) + " 100 1 2e2e33 ~ panel-count 100 of 100";
}

}  // namespace

// Rows 1 to 5 hidden: the list leaves them out, one encoder turn from row 0 highlights 6, and
// the list's own encoder goes back to 0.
TEST(Fxfilter, HiddenRowsLeftOutAndOneTurnReachesSix) {
  device_run r = run({"mode 8357", bar_of_entry(0), "mod-page-text Delay|Reverb Large|Spring Reverb", "cc 100 1",
                      "idle", "fx-select state", bar_of_entry(1), "mod-page-text", "fx-select scroll -1"},
                     "fxoff=62");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  EXPECT_TRUE(contains(r.out, "fx-select row=6 wrap=0 shown=1\n")) << r.out;
  // the page text printed after the turn, before the scroll's state line
  size_t from = r.out.find("fx-select row=6"), to = r.out.find("fx-select row=0");
  ASSERT_NE(from, std::string::npos) << r.out;
  std::string page = r.out.substr(from, to == std::string::npos ? std::string::npos : to - from);
  ASSERT_TRUE(contains(page, "page text")) << page;
  for (const char* gone : {"Diff Delay", "Tape Delay", "Sample Delay", "Reverb Small", "Reverb Medium"})
    EXPECT_FALSE(contains(page, gone)) << gone << "\n" << page;
  EXPECT_TRUE(contains(r.log(), "fxfilter: turn delta=1 -> 6 (row 0)\n")) << r.log();
  // the list's own encoder steps back over the same rows
  EXPECT_TRUE(contains(r.out, "fx-select row=0 wrap=0 shown=1\n")) << r.out;
  EXPECT_TRUE(contains(r.log(), "fxfilter: encoder delta=-1 -> -6 (row 6)\n")) << r.log();
}

// B3 on the Knob FX screen bypasses (the label fills); a quick switch then loads the new row
// bypassed, with no fade.
TEST(Kfxpick, BypassThenLoad) {
  device_run r = run({"go KnobFxScreen", "until panel-count 222 15 88 1 ff7f00 ~ panel-count 88 of 88",
                      "until panel-count 223 20 10 1 ff7f00 ~ panel-count 0 of 10", "note 14 127", "note 14 0",
                      "until panel-count 223 20 10 1 ff7f00 ~ panel-count 10 of 10", "chain master", "go MainScreen",
                      "note 0 127", "cc 100 2", "note 0 0", "wait-log kfxpick: Delay (row 0) -> ", "idle",
                      "kfx state", "chain master"},
                     "kfxbypass=1");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  EXPECT_TRUE(contains(r.out, " 3=12'ADly'off ")) << r.out;
  EXPECT_TRUE(contains(r.out, "kfx row=2 effect=master 3 ")) << r.out;
  EXPECT_TRUE(contains(r.log(), "kfxpick: Delay (row 0) -> Tape Delay (row 2, bypassed)\n")) << r.log();
  EXPECT_FALSE(contains(r.log(), "fade-out")) << r.log();
  std::string after = r.out.substr(r.out.rfind("kfx row="));
  EXPECT_TRUE(contains(after, "'off 4=")) << after;  // the new row is still bypassed
}

// With the Knob FX on, a hold and a turn show the list with the target highlighted; the release
// fades the old effect out before the next row loads on, and the new effect's first period finds
// it started, held at the start of its fade (the stock's start puts it halfway).
TEST(Kfxpick, QuickSwitchFadesOutThenLoadsOn) {
  device_run r = run({"note 0 127", "cc 100 1", bar_of_entry(1), "note 0 0", "wait-log knobfx: bypass 1", "audio 2",
                      "wait-log kfxpick: Delay (row 0) -> ",
                      "idle", "kfx state", "chain master", "audio 1", "fx-fade master 3"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  EXPECT_TRUE(contains(r.log(), "kfxpick: Delay (row 0) -> Diff Delay (row 1, on)\n")) << r.log();
  EXPECT_TRUE(contains(r.log(), "kfxpick: fade-out wait ")) << r.log();
  EXPECT_FALSE(contains(r.log(), "load anyway")) << r.log();  // the audio ended the fade
  EXPECT_TRUE(contains(r.out, "kfx row=1 effect=master 3 ")) << r.out;
  std::string chain = r.out.substr(r.out.rfind("chain master"));
  EXPECT_FALSE(contains(chain.substr(0, chain.find('\n')), "'off 4=")) << chain;  // on again
  EXPECT_TRUE(contains(r.out, "fx-fade master 3 started=1 state=1 position=0.000 ready=1\n")) << r.out;
}

// A KNOB FX click without a turn reaches the stock whole, at the release: the Knob FX screen opens.
TEST(Kfxpick, KnobFxClickReachesTheStock) {
  device_run r = run({"trace", "note 0 127", "idle", "trace", "note 0 0", "idle", "trace", "objects"});
  ASSERT_EQ(r.status, 0) << r.out;
  std::vector<std::string> seen = traces(r.out);
  ASSERT_GE(seen.size(), 3u) << r.out;
  EXPECT_FALSE(contains(seen[1], "note 0 127")) << seen[1];
  EXPECT_TRUE(contains(seen[2], "note 0 127\nknobfx-button\nnote 0 0\n")) << seen[2];
  EXPECT_TRUE(contains(r.out, "shown KnobFxScreen\n")) << r.out;
}

// A pad pressed during the hold before a turn: the stock gets the KNOB FX press, then the pad, and
// at the release only the release. A click replayed at the release would open the Knob FX screen
// a second time (back to the main screen) and play the press twice.
TEST(Kfxpick, PadDuringTheHoldGoesToTheStockAfterThePress) {
  device_run r = run({"trace", "note 0 127", "idle", "trace", "pad 0 100", "pad 0 0", "idle", "trace", "note 0 0",
                      "idle", "trace", "objects"});
  ASSERT_EQ(r.status, 0) << r.out;
  std::vector<std::string> seen = traces(r.out);
  ASSERT_GE(seen.size(), 4u) << r.out;
  EXPECT_FALSE(contains(seen[1], "note 0 127")) << seen[1];
  EXPECT_TRUE(contains(seen[2], "note 0 127\nknobfx-button\npad 0 100\n")) << seen[2];
  EXPECT_TRUE(contains(seen[3], "note 0 0\n")) << seen[3];
  EXPECT_FALSE(contains(seen[3], "note 0 127")) << seen[3];
  EXPECT_TRUE(contains(r.out, "shown KnobFxScreen\n")) << r.out;
}
