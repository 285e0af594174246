// The step screen's drawing as a user sees it, against its reference images: the Pad View's
// notes shaded by velocity with a muted pad's row in grey, and the Track View's named, coloured
// tracks with a lane per note. The build for stock 1.3.0 draws the grid into a shorter region
// from row 13 down: there those rows match the same reference.
#include "tests/device/device.h"
#include "tests/frame_check.h"

namespace {

// SHIFT+SEQ finds Step Edit only once the stock has built its screens.
const char kReady[] = "wait-log context: 32 of 32 stock screens found";
const char kEditor[] = "wait-log context: StepEditController";
const std::vector<std::string> kShiftSeq = {"note 49 127", "note 7 127", "note 7 0", "note 49 0"};

// Pads A01-A05 hold samples (their labels grey; A06-A08 dark grey).
const char kPadProject[] =
    "printf 'vaz-project 1\\ntrack drum T1\\nsample 0\\nsample 1\\nsample 2\\nsample 3\\nsample 4\\n"
    "track drum T2\\n' > /data/pads.xpj";
const char kTrackProject[] =
    "printf 'vaz-project 1\\ntrack drum Kick\\ncolour e05020\\ntrack drum Snares\\ncolour 2080e0\\n"
    "track drum Hats\\ncolour 40c060\\n' > /data/tracks.xpj";

#ifdef DEVICE_STOCK_130
constexpr frame_rect kGrid = {0, 13, 320, 227};  // region 23 of that build
constexpr frame_rect kInReference = {0, 9, 320, 227};
#else
constexpr frame_rect kGrid = {0, 4, 320, 236};
#endif

std::vector<std::string> script(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

void expect_grid(const device_run& r, const std::string& name) {
  frame_image panel = frame_read(r.keep + "/tmp/grid.png");
  if (panel.w != 320 || panel.h != 240) {
    ADD_FAILURE() << "no frame\n" << r.out;
    return;
  }
  frame_image grid = frame_crop(panel.px.data(), panel.w, kGrid);
#ifdef DEVICE_STOCK_130
  expect_frame_within(grid, name, kInReference);
#else
  expect_frame(grid, name);
#endif
}

}  // namespace

// Pad View, eight rows, A03 played last and so the cursor row: its notes at full brightness
// (velocity 100 framed under the cursor, 127 red), the other rows' at 0.55 (velocities 32, 64
// and the stand-in's 102 on A01), pad A05 muted and its notes grey; the page reads the cursor.
TEST(StepScreenFrame, PadViewShadesVelocitiesGreysAMutedPadAndReadsTheCursor) {
  device_options opt;
  opt.pre = {kPadProject, "printf 'shiftseq=3\\n' > /media/VAZSD/brakmod.conf"};
  device_run r = run_device(
      script({{kReady, kEditor, "project-load /data/pads.xpj", "event-add 1 1 note 37 480 0.25",
               "event-add 1 1 note 38 0 0.787402", "event-add 1 1 note 38 960 1", "event-add 1 1 note 39 1440 0.5",
               "event-add 1 1 note 40 240", "event-add 1 1 note 40 1920", "pad-mute 1 5 1", "pad 2 100", "pad 2 0",
               "idle"},
              kShiftSeq,
              {"mod-page-text A03, bar 1 step 1: velocity 100|PAD  S01", "flips 3", "frame /tmp/grid.png", "quit"}}),
      opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  std::string page = page_text(r, 0);
  EXPECT_TRUE(contains(page, "selected=A03, bar 1 step 1: velocity 100\n")) << page;
  EXPECT_TRUE(contains(page, "PAD  S01    T01  Bar 1  Grid 1/16\n")) << page;
  expect_grid(r, "stepscr_pad_view");
}

// Track View with "Track View Labels" on Name: three rows of a third of the grid each, labelled
// by the tracks' first four characters, their notes in the track colours, a lane for each note
// number of the track (Kick and Hats three, Snares two); the cursor track's notes brighter by
// velocity, the others' at 0.55.
TEST(StepScreenFrame, TrackViewShowsNamedColouredTracksAndTheirLanes) {
  device_options opt;
  opt.pre = {kTrackProject, "printf 'shiftseq=0\\ntvlabels=1\\n' > /media/VAZSD/brakmod.conf"};
  device_run r = run_device(
      script({{kReady, kEditor, "project-load /data/tracks.xpj", "event-add 1 1 note 38 480 1",
               "event-add 1 1 note 42 960 0.3", "event-add 1 1 note 36 1920 0.6 720", "event-add 1 2 note 38 960 1",
               "event-add 1 2 note 38 2880 0.5", "event-add 1 3 note 42 0 0.8 120", "event-add 1 3 note 42 480 0.8 120",
               "event-add 1 3 note 46 1440 0.4"},
              kShiftSeq,
              {"mod-page-text T01, bar 1 step 1: 2 notes|TRK  S01", "flips 3", "frame /tmp/grid.png", "quit"}}),
      opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  std::string page = page_text(r, 0);
  EXPECT_TRUE(contains(page, "TRK  S01  Bar 1-4  Grid 1/4\n")) << page;
  expect_grid(r, "stepscr_track_view");
}
