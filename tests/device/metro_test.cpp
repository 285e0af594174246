// The Metronome dialog on the simulated device: TAP TEMPO's mode change opens it in place of the
// stock popup, TAP TEMPO still steps the mode while it shows, the encoder and knobs pick the
// sound and volume in the stock metronome, and it closes by itself; a stock question keeps the
// stock popup.
#include "tests/device/device.h"
#include "tests/frame_check.h"

namespace {

// the metronome is the Sequencer's
const std::vector<std::string> kReady = {"wait-log metro_tap: wrap installed", kPopupsReady, kScreensFound,
                                         kSequencerFound};
const std::vector<std::string> kTap = {"note 53 127", "note 53 0"};

std::vector<std::string> with(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace

TEST(Metro, DialogInPlaceOfTheStockPopup) {
  device_run r = run_device(
      with(with(with(kReady, {"metro volume 0.5"}), kTap),
           with(with({"mod-page-text Metronome|Sound and volume|change by turning K1-K3|Metroclick|-6.04 dB"}, kTap),
                {"mod-page-text Metronome  Record", "cc 100 127", "cc 100 127", "idle", "flips 2",
                 "frame /tmp/metro.png", "wait-log metro: set sound -> 0 (Clap)", "metro",
                 "wait-log dialog: \"Metronome\" answer 1", "metro", "objects", "quit"})));
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out << r.log();
  EXPECT_TRUE(contains(r.out, "metro mode=2 sound=0 volume=0.500\n")) << "two taps stepped the mode\n" << r.out;
  EXPECT_FALSE(contains(r.out, "popup \"Metronome\"")) << "the stock popup was shown\n" << r.out;
  frame_image panel = frame_read(r.keep + "/tmp/metro.png");
  ASSERT_EQ(panel.w, 320) << r.out;
  expect_frame(frame_crop(panel.px.data(), panel.w, {0, 4, 320, 236}), "metro_dialog");
}

TEST(Metro, KnobsWriteTheStockMetronome) {
  device_run r = run_device(with(with(kReady, kTap),
                                 {"mod-page-text Metronome", "mod-takeover 2 2", "cc 18 127",
                                  "wait-log metro: set volume -> 1.000, now 127/127", "mod-page-text +6.00 dB",
                                  "cc 16 127", "wait-log metro: set sound -> 7 (Cowbell)", "mod-page-text Cowbell",
                                  "cc 100 1", "mod-page-text Cowbell", "idle", "metro", "quit"}));
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out << r.log();
  EXPECT_TRUE(contains(r.out, "metro mode=1 sound=7 volume=1.000\n")) << "past the last sound stays Cowbell\n" << r.out;
}

TEST(Metro, AStockQuestionKeepsTheStockPopup) {
  device_run r = run_device(with(with(with(kReady, {"cover on", "until call context_question_active ~ -> 1"}), kTap),
                                 {"idle", "metro", "objects", "quit"}));
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out << r.log();
  EXPECT_TRUE(contains(r.out, "popup \"Metronome\" \"Count-In\"")) << r.out;
  EXPECT_FALSE(contains(r.log(), "dialog: \"Metronome\" open")) << r.log();
}
