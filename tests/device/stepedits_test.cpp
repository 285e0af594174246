// Step edits on the simulated device through the step screen's buttons: cut and paste with the
// PASTE question's Merge and Replace, the zoom's Time Correct in a saved project, and Erase Page
// after the stock's ERASE + pad question.
#include "tests/device/device.h"

namespace {

const char kReady[] = "wait-log context: 32 of 32 stock screens found";
const char kProject[] = "printf 'vaz-project 1\\ntrack drum T1\\n' > /data/one.xpj";
const char kPadView[] = "printf 'shiftseq=3\\n' > /media/VAZSD/brakmod.conf";
// ERASE + pad reads the stock's question through the eraser, found in a later pass.
const std::vector<std::string> kOpen = {kReady,      kControllerFound, kEraserFound, "project-load /data/one.xpj",
                                        "note 49 127", "note 7 127",     "note 7 0",   "note 49 0",
                                        "wait-log stepscr: shown band", kStepModelReady};

std::vector<std::string> script(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

device_options options() {
  device_options opt;
  opt.env = {"BRAKMOD_DEBUG=1"};
  opt.pre = {kProject, kPadView};
  return opt;
}

std::vector<std::string> tap(int note) { return {"note " + std::to_string(note) + " 127", "note " + std::to_string(note) + " 0"}; }
// SHIFT held around the steps.
std::vector<std::string> shifted(std::vector<std::string> steps) {
  steps.insert(steps.begin(), "note 49 127");
  steps.push_back("note 49 0");
  return steps;
}
// The encoder: N steps of the cursor (back when N < 0).
std::vector<std::string> turns(int n) { return std::vector<std::string>(n < 0 ? -n : n, n < 0 ? "cc 100 127" : "cc 100 1"); }
// ENCODER PUSH starts a range at the cursor; the cursor row one down takes in A02.
const std::vector<std::string> kRowsOneTwo = script({tap(111), shifted(turns(1))});

}  // namespace

// A01 and A02 at step 1 are cut (SHIFT+B1 on a range of both rows) and pasted at step 5 (B3); a
// copy pasted onto steps holding notes asks first: Merge (B2) keeps A01's own note there, Replace
// (B3) clears it.
TEST(StepEdits, CutPasteMergeReplace) {
  device_run r = run_device(
      script({kOpen,
              {"event-add 1 1 note 37 0 1"},  // A01 has its note at step 1
              kRowsOneTwo,
              shifted(tap(12)),
              // the cut's popup is drawn some frames later: closed once it shows, and the grid back
              // before the next keys, which would reach the stock while the popup covers it
              {"idle", "events 1 1", "until objects ~ shown MessagePopup", "popup off", kStepModelReady},
              shifted(turns(-1)),
              turns(4),
              tap(14),
              {"idle", "undo-name", "events 1 1",
               // Merge onto step 9, where A01 has a note of velocity 0.5
               "event-add 1 1 note 36 1920 0.5"},
              tap(111),  // the cut's selection ends
              kRowsOneTwo,
              tap(12),
              shifted(turns(-1)),
              turns(4),
              tap(14),
              {"mod-page-text These steps have notes."},
              tap(13),
              {"wait-log stepscr: paste step 8 row 1 mode 1", "events 1 1",
               // Replace onto step 13: B1 copies the selection of step 5 again
               "event-add 1 1 note 36 2880 0.5"},
              tap(12),
              turns(4),
              tap(14),
              {"mod-page-text These steps have notes."},
              tap(14),
              {"wait-log stepscr: paste step 12 row 1 mode 2", "events 1 1", "undo", "events 1 1", "quit"}}),
      options());
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  EXPECT_TRUE(contains(r.log(), "stepscr: copy pads 0003 steps 0..0: 2 notes\n")) << r.log();
  EXPECT_TRUE(contains(r.out, "events 1 1 count=0 swing=0\nevents end\n")) << "cut: " << r.out;
  EXPECT_TRUE(contains(r.out, "shown MessagePopup\n")) << "the cut's popup: " << r.out;
  EXPECT_TRUE(contains(r.out, "undo-name \"Paste\xc2\xa0Steps\nS01/T01 \"")) << r.out;
  EXPECT_EQ(count_of(r.out, "event 960 kind=3 flag=0 velocity=0.8 note=36"), 4u) << r.out;
  EXPECT_EQ(count_of(r.out, "event 960 kind=3 flag=0 velocity=1 note=37"), 4u) << r.out;
  // Merge: A01's own note stays and its copy is skipped; A02 is added
  EXPECT_TRUE(contains(r.log(), "stepscr: paste step 8 row 1 mode 1: 0 cleared, 1 added, 1 skipped\n")) << r.log();
  EXPECT_TRUE(contains(r.out, "event 1920 kind=3 flag=0 velocity=0.5 note=36")) << r.out;
  EXPECT_FALSE(contains(r.out, "event 1920 kind=3 flag=0 velocity=0.8 note=36")) << r.out;
  // Replace: A01's note is cleared first, both copies land; one Undo takes the whole paste back
  EXPECT_TRUE(contains(r.log(), "stepscr: paste step 12 row 1 mode 2: 1 cleared, 2 added, 0 skipped\n")) << r.log();
  size_t undone = r.out.rfind("undo ");
  ASSERT_NE(undone, std::string::npos);
  EXPECT_TRUE(contains(r.out.substr(0, undone), "event 2880 kind=3 flag=0 velocity=0.8 note=36")) << r.out;
  EXPECT_FALSE(contains(r.out.substr(0, undone), "event 2880 kind=3 flag=0 velocity=0.5 note=36")) << r.out;
  EXPECT_TRUE(contains(r.out.substr(undone), "event 2880 kind=3 flag=0 velocity=0.5 note=36")) << r.out;
  EXPECT_FALSE(contains(r.out.substr(undone), "event 2880 kind=3 flag=0 velocity=0.8")) << r.out;
}

// The zoom's grid (SHIFT+B2, 1/32 from the setting) borrows the stock Time Correct; a project
// saved meanwhile holds the user's 1/16, and the zoom's 1/32 is back after the save.
TEST(StepEdits, ZoomKeepsTheUsersTimeCorrectThroughASave) {
  device_options opt = options();
  opt.pre = {kProject, "printf 'shiftseq=3\\npvgrid=2\\n' > /media/VAZSD/brakmod.conf"};
  device_run r = run_device(script({kOpen, shifted(tap(13)),
                                    {"wait-log stepscr: zoom on: 32 per bar", "step-edit",
                                     "project-save /data/z.xpj", "cat /data/z.xpj", "step-edit"},
                                    shifted(tap(13)),
                                    {"wait-log stepscr: zoom off:", "step-edit", "quit"}}),
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  EXPECT_TRUE(contains(r.out, "time-correct 5\n")) << r.out;
  EXPECT_EQ(count_of(r.out, "step-ticks=120 "), 2u) << r.out;
  EXPECT_EQ(count_of(r.out, "step-ticks=240 "), 1u) << "back after the zoom: " << r.out;
  std::string log = r.log();
  EXPECT_TRUE(contains(log, "stepscr: zoom on: 32 per bar (Time Correct 16 per bar aside)\n")) << log;
  EXPECT_TRUE(contains(log, "stepscr: save: Time Correct 16 per bar in the project\n")) << log;
  EXPECT_TRUE(contains(log, "stepscr: zoom off: Time Correct 16 per bar back\n")) << log;
}

// ERASE + A01 builds the stock's question; B2 on its "Page" erases A01's notes of the page only,
// one Undo step, and the stock gets B1, which closes the question.
TEST(StepEdits, ErasePadThenPageErasesThePage) {
  device_run r = run_device(script({kOpen,
                                    {"event-add 1 1 note 36 4800 1", "event-add 1 1 note 37 0 1"},
                                    {"note 9 127", "pad 0 127", "pad 0 0", "note 9 0", "mod-page-text Page"},
                                    tap(13),
                                    {"idle", "events 1 1", "undo", "events 1 1", "quit"}}),
                            options());
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  EXPECT_TRUE(contains(r.log(), "stepscr: erase page 0 pad 1: 1 events\n")) << r.log();
  size_t erased = r.out.find("events 1 1 count="), undone = r.out.rfind("events 1 1 count=");
  ASSERT_NE(erased, undone) << r.out;
  std::string after = r.out.substr(erased, undone - erased);
  EXPECT_TRUE(contains(after, "events 1 1 count=2 ")) << r.out;
  EXPECT_TRUE(contains(after, "event 4800 kind=3 flag=0 velocity=1 note=36")) << "page 2 keeps it: " << r.out;
  EXPECT_TRUE(contains(after, "event 0 kind=3 flag=0 velocity=1 note=37")) << r.out;
  EXPECT_TRUE(contains(r.out.substr(undone), "events 1 1 count=3 ")) << "one Undo step: " << r.out;
}
