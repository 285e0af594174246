// The Split screen over the Sample screen: SHIFT+B3 opens it, pads pick the stems' pads, a
// playing sequencer stops it, and Do It! runs the real stemcut (after the effects question)
// into the picked pad, then shows that pad's bank and closes.
#include "tests/device/device.h"
#include "tests/frame_check.h"

namespace {

// Pad A01 holds a 2 s loop; the split folder lies beside the launcher's.
device_run run(std::vector<std::string> then) {
  device_options opt;
  opt.pre = {"printf 'vaz-project 1\\ntrack drum Loop\\n' > /data/Song.xpj",
             std::string(SOX_PATH) + " -D -n -r 44100 -c 2 -b 16 /data/Loop.wav synth 2 sine 55 pluck 220 gain -6"};
  opt.launcher = "/data/bkn";
  opt.split_files = "/data/bkn";
  std::vector<std::string> s = {kScreensFound, kSetterFound, kPopupsReady, "meminfo 4000", "project-load /data/Song.xpj",
                                "current-pad 0", "sample-load /data/Loop.wav", "select-pad 0", "note 6 127", "note 6 0",
                                "idle", "note 49 127", "note 14 127", "note 14 0", "note 49 0", "wait-log splitui: open",
                                "mod-page-text Split|Loop|Drums|Bass|Vox|Other|Fast"};
  s.insert(s.end(), then.begin(), then.end());
  s.push_back("quit");
  return run_device(s, opt);
}

}  // namespace

// The first opening: all four stems, Fast; the occupied A01 is no target; a free pad for Drums,
// then for Bass, is Bass's alone; PLAY shows why no split starts; B1 closes.
TEST(SplitScreenFrame, OpensPadsMoveAndThePlayingSequencerStopsIt) {
  device_run r = run({"mod-page-text Do It!|Takes about", "flips 3", "frame /tmp/chooser.png", "pad 0 100", "pad 0 0", "pad 5 100", "pad 5 0", "wait-log splitui: pad 5 for Drums",
                      "cc 100 1", "pad 5 100", "pad 5 0", "wait-log splitui: pad 5 for Bass", "mod-page-text A06",
                      "mod-page-text", "note 82 127", "note 82 0", "mod-page-text Stop the sequencer first", "note 81 127",
                      "note 81 0", "note 12 127", "note 12 0", "wait-log splitui: close"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out << r.log();
  EXPECT_FALSE(contains(r.log(), "splitui: pad 0 for")) << "A01 holds the source";
  std::string moved = page_text(r, 3);
  EXPECT_EQ(count_of(moved, "A06"), 1u) << moved;
  frame_image chooser = frame_read(r.keep + "/tmp/chooser.png");
  ASSERT_EQ(chooser.w, 320);
  expect_frame(frame_crop(chooser.px.data(), chooser.w, {0, 9, 320, 231}), "splitui_chooser");
}

// High, Merge on B01 (picked on bank B), two effects on the source: Do It! asks once, "No FX"
// starts the split; B2 does nothing while it runs (Merge stays on for the next opening); its
// stem lands on B01, the pads show bank B and the screen closes.
TEST(SplitScreen, DoItRunsTheSplitIntoThePickedPad) {
  device_run r = run({"insert 1 0 5 1", "insert 1 2 5 1", "cc 16 100", "mod-page-text High", "note 13 127", "note 13 0", "note 35 127", "pad 1 100", "pad 1 0", "note 35 0", "pad 0 100",
                      "pad 0 0", "wait-log splitui: pad 16 for Merge", "note 35 127", "pad 0 100", "pad 0 0",
                      "note 35 0", "mod-page-text One pad: B01", "note 14 127", "note 14 0",
                      "mod-page-text PAD A01 HAS 2 FX|No FX|Copy FX", "note 13 127", "note 13 0",
                      "wait-log splitui: start: why 0", "note 13 127", "note 13 0", "wait-log splitui: done: bank B",
                      "wait-log splitui: close", "pads 1", "note 49 127", "note 14 127", "note 14 0", "note 49 0",
                      "mod-page-text One pad: A0"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out << r.log();
  std::string log = r.log();
  EXPECT_EQ(count_of(log, "splitui: FX question: pad 0 slots 0x5"), 1u) << log;
  EXPECT_TRUE(contains(log, "splitui: FX answer 2")) << log;
  EXPECT_TRUE(contains(log, "splitui: start: why 0, high 2s")) << log;
  EXPECT_TRUE(contains(r.out, " B01=")) << r.out;
}
