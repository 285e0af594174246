// The step screen's pads on the simulated device: a pad plays and becomes the cursor row; in the
// zoom a pad is a step of the row (upside down with "Step Edit Step 1" Top Left) and the pads
// light the row's notes and the playhead; with REC armed and the sequencer stopped a pad records
// and the cursor moves on; the playhead line as the frame shows it.
#include "tests/device/device.h"
#include "tests/frame_check.h"

namespace {

// SHIFT+SEQ reaches Step Edit once the stock has built all its screens
const char kReady[] = "wait-log context: 32 of 32 stock screens found";
const char kEditor[] = "wait-log context: StepEditController";
const char kProject[] = "printf 'vaz-project 1\\ntrack drum T1\\ntrack drum T2\\n' > /data/two.xpj";
const std::vector<std::string> kShiftSeq = {"note 49 127", "note 7 127", "note 7 0", "note 49 0"};
// the grid is drawn: the model's first page is in
const char kDrawn[] = "wait-log stepscr: bank 0 window 0";

std::vector<std::string> on_grid(std::vector<std::string> then) {
  std::vector<std::string> all = {kReady, kEditor, "project-load /data/two.xpj"};
  all.insert(all.end(), kShiftSeq.begin(), kShiftSeq.end());
  all.push_back(kDrawn);
  all.insert(all.end(), then.begin(), then.end());
  all.push_back("quit");
  return all;
}

// Pad View from SHIFT+SEQ; more settings after it.
device_options options(const std::string& settings = "") {
  device_options opt;
  opt.env = {"BRAKMOD_DEBUG=1"};
  opt.pre = {kProject, "printf 'shiftseq=3\\nfollow=1\\n" + settings + "' > /media/VAZSD/brakmod.conf"};
  return opt;
}

}  // namespace

// Record not armed: pad 3 goes to the stock, which plays it and writes nothing (also where an
// earlier zoom edit left the stock's position), and its row, A03, is the cursor row the page reads.
TEST(StepPads, PadPlaysAndBecomesTheCursorRow) {
  device_run r = run_device(on_grid({"note 49 127", "note 13 127", "note 13 0", "note 49 0", "pad 1 100", "pad 1 0",
                                     "idle", "note 49 127", "note 13 127", "note 13 0", "note 49 0",
                                     "wait-log stepscr: zoom off (", "mod-page-text A01, bar 1 step 1", "events 1 1",
                                     "trace", "pad 2 100", "pad 2 0", "idle", "trace", "mod-page-text A03, bar 1 step 1",
                                     "idle", "events 1 1", "undo-name"}),
                            options());
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  EXPECT_TRUE(contains(page_text(r, 0), "A01, bar 1 step 1")) << r.out;
  EXPECT_TRUE(contains(page_text(r, 1), "A03, bar 1 step 1")) << r.out;
  EXPECT_FALSE(contains(page_text(r, 1), "A03, bar 1 step 1: velocity")) << "nothing written: " << r.out;
  std::vector<std::string> t = traces(r.out);
  ASSERT_EQ(t.size(), 2u) << r.out;
  EXPECT_TRUE(contains(t[1], "pad 2 100\n")) << t[1];
  size_t before = r.out.find("events 1 1 count="), after = r.out.rfind("events 1 1 count=");
  ASSERT_NE(before, after) << r.out;
  EXPECT_EQ(r.out.substr(before, r.out.find('\n', before) - before),
            r.out.substr(after, r.out.find('\n', after) - after))
      << "the audition adds no note: " << r.out;
  EXPECT_TRUE(contains(r.log(), "stepscr: lat pad 2\n")) << r.log();
}

// SHIFT+B2 turns the zoom on: pad 3 holds step 3 of the row and adds its note there, the
// stock gets nothing; the pads light the row's note steps and the playhead's step.
TEST(StepPads, ZoomPadAddsTheStepAndThePadsLightTheRow) {
  device_run r = run_device(
      on_grid({"note 49 127", "note 13 127", "note 13 0", "note 49 0", "trace", "pad 2 100", "pad 2 0", "idle",
               "trace", "events 1 1", "until audio 1 ; lights ~ light 2 7f 58 30", "transport 720 1 0 0",
               "until audio 1 ; lights ~ light 3 2a 2a 2a", "transport 480 1 0 0",
               "until audio 1 ; lights ~ light 2 7f 7f 7f", "transport 480 0 0 0"}),
      options());
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  std::vector<std::string> t = traces(r.out);
  ASSERT_EQ(t.size(), 2u) << r.out;
  EXPECT_FALSE(contains(t[1], "pad 2")) << "the zoom step is not played: " << t[1];
  EXPECT_TRUE(contains(event_lines(r.out), "events 1 1: note 36@0 note 36@480 swing 0")) << r.out;
}

// With "Step Edit Step 1" Top Left the pads are upside down: pad 13 (number 12) is step 1. It
// lights the note there, a tap on it clears the step and another adds the note again.
TEST(StepPads, TopLeftMakesPad13StepOne) {
  device_run r = run_device(on_grid({"note 49 127", "note 13 127", "note 13 0", "note 49 0",
                                     "until audio 1 ; lights ~ light 12 7f 58 30", "pad 12 100", "pad 12 0", "idle", "events 1 1", "pad 12 100", "pad 12 0", "idle",
                                     "events 1 1"}),
                            options("step1pad=1\\n"));
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  EXPECT_EQ(event_lines(r.out), "events 1 1: swing 0\nevents 1 1: note 36@0 swing 0\n") << r.out;
}

// REC armed and the sequencer stopped: a pad is recorded at the cursor (the stock does not play
// it), its row becomes the cursor row and the cursor moves to the next step; while the sequencer plays the pad is the stock's.
TEST(StepPads, RecArmedStopsThePadAndMovesTheCursor) {
  device_run r = run_device(on_grid({"rec-arm on", "trace", "pad 5 100", "pad 5 0", "idle", "trace",
                                     "mod-page-text A06, bar 1 step 2", "transport 0 1 0 0",
                                     "pad 5 100", "pad 5 0", "idle", "trace", "rec-arm off"}),
                            options());
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  EXPECT_TRUE(contains(page_text(r, 0), "A06, bar 1 step 2: empty")) << "the pad's row is the cursor row\n" << r.out;
  EXPECT_TRUE(contains(r.out, "rec-arm armed=1 playing=0\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "rec-arm armed=0 playing=1\n")) << r.out;
  std::vector<std::string> t = traces(r.out);
  ASSERT_EQ(t.size(), 3u) << r.out;
  EXPECT_FALSE(contains(t[1], "pad 5")) << "consumed: " << t[1];
  EXPECT_TRUE(contains(t[2], "pad 5 100\npad 5 0\n")) << "played: " << t[2];
}

// The playhead at tick 480 of 240-tick steps: the line's two columns end at x 66 on the grid.
TEST(StepPads, PlayheadLineFrame) {
  // the grid drawn before the first model refresh shows no notes yet
  device_run r = run_device(on_grid({kStepModelReady, "transport 480 1 0 0", "until panel-count 65 60 2 100 ffffff ~ panel-count 200 of 200",
                                     "panel-count 65 48 2 157 ffffff", "frame /tmp/line.png"}),
                            options());
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  EXPECT_TRUE(contains(r.out, "panel-count 314 of 314\n")) << "rows 48 to 204: " << r.out;
  frame_image panel = frame_read(r.keep + "/tmp/line.png");
  ASSERT_EQ(panel.w, 320) << r.out;
  ASSERT_EQ(panel.h, 240) << r.out;
  expect_frame(frame_crop(panel.px.data(), panel.w, {40, 48, 50, 160}), "step_playhead_line");
}
