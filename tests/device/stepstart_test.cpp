// What a user meets first on the step screen of the simulated device: the grid on the project
// the device starts with and after a new project, the SHIFT+SAMPLE and SHIFT+SEQ views every
// time, the grid back once a stock popup has closed, the UNDO popup's two lines, and Duplicate
// showing where its copy went.
#include "tests/device/device.h"

namespace {

using steps = std::vector<std::string>;
steps operator+(steps a, const steps& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
steps tap(int note) { return {"note " + std::to_string(note) + " 127", "note " + std::to_string(note) + " 0"}; }
steps shifted(const steps& s) { return steps{"note 49 127"} + s + steps{"note 49 0"}; }

const steps kReady = {kScreensFound, "wait-log context: StepEditController"};
const steps kPadView = shifted(tap(6)), kTrackView = shifted(tap(7));
// What each view's page reads once its grid is drawn.
const char kPadGrid[] = "mod-page-text PAD  S01 ", kTrackGrid[] = "mod-page-text TRK  S01 ";

device_options options() {
  device_options opt;
  opt.env = {"BRAKMOD_DEBUG=1"};
  return opt;
}

}  // namespace

// No project was loaded: SHIFT+SEQ draws the Track View grid of the start project's one drum
// track; after a new project too.
TEST(StepStart, TheGridDrawsOnTheStartProjectAndAfterANewProject) {
  // the cursor's line follows the grid by a refresh: one reading holds both
  const char kGridAndCursor[] = "mod-page-text TRK  S01 |T01, bar 1 step 1";
  device_run r = run_device(kReady + kTrackView + steps{kGridAndCursor, "tracks", "note 7 127", "note 7 0", "idle",
                                                        "project-new"} +
                                kTrackView + steps{kGridAndCursor, "quit"},
                            options());
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  EXPECT_TRUE(contains(page_text(r, 0), "T01, bar 1 step 1")) << page_text(r, 0);
  EXPECT_TRUE(contains(page_text(r, 1), "T01, bar 1 step 1")) << page_text(r, 1);
}

// SHIFT+SAMPLE opens Pad View and SHIFT+SEQ Track View, each time, also over each other.
TEST(StepStart, ShiftSampleAndShiftSeqPickTheirViewEveryTime) {
  device_run r = run_device(kReady + kTrackView + steps{kTrackGrid} + kPadView + steps{kPadGrid} + kTrackView +
                                steps{kTrackGrid} + kPadView + steps{kPadGrid, "quit"},
                            options());
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  EXPECT_TRUE(contains(page_text(r, 3), "PAD  S01 ")) << page_text(r, 3);
}

// The stock's UNDO popup covers the grid and closes by itself; the grid is back once it went.
// Its undo name's line feed and no-break space read as two lines: text on the popup's second row.
TEST(StepStart, TheUndoPopupClosesWithTwoLinesAndTheGridReturns) {
  const char kSecondLine[] = "panel-count 40 146 240 12 d0d0d0";
  device_run r = run_device(kReady + kPadView + steps{kPadGrid} + tap(13) + tap(43) +
                                steps{"idle", "undo-name", "undo popup", "flips 3", kSecondLine, "objects",
                                      "mod-page-text STEP EDIT", kPadGrid, "objects", "quit"},
                            options());
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  ASSERT_TRUE(contains(r.out, "undo-name \"Mute\xc2\xa0Notes\nS01/T01\xc2\xa0" "A01 \"")) << r.out;
  size_t count = r.out.find("panel-count ");
  ASSERT_NE(count, std::string::npos) << r.out;
  int on_second_row = -1;
  sscanf(r.out.c_str() + count, "panel-count %d", &on_second_row);
  EXPECT_GT(on_second_row, 0) << "the name's second line: " << r.out;
  EXPECT_TRUE(contains(r.out.substr(count), "shown MessagePopup\n")) << "shown while counted: " << r.out;
  size_t back = r.out.rfind("page text end\n");
  ASSERT_NE(back, std::string::npos) << r.out;
  EXPECT_FALSE(contains(r.out.substr(back), "shown MessagePopup\n")) << "closed by itself: " << r.out;
}

// B3 Duplicate on a one-bar selection: the page shows the moved selection with its note, and the
// labels offer Cancel and Paste for the armed copy.
TEST(StepStart, DuplicateShowsTheMovedSelectionAndArmsPaste) {
  steps bar = tap(111);
  for (int i = 0; i < 15; i++) bar.push_back("cc 100 1");
  device_run r = run_device(kReady + kPadView + steps{kPadGrid} + bar + steps{"idle"} + tap(14) +
                                steps{"wait-log stepscr: paste step 16 ", "mod-page-text bar 2 step 1: selection, 1 note|PAD  S01    T01  Bar 2 ",
                                      "mod-page-text Cancel  Sel. Row  Paste", "events 1 1", "quit"},
                            options());
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  EXPECT_TRUE(contains(r.out, "event 3840 kind=3 ")) << r.out;
  EXPECT_TRUE(contains(page_text(r, 1), "PAD  S01    T01  Bar 2 ")) << page_text(r, 1);
}
