// PAD FX and Pad Mix on the simulated device: which presses open and close Pad Mix, what the
// stock keeps, and the labels over the stock Pad FX screen.
#include "tests/device/device.h"
#include "tests/frame_check.h"

namespace {
const char* const kInstalled = "wait-log padmix: PAD FX wrap installed";
// A strip shows once the parameter writer is found too (kSetterFound), which may be a pass after
// the screens.
const char* const kScreens = "wait-log context: 32 of 32 stock screens found";
// The Input page opens only over a SAMPLE RECORD the locator has found, which may come a pass
// after the screens.
const char* const kRecordFound = "wait-log context: Sample Record screen @";
const char* const kPadFxSetting = "printf 'padfxbutton=0\\n' > /media/VAZSD/brakmod.conf";
// B1 from the Pad level, where PAD FX first opens Pad Mix, to the Track level.
const char* const kB1[] = {"note 12 127", "note 12 0"};
const char* const kToTrack = "wait-log padmix: B1 -> Track";
}  // namespace

// "PAD FX" at Mixer: from SEQ a press opens Pad Mix on the Sample screen, first on the Pad
// strip; its release keeps it, and a click while open goes back to SEQ.
TEST(PadmixScreen, MixerSettingOpensAndGoesBack) {
  device_run r = run_device({kInstalled, kScreens, "until mode ~ base 8362 top 12416",
                             "note 1 127", "wait-log padmix: opened on Pad (from mode 0x20aa, top 0x3080)",
                             "until mode ~ mode 8360 base 8360 top 12416", "mod-page-text Pad FX, Pad", "note 1 0",
                             "note 1 127", "note 1 0",
                             "wait-log padmix: closed (back to the mode before)",
                             "until mode ~ mode 8362 base 8362 top 12416", "quit"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  EXPECT_TRUE(contains(page_text(r, 0), "Pad FX, Pad")) << r.out;
  std::string log = r.log();
  EXPECT_EQ(count_of(log, "padmix: opened on"), 1u) << log;
  EXPECT_EQ(count_of(log, "padmix: closed"), 1u) << log;
}

// "PAD FX" at Pad FX: the stock gets the button and toggles its Pad FX screen, which Pad Mix
// labels "Pad FX" with the "Fixed" toggle; the labels go with the screen.
TEST(PadmixScreen, PadFxSettingLeavesTheButtonToTheStock) {
  device_options opt;
  opt.pre = {kPadFxSetting};
  device_run r = run_device({kInstalled, kScreens, "wait-log settings: loaded", "note 6 127", "note 6 0",
                             "until mode ~ base 8360", "note 1 127", "note 1 0", "until mode ~ base 8358 top 12416",
                             "mod-page-text Pad FX|Fixed", "note 1 127", "note 1 0", "until mode ~ base 8360 top 12416",
                             "quit"},
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  EXPECT_FALSE(contains(r.log(), "padmix: opened")) << r.log();
}

// The forced modes of the shortcuts and "Input Config" open the stock's own screens.
TEST(PadmixScreen, InputConfigSettingOpensItsScreen) {
  device_options opt;
  opt.pre = {"printf 'padfxbutton=6\\n' > /media/VAZSD/brakmod.conf"};
  device_run r = run_device({kInstalled, kScreens, "wait-log settings: loaded", "note 6 127", "note 6 0",
                             "until mode ~ base 8360", "note 1 127", "note 1 0", "until mode ~ top 12533", "quit"},
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
}

// A Question over Pad Mix that the stock has not drawn yet (no frame comes) leaves the strip up
// while it is still on the panel, and hides it 300 ms on: the panel shows the Sample screen.
TEST(PadmixScreen, QuestionHidesTheStrip) {
  device_run r = run_device({kInstalled, kScreens, kPopupsReady, "note 6 127", "note 6 0", "until mode ~ base 8360",
                             "note 1 127", "note 1 0", "wait-log padmix: opened on Pad",
                             "mod-page-text Pad FX, Pad", "commits off", "cover on",
                             "wait-log padmix: no new stock screen in 300 ms -- hidden", "mod-page-text", "quit"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  std::string after = page_text(r, 1);
  EXPECT_TRUE(contains(after, "screen=Sample\n")) << r.out;
  EXPECT_FALSE(contains(after, "Ch. Mixer")) << r.out;
}

namespace {

frame_image panel_part(const device_run& r, const std::string& file, const frame_rect& part) {
  frame_image panel = frame_read(r.keep + "/tmp/" + file);
  if (panel.w != 320 || panel.h != 240) {
    ADD_FAILURE() << "no frame\n" << r.out;
    return {};
  }
  return frame_crop(panel.px.data(), panel.w, part);
}

}  // namespace

// "PAD FX" at Mixer: from SEQ a press shows Pad Mix over the Sample screen; B1 goes on to the
// Track strip (title, slot rows with an effect on, knob row).
TEST(PadmixScreenFrame, MixerPressShowsTheTrackStrip) {
  device_options opt;
  opt.pre = {"printf 'vaz-project 1\\ntrack drum Kick\\n' > /data/p.xpj"};
  device_run r = run_device({kInstalled, kScreens, kSetterFound, "project-load /data/p.xpj", "insert 1 0 12", "mode 8362",
                             "until mode ~ base 8362 top 12416", "note 1 127", "wait-log padmix: opened on Pad",
                             kB1[0], kB1[1], kToTrack, "mod-page-text Pad FX, Track|Delay|Vol", "flips 3", "frame /tmp/strip.png", "note 1 0", "quit"},
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  EXPECT_TRUE(contains(page_text(r, 0), "Delay")) << r.out;
  expect_frame(panel_part(r, "strip.png", {0, 9, 320, 231}), "padmix_track_strip");
}

// The Input page on SAMPLE RECORD: three rows, B2 switches the input chain; a row holding Pad FX
// opens the stock Pad FX screen with "Back", "Latch" and "Fixed" over its buttons, where B2
// reaches the stock as B1 and the stock's latch shows in its toggle.
TEST(PadmixScreenFrame, InputPadFxScreenLabels) {
  device_run r = run_device({kInstalled, kScreens, kPopupsReady, kSetterFound, "note 6 127", "note 6 0",
                             "until mode ~ base 8360", "mode 8361", "until mode ~ base 8361", kRecordFound, "insert input 1 1", "call padmix_show_input",
                             "mod-page-text screen=Input FX|3  Empty|Vol:", "chain input", "note 13 127", "note 13 0",
                             "until chain input ~ on=1", "note 14 127", "note 14 0", "until mode ~ base 8358",
                             "mod-page-text Back|Latch|Fixed", "flips 3", "frame /tmp/labels.png", "trace",
                             "note 13 127", "note 13 0", "idle", "trace", "latch on", "mod-page-text > Latch", "quit"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  std::string rows = page_text(r, 0);
  EXPECT_TRUE(contains(rows, "1  > Pad FX\n2  Empty\n3  Empty\nVol")) << rows;
  EXPECT_TRUE(contains(r.out, "chain input on=0")) << r.out;
  size_t relayed = r.out.rfind("trace end");
  size_t before = r.out.rfind("trace end", relayed - 1);
  ASSERT_NE(before, std::string::npos) << r.out;
  std::string trace = r.out.substr(before, relayed - before);
  EXPECT_TRUE(contains(trace, "note 12 127\nnote 12 0\n")) << r.out;
  EXPECT_FALSE(contains(trace, "note 13")) << r.out;
  expect_frame(panel_part(r, "labels.png", {0, 9, 320, 28}), "padmix_input_padfx_labels");
}

// The Track strip shows the effect in the track's chain, wherever the build keeps that chain.
TEST(PadmixScreen, TrackStripShowsItsChain) {
  device_run r = run_device({kInstalled, kScreens, kSetterFound, "note 6 127", "note 6 0", "until mode ~ base 8360",
                             "insert 1 0 5", "note 1 127", "note 1 0", "wait-log padmix: opened on Pad", kB1[0],
                             kB1[1], kToTrack, "mod-page-text Pad FX, Track|Knob FX Gate|2  Empty", "quit"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  EXPECT_TRUE(contains(page_text(r, 0), "Knob FX Gate")) << r.out;
}

// SHIFT turns the strip's button texts while it is held: B1 reads "Rename", an empty row's B3
// has no "Insert".
TEST(PadmixScreen, ShiftTurnsTheStripTexts) {
  device_run r = run_device({kInstalled, kScreens, kSetterFound, "note 6 127", "note 6 0", "until mode ~ base 8360",
                             "note 1 127", "note 1 0", "wait-log padmix: opened on", "mod-page-text Pad FX,|Insert",
                             "note 49 127", "mod-page-text Rename", "note 49 0", "mod-page-text Insert", "quit"});
  ASSERT_EQ(r.status, 0) << r.out;
  std::string held = page_text(r, 1), released = page_text(r, 2);
  EXPECT_TRUE(contains(held, "Rename")) << r.out;
  EXPECT_FALSE(contains(held, "Insert")) << held;
  EXPECT_TRUE(contains(released, "Insert")) << r.out;
  EXPECT_FALSE(contains(released, "Rename")) << released;
}

// Note Repeat over Pad Mix leaves the strip up and B1 to the stock; over the stock Pad FX screen
// it takes Pad Mix's labels away until it goes.
TEST(PadmixScreen, NoteRepeatLeavesTheStripAndTakesTheLabels) {
  device_run r = run_device({kInstalled, kScreens, "note 6 127", "note 6 0", "until mode ~ base 8360", "note 1 127",
                             "note 1 0", "wait-log padmix: opened on Pad", "screen NoteRepeatScreen on", "idle",
                             "note 12 127", "note 12 0", "idle", "flips 3", "mod-page-text Pad FX, Pad",
                             "screen NoteRepeatScreen off", "note 12 127", "note 12 0", kToTrack, "note 1 127", "note 1 0", "wait-log padmix: closed",
                             "call padmix_force_mode 8358", "note 1 127", "note 1 0", "until mode ~ base 8358",
                             "mod-page-text Pad FX|Fixed", "screen NoteRepeatScreen on", "flips 3", "mod-page-text",
                             "screen NoteRepeatScreen off", "mod-page-text Fixed", "quit"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  std::string log = r.log();
  EXPECT_EQ(count_of(log, "padmix: B1 -> "), 1u) << log;
  std::vector<std::string> readings;
  for (size_t at = 0, end; (end = r.out.find("page text end", at)) != std::string::npos; at = end + 1)
    readings.push_back(r.out.substr(at, end - at));
  ASSERT_EQ(readings.size(), 4u) << r.out;
  EXPECT_FALSE(contains(readings[2], "Fixed")) << readings[2];
}

// SAMPLE on the Input page closes it: the Sample screen comes without it, and PAD FX opens on
// the level from before the Input page.
TEST(PadmixScreen, SampleClosesTheInputPage) {
  device_run r = run_device({kInstalled, kScreens, kRecordFound, "note 6 127", "note 6 0", "until mode ~ base 8360",
                             "mode 8361", "until mode ~ base 8361", "call padmix_show_input", "mod-page-text Input FX",
                             "note 6 127", "note 6 0", "until mode ~ mode 8360 base 8360", "mod-page-text S01 T01 A01",
                             "note 1 127", "note 1 0", "mod-page-text Pad FX, Pad", "quit"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  EXPECT_TRUE(contains(page_text(r, 1), "S01 T01 A01")) << r.out;
  EXPECT_FALSE(contains(page_text(r, 1), "Input FX")) << r.out;
  EXPECT_TRUE(contains(page_text(r, 2), "Pad FX, Pad")) << r.out;
}

// PAD FX pressed right after SAMPLE closed the Input page, while its regions are still up:
// the strip of the level before the Input page shows.
TEST(PadmixScreen, PadFxRightAfterSampleShowsTheStrip) {
  device_run r = run_device({kInstalled, kScreens, kRecordFound, "note 6 127", "note 6 0", "until mode ~ base 8360",
                             "mode 8361", "until mode ~ base 8361", "call padmix_show_input", "mod-page-text Input FX",
                             "note 6 127", "note 6 0", "note 1 127", "note 1 0", "mod-page-text Pad FX, Pad", "quit"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  EXPECT_TRUE(contains(page_text(r, 1), "Pad FX, Pad")) << r.out;
}

// Opened from the main screen, the strip is built while the PAD FX handler wakes the Pad Mix
// thread: 150 openings of a Track strip with four effects whose names are too long for a string's
// own bytes (the describe slot frees and makes them anew), under glibc's malloc checker and while
// the sequencer plays (audio periods run beside each opening's refresh), end with the process
// alive, the strip drawn each time and no effect call refused for its thread.
TEST(PadmixScreen, ManyOpeningsFromTheMainScreen) {
  device_options opt;
  opt.env = {"LD_PRELOAD=libc_malloc_debug.so.0", "MALLOC_CHECK_=3"};
  std::vector<std::string> script = {"cat /proc/self/maps", kInstalled, kScreens, kSetterFound, "insert 1 0 8", "insert 1 1 9", "insert 1 2 11",
                                     "insert 1 3 40", "mode 8362", "until mode ~ base 8362 top 12416", "note 1 127",
                                     "note 1 0", "wait-log padmix: opened on Pad", kB1[0], kB1[1], kToTrack,
                                     "note 1 127", "note 1 0", "until mode ~ base 8362", "note 82 127", "note 82 0",
                                     "until transport ~ running=1"};
  // each pair of clicks opens from the main screen and closes back to it
  for (int i = 0; i < 150; i++)
    script.insert(script.end(), {"note 1 127", "note 1 0", "audio 2", "note 1 127", "note 1 0", "audio 2"});
  script.insert(script.end(), {"until mode ~ base 8362", "note 1 127", "note 1 0", "mod-page-text Pad FX, Track",
                               "transport", "quit"});
  device_run r = run_device(script, opt);
  std::string tail = r.out.substr(r.out.size() > 4000 ? r.out.size() - 4000 : 0);
  ASSERT_EQ(r.status, 0) << tail;
  ASSERT_TRUE(contains(r.out, "libc_malloc_debug.so")) << "the malloc checker is not in the process";
  EXPECT_FALSE(contains(r.out, "timeout")) << tail;
  EXPECT_FALSE(contains(page_text(r, 0), "Empty")) << page_text(r, 0);
  size_t played = r.out.rfind("transport position=");
  ASSERT_NE(played, std::string::npos) << tail;
  EXPECT_TRUE(contains(r.out.substr(played), "running=1")) << "the sequencer stopped during the loop\n" << tail;
  std::string log = r.log();
  EXPECT_EQ(count_of(log, "padmix: opened on Track"), 151u);
  EXPECT_FALSE(contains(log, "off the UI thread -- refused")) << log;
}
