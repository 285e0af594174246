// Step edits on the simulated device, their jobs posted as the step screen's buttons post them:
// cut and paste with the PASTE question's Merge and Replace, the zoom's Time Correct in a saved
// project, and Erase Page after the stock's ERASE + pad question.
#include "tests/device/device.h"

namespace {

const char kReady[] = "wait-log context: 32 of 32 stock screens found";
const char kEditor[] = "wait-log context: StepEditController";
const char kProject[] = "printf 'vaz-project 1\\ntrack drum T1\\n' > /data/one.xpj";
const char kPadView[] = "printf 'shiftseq=3\\n' > /media/VAZSD/brakmod.conf";
const std::vector<std::string> kOpen = {kReady,        kEditor,      "project-load /data/one.xpj",
                                        "note 49 127", "note 7 127", "note 7 0",
                                        "note 49 0",   "wait-log stepscr: shown band"};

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

// A press on an empty step of row R adds its pad's note (A01 plays 36, A02 37).
std::string press(int row, int step, const char* velocity = "1") {
  return "mod-step-job 0 pad=" + std::to_string(row) + " step=" + std::to_string(step) + " row=" +
         std::to_string(row) + " velocity=" + velocity;
}

}  // namespace

// A01 and A02 at step 1 are cut and pasted at step 5; a copy pasted onto
// steps holding notes asks first: Merge keeps A01's own note there, Replace clears it.
TEST(StepEdits, CutPasteMergeReplace) {
  device_run r = run_device(
      script({kOpen,
              {press(0, 0), press(1, 0), "mod-step-job 5 rows=3 first=0 last=0 sel_bank=0 mode=2",
               "mod-step-job 3 rows=3 first=0 last=0 sel_bank=0 mode=2", "events 1 1", "objects", "popup off",
               "mod-step-job 6 step=4 row=0", "undo-name", "events 1 1",
               // Merge onto step 9, where A01 has a note of velocity 0.5
               press(0, 8, "0.5"), "mod-step-job 5 rows=3 first=4 last=4 sel_bank=0",
               "mod-step-job 6 step=8 row=0", "mod-page-text These steps have notes.", "note 13 127", "note 13 0",
               "wait-log stepscr: paste step 8 row 1 mode 1", "events 1 1",
               // Replace onto step 13
               press(0, 12, "0.5"), "mod-step-job 5 rows=3 first=4 last=4 sel_bank=0",
               "mod-step-job 6 step=12 row=0", "mod-page-text These steps have notes.", "note 14 127", "note 14 0",
               "wait-log stepscr: paste step 12 row 1 mode 2", "events 1 1", "undo", "events 1 1", "quit"}}),
      options());
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  EXPECT_TRUE(contains(r.out, "events 1 1 count=0 swing=0\nevents end\n")) << "cut: " << r.out;
  EXPECT_TRUE(contains(r.out, "shown MessagePopup\n")) << "the cut's popup: " << r.out;
  EXPECT_TRUE(contains(r.out, "undo-name \"Paste\xc2\xa0Steps\nS01/T01 \"")) << r.out;
  EXPECT_EQ(count_of(r.out, "event 960 kind=3 flag=0 velocity=0.8 note=36"), 4u) << r.out;
  EXPECT_EQ(count_of(r.out, "event 960 kind=3 flag=0 velocity=1 note=37"), 4u) << r.out;
  // Merge: A01's own note stays and its copy is skipped; A02 is added (A01's copy has the 0.8 its
  // press gave it)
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

// The zoom's grid borrows the stock Time Correct; a project saved meanwhile holds the user's
// 1/16, and the zoom's 1/32 is back after the save.
TEST(StepEdits, ZoomKeepsTheUsersTimeCorrectThroughASave) {
  device_run r = run_device(script({kOpen,
                                    {"mod-step-zoom on 7", "wait-log stepscr: zoom on: 32 per bar", "step-edit",
                                     "project-save /data/z.xpj", "cat /data/z.xpj", "step-edit", "mod-step-zoom off",
                                     "wait-log stepscr: zoom off:", "step-edit", "quit"}}),
                            options());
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
// one Undo step.
TEST(StepEdits, ErasePadThenPageErasesThePage) {
  device_run r = run_device(script({kOpen,
                                    {press(0, 0), press(0, 20), press(1, 0), "note 9 127", "pad 0 127", "pad 0 0",
                                     "note 9 0", "idle", "mod-step-job 8 pad=0 page=0",
                                     "events 1 1", "note 12 127", "note 12 0", "undo", "events 1 1", "quit"}}),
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
