// Looper overdub on the device: a take of two and a half loops is folded onto the loop when the
// stock loads its file, and the take's region ends at the loop's last frame; B3 turns the Looper
// on and the stock Looper's K2 to Free, and K2 set back to Seq turns it off.
#include "tests/device/toseq_device.h"
#include "tests/frame_check.h"

namespace {

// One bar at 120 bpm and 44.1 kHz.
constexpr long kLoopFrames = 88200;
constexpr int kPeriodFrames = 128;

}  // namespace

TEST(Overdub, ATakeOfTwoAndAHalfLoopsIsFoldedOntoTheLoop) {
  const long periods = (kLoopFrames * 5 / 2) / kPeriodFrames + 1;
  device_run r = run_device({kToSeqInit, "wait-log overdub: init (Overdub on)", kSettingsLoaded, kScreensFound,
                             kSequencerFound, kControllerFound, kMidiHandlerFound, "project-load /data/p.xpj",
                             kTrackClip, "go SampleRecordScreen", "until call context_sample_record_active ~ -> 1",
                             "loop 1 4 4", "transport 11520 1 0 0", "take seq 1", "take 0",
                             "wait-log tseq: armed pad=0", "take rec", "audio " + std::to_string(periods),
                             "take finish", "idle", "wait-log overdub: trim end", "pad-slices 1 1", "trace", "quit"},
                            toseq_settings("toseq=1\noverdub=1\n"));
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out << r.log();
  EXPECT_TRUE(contains(r.out, "play=0.." + std::to_string(kLoopFrames - 1) + " ")) << r.out << r.log();
  // the stock loads the folded file: one loop, as its meta now says
  EXPECT_TRUE(contains(r.out, "take load frames=" + std::to_string(kLoopFrames) + " file=" +
                                  std::to_string(kLoopFrames) + "\n"))
      << r.out;
  EXPECT_TRUE(contains(r.log(), " L=88200 s=")) << r.log();
  EXPECT_TRUE(contains(r.log(), " passes=3 ")) << r.log();
}

namespace {

// The Looper label's box: filled white while the setting is on, only its border when off.
void expect_label(const device_run& r, const std::string& file, bool lit) {
  frame_image panel = frame_read(r.keep + "/tmp/" + file);
  ASSERT_EQ(panel.w, 320) << "no frame " << file << "\n" << r.out;
  EXPECT_EQ(panel.at(222, 15), 0xFFFFFFu) << file;
  EXPECT_EQ(panel.at(309, 32), 0xFFFFFFu) << file;
  EXPECT_EQ(panel.at(224, 17), lit ? 0xFFFFFFu : 0u) << file;
  EXPECT_EQ(panel.at(215, 20), 0u) << file;  // the region's clear margin
}

}  // namespace

TEST(Overdub, B3SetsK2ToFreeAndK2SeqTurnsTheLooperOff) {
  device_run r = run_device({kToSeqInit, "wait-log overdub: init (Overdub off)", kSettingsLoaded, kScreensFound,
                             kKnobFxFound, "project-load /data/p.xpj", "go SampleRecordScreen",
                             "until call context_sample_record_active ~ -> 1", "until call tseq_label_shown ~ -> 1",
                             "take k2 1", "note 14 127", "note 14 0", "until call settings_overdub ~ -> 1",
                             "until take k2 ~ take k2=0", "flips 3", "frame /tmp/on.png", "take k2 1",
                             "until call settings_overdub ~ -> 0", "take k2", "flips 3", "frame /tmp/off.png", "quit"},
                            toseq_on());
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out << r.log();
  EXPECT_TRUE(contains(r.log(), "overdub: Looper on, K2 Seq -> Free (now 0)")) << r.log();
  EXPECT_TRUE(contains(r.log(), "overdub: K2 Seq -> Looper off")) << r.log();
  EXPECT_TRUE(contains(r.out, "take k2=1\n")) << "the stock's K2 stays where the user set it\n" << r.out;
  expect_label(r, "on.png", true);
  expect_label(r, "off.png", false);
}
