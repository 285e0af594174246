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

// With Note Repeat over it, B1 to B3 reach the stock and the screen stays; with Knob FX over it,
// K1 reaches the stock while the encoder stays the screen's.
TEST(SplitScreen, NoteRepeatAndKnobFxKeepTheirControls) {
  device_run r = run({"mod-page-text Do It!", "trace", "screen NoteRepeatScreen on", "idle", "note 13 127", "note 13 0",
                      "note 12 127", "note 12 0", "idle", "trace", "screen NoteRepeatScreen off", "screen KnobFxScreen on",
                      "idle", "cc 16 100", "cc 100 1", "idle", "trace", "screen KnobFxScreen off", "note 12 127",
                      "note 12 0", "wait-log splitui: close"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out << r.log();
  std::vector<std::string> t = traces(r.out);
  ASSERT_GE(t.size(), 3u) << r.out;
  EXPECT_TRUE(contains(t[1], "note 13 127\nnote 13 0\nnote 12 127\nnote 12 0\n")) << t[1];
  EXPECT_TRUE(contains(t[2], "cc 16 100\n")) << t[2];
  EXPECT_FALSE(contains(t[2], "cc 100 1\n")) << t[2];
  EXPECT_EQ(count_of(r.log(), "splitui: close"), 1u) << r.log();
}

// The pads of the shown bank: the source orange, each stem's pad in its stem's light (Bass
// white), free pads off; with Merge the one pad white; closing gives the lights back.
TEST(SplitScreen, PadLightsShowTheSourceAndTheStemsAndAreGivenBack) {
  device_run r = run({"mod-page-text Do It!|Takes about", "until audio 1 ; lights ~ light 0 7f 3b 00", "note 13 127",
                      "note 13 0", "mod-page-text One pad:", "idle", "audio 1", "lights", "note 12 127", "note 12 0",
                      "wait-log splitui: close", "idle", "audio 1", "lights"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out << r.log();
  std::vector<std::string> blocks = blocks_ending(r.out, "lights end");
  ASSERT_GE(blocks.size(), 3u) << r.out;
  const std::string &stems = blocks[blocks.size() - 3], &merged = blocks[blocks.size() - 2], &back = blocks.back();
  for (const char* colour : {" 7f 00 00\n", " 7f 7f 7f\n", " 00 7f 00\n", " 3f 00 7f\n"})
    EXPECT_EQ(count_of(stems, colour), 1u) << colour << stems;
  EXPECT_GE(count_of(stems, " 00 00 00\n"), 10u) << stems;  // the free pads, besides the fader
  EXPECT_TRUE(contains(merged, "light 0 7f 3b 00\n")) << merged;
  EXPECT_EQ(count_of(merged, " 7f 7f 7f\n"), 1u) << merged;
  EXPECT_EQ(count_of(merged, " 7f 00 00\n"), 0u) << merged;
  EXPECT_FALSE(contains(back, " 7f 3b 00\n")) << back;
}
