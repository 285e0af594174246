// Pad Mix's labels and SHIFT+PAD FX on the simulated device: what the panel shows of the Back
// label, and which screen Shift+PAD FX "Last Used" opens after B2 switched the stock screens.
#include "tests/device/device.h"

namespace {
const char* const kInstalled = "wait-log padmix: PAD FX wrap installed";
const char* const kScreens = "wait-log context: 32 of 32 stock screens found";

// The stock's own PAD FX lines of each `trace` reading.
std::vector<size_t> stock_presses(const std::string& out) {
  std::vector<size_t> counts;
  size_t at = 0;
  for (size_t end; (end = out.find("trace end", at)) != std::string::npos; at = end + 1)
    counts.push_back(count_of(out.substr(at, end - at), "padfx-button 1"));
  return counts;
}
}  // namespace

// With Pad FX used last (the start) SHIFT+PAD FX opens the stock Pad FX screen itself; once B2
// switched to Flex Beat, SHIFT+PAD FX is left to the stock.
TEST(PadmixStrip, ShiftPadFxLastUsedFollowsB2) {
  device_options opt;
  opt.pre = {"printf 'shiftpadfx=2\\n' > /media/VAZSD/brakmod.conf"};
  const std::vector<std::string> shift_padfx = {"trace", "note 49 127", "note 1 127", "note 1 0", "note 49 0",
                                                "until mode ~ base 8358 top 12416", "idle", "trace"};
  std::vector<std::string> steps = {kInstalled, kScreens, "wait-log settings: loaded", "note 6 127", "note 6 0",
                                    "until mode ~ base 8360 top 12416"};
  steps.insert(steps.end(), shift_padfx.begin(), shift_padfx.end());
  steps.insert(steps.end(), {"note 13 127", "note 13 0", "wait-log padmix: B2 Pad FX -> Flex Beat",
                             "until mode ~ top 12532", "note 6 127", "note 6 0", "until mode ~ base 8360 top 12416"});
  steps.insert(steps.end(), shift_padfx.begin(), shift_padfx.end());
  steps.push_back("quit");
  device_run r = run_device(steps, opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  std::vector<size_t> presses = stock_presses(r.out);
  ASSERT_EQ(presses.size(), 4u) << r.out;
  EXPECT_EQ(presses[1], 0u) << r.out;
  EXPECT_EQ(presses[3], 1u) << r.out;
}

// The Back label of the Input page: its arrow is 3 px strokes on rows 17 to 28, x 14 to 21.
TEST(PadmixStrip, BackArrowOnTheInputPage) {
  device_run r = run_device({kInstalled, kScreens, "wait-log context: Sample Record screen @", "note 6 127", "note 6 0", "until mode ~ base 8360", "mode 8361",
                             "until mode ~ base 8361", "call padmix_show_input", "mod-page-text Input FX", "flips 3",
                             "panel-count 14 17 8 12 FFFFFF", "panel-count 22 17 6 12 FFFFFF",
                             "panel-count 14 16 8 1 FFFFFF", "quit"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  EXPECT_TRUE(contains(r.out, "panel-count 36 of 96\npanel-count 0 of 72\npanel-count 0 of 8\n")) << r.out << r.log();
}
