// The step screen over the stock Step Edit screen on the simulated device: SHIFT+SEQ opens it over
// the whole of Step Edit, the stock screens Step Edit opens over itself only hide it, another one
// closes it, Knob FX keeps its rows; its jobs edit the current sequence as one Undo step each; it
// follows the playhead and a new sequence; Track View notices a track added.
#include "tests/device/device.h"

namespace {

// SHIFT+SEQ finds Step Edit only once the stock has built its screens.
const char kReady[] = "wait-log context: 32 of 32 stock screens found";
const char kEditor[] = "wait-log context: StepEditController";
const char kTwoTracks[] = "printf 'vaz-project 1\\ntrack drum T1\\ntrack drum T2\\n' > /data/two.xpj";
// SHIFT+SEQ opens the Pad View with this setting; without it the Track View.
const char kPadView[] = "printf 'shiftseq=3\\nfollow=1\\n' > /media/VAZSD/brakmod.conf";
const std::vector<std::string> kShiftSeq = {"note 49 127", "note 7 127", "note 7 0", "note 49 0"};

// The grid is drawn over Step Edit: its header's grid text is on the page.
const char kCovered[] = "mod-page-text Grid ";
// The page text comes with the drawing, before a frame shows it: once the grid is on the panel,
// none of Step Edit's own background shows below its top band.
const char kGridOnPanel[] = "until panel-count 0 13 320 227 0c1018 ~ panel-count 0 of";

std::vector<std::string> script(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

device_options options(bool pad_view = true) {
  device_options opt;
  opt.env = {"BRAKMOD_DEBUG=1"};
  opt.pre = {kTwoTracks};
  if (pad_view) opt.pre.push_back(kPadView);
  return opt;
}

}  // namespace

// Opening covers Step Edit and swaps the SAMPLE and SEQ lights; Sample Select over it only hides
// the grid, which comes back without a reset; an unrelated screen closes it.
TEST(StepScreen, OpensOverStepEditHidesUnderItsOwnScreensClosesUnderOthers) {
  device_run r = run_device(
      script({{kReady, kEditor, "project-load /data/two.xpj"},
              kShiftSeq,
              {kCovered, "objects", "screen SampleSelectScreen on",
               "until panel-count 0 100 320 10 000000 ~ panel-count 0 of 3200", "mod-page-text",
               "screen SampleSelectScreen off", kCovered, "go FaderMenuScreen",
               "wait-log stepscr: closed, screen vt 0x", "mod-page-text", "quit"}}),
      options());
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  EXPECT_TRUE(contains(r.out, "shown StepEditScreen\n")) << r.out;
  EXPECT_TRUE(contains(page_text(r, 0), "PAD  S01    T01  Bar 1  Grid 1/16\n")) << r.out;
  EXPECT_FALSE(contains(page_text(r, 1), "Grid ")) << "hidden under Sample Select: " << r.out;
  EXPECT_TRUE(contains(page_text(r, 2), "PAD  S01    T01  Bar 1  Grid 1/16\n")) << r.out;
  EXPECT_TRUE(contains(page_text(r, 3), "screen=Fader Menu\n")) << r.out;
  EXPECT_FALSE(contains(page_text(r, 3), "Grid ")) << r.out;
  std::string log = r.log();
  EXPECT_EQ(count_of(log, "stepscr: opens fresh\n"), 1u) << "back from Sample Select without a reset: " << log;
  EXPECT_TRUE(contains(log, "btnled: override 1 (")) << "SEQ shows SAMPLE's light: " << log;
}

// Knob FX over Step Edit: its rows 202 to 239 stay the stock's, the grid keeps the rest.
TEST(StepScreen, KnobFxKeepsItsRows) {
  device_run r = run_device(script({{kReady, kEditor, "project-load /data/two.xpj"},
                                    kShiftSeq,
                                    {kCovered, "screen KnobFxScreen on",
                                     "until panel-count 10 206 60 10 101418 ~ panel-count 600 of 600",
                                     kCovered, "until panel-count 30 100 17 1 2e2e33 ~ panel-count 17 of 17",
                                     "quit"}}),
                            options());
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
}

// In the zoom (SHIFT+B2) a pad on an empty step of the cursor row (A02, the encoder's SHIFT turn
// down) adds its note, one Undo step takes it away; a pad on a step holding the note clears it.
TEST(StepScreen, ZoomPadAddsOneUndoStepAndAHeldStepsReleaseClears) {
  device_run r = run_device(
      script({{kReady, kEditor, "project-load /data/two.xpj"},
              kShiftSeq,
              {"mod-page-text A01, bar 1 step 1: velocity 102|Grid ", "note 49 127", "cc 100 1", "note 13 127",
               "note 13 0", "note 49 0", "wait-log stepscr: zoom on", "pad 2 127", "pad 2 0", "idle", "events 1 1",
               "undo", "events 1 1", "event-add 1 1 note 37 0 1", "pad 0 100", "pad 0 0", "idle", "events 1 1",
               "mod-page-text A02, bar 1 step 1: empty", "quit"}}),
      options());
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  // A01's own note at step 1 stays throughout
  const char added[] = "event 480 kind=3 flag=0 velocity=1 note=37";
  EXPECT_EQ(count_of(r.out, added), 1u) << r.out;
  EXPECT_TRUE(contains(r.out, "undo 0 1\nevents 1 1 count=1 ")) << r.out;
  size_t last = r.out.rfind("events 1 1 count=");
  ASSERT_NE(last, std::string::npos);
  EXPECT_TRUE(contains(r.out.substr(last), "events 1 1 count=1 ")) << "the held step's note is gone" << r.out;
  EXPECT_FALSE(contains(r.out.substr(last), "note=37")) << r.out;
}

// A keygroup track has no pad rows: a zoom pad changes nothing.
TEST(StepScreen, KeygroupTrackIsNotReady) {
  device_options opt = options();
  opt.pre = {"printf 'vaz-project 1\\ntrack keygroup K1\\n' > /data/k.xpj", kPadView};
  device_run r = run_device(script({{kReady, kEditor, "project-load /data/k.xpj"},
                                    kShiftSeq,
                                    {"wait-log stepscr: shown band", "note 49 127", "note 13 127", "note 13 0",
                                     "note 49 0", "pad 2 100", "pad 2 0", "idle", "events 1 1", "quit"}}),
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  EXPECT_TRUE(contains(r.log(), "stepscr: press: Step Edit not ready\n")) << r.log();
  EXPECT_FALSE(contains(r.out, "event 480")) << r.out;
}

// With Follow on Playhead the page turns with the running transport; another sequence starts at
// its first page.
TEST(StepScreen, FollowsThePlayheadAndANewSequenceStartsOnPageOne) {
  device_run r = run_device(script({{kReady, kEditor, "project-load /data/two.xpj"},
                                    kShiftSeq,
                                    {"mod-page-text S01    T01  Bar 1  Grid 1/16", "transport 3900 1 0 0",
                                     "mod-page-text S01    T01  Bar 2  Grid 1/16", "transport 3900 0 0 0", "sequence 2",
                                     "mod-page-text A01, bar 1 step 1: velocity 102|S02    T01  Bar 1  Grid 1/16",
                                     "quit"}}),
                            options());
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  // the cursor stayed on step 1, now off the page: nothing is read of it
  EXPECT_TRUE(contains(page_text(r, 1), "selected=\n")) << r.out;
}

// A drum track added while Track View shows is a third row, the cursor on it as the stock's
// current track; the selection and copy are dropped.
TEST(StepScreen, TrackViewNoticesATrackAdded) {
  device_run r = run_device(script({{kReady, kEditor, "project-load /data/two.xpj"},
                                    kShiftSeq,
                                    {"mod-page-text T01, bar 1 step 1|TRK  S01", kSetterFound, "call newtrack_post 2",
                                     "mod-page-text T03, bar 1 step 1",
                                     "wait-log stepscr: tracks 2 -> 3: selection + copy dropped", "quit"}}),
                            options(false));
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  EXPECT_FALSE(contains(r.log(), "btnled: override 1")) << "Track View keeps the stock lights" << r.log();
}

// The grid starts at the build's own row: the rows above it stay the stock's.
TEST(StepScreen, RowsAboveTheGridStayTheStocks) {
  device_run r = run_device(script({{kReady, kEditor, "project-load /data/two.xpj"},
                                    kShiftSeq,
                                    {kCovered, kGridOnPanel, "panel-count 100 4 100 9 181c24",
                                     "panel-count 100 4 100 9 000000", "quit"}}),
                            options());
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
#ifdef DEVICE_STOCK_130
  EXPECT_TRUE(contains(r.out, "panel-count 900 of 900\npanel-count 0 of 900\n")) << "rows 4-12: " << r.out;
#else
  EXPECT_TRUE(contains(r.out, "panel-count 0 of 900\npanel-count 900 of 900\n")) << "rows 4-12: " << r.out;
#endif
}
