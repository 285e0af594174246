// The step screen's buttons on the simulated device, as the user sees them: B1's copy turns the
// labels to Cancel and Paste and B1 again drops it, SHIFT+B3 opens the humanize panel and B3
// closes it, the encoder moves the cursor, SEQ held with the encoder picks a sequence in the
// header while a SEQ tap still reaches the stock, and ERASE + pad then B2 on the "Page" label
// answers the stock's question with its B1.
#include "tests/device/device.h"

namespace {

const char kProject[] = "printf 'vaz-project 1\\ntrack drum T1\\n' > /data/p.xpj";

using steps = std::vector<std::string>;
steps operator+(steps a, const steps& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The project loaded and the step grid open over Step Edit in Pad View (SHIFT+SEQ).
steps on_grid(const steps& then) {
  return steps{"wait-log context: 32 of 32 stock screens found", "wait-log context: StepEditController",
               "project-load /data/p.xpj", "note 49 127", "note 7 127", "note 7 0", "note 49 0",
               "wait-log stepscr: bank 0 window 0"} +
         then + steps{"quit"};
}
steps tap(int note) { return {"note " + std::to_string(note) + " 127", "note " + std::to_string(note) + " 0"}; }
steps shifted(int note) { return steps{"note 49 127"} + tap(note) + steps{"note 49 0"}; }

device_options options() {
  device_options opt;
  opt.env = {"BRAKMOD_DEBUG=1"};
  opt.pre = {kProject, "printf 'shiftseq=3\\n' > /media/VAZSD/brakmod.conf"};
  return opt;
}

}  // namespace

TEST(StepButtons, CopyWaitsAsCancelAndPasteUntilB1DropsIt) {
  device_run r = run_device(on_grid(steps{"mod-page-text Copy|Sel. Row|Duplicate", "trace"} + tap(12) +
                                    steps{"mod-page-text Cancel|Paste"} + tap(12) +
                                    steps{"mod-page-text Copy|Duplicate", "trace"}),
                            options());
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  std::vector<std::string> t = traces(r.out);
  ASSERT_EQ(t.size(), 2u) << r.out;
  EXPECT_FALSE(contains(t[1], "note 12")) << "the step screen's: " << t[1];
}

TEST(StepButtons, HumanizePanelOpensAndB3ClosesIt) {
  device_run r = run_device(on_grid(shifted(14) + steps{"mod-page-text HUMANIZE|Cancel|Shuffle|Done"} + tap(14) +
                                    steps{"mod-page-text Copy|Sel. Row|Duplicate"}),
                            options());
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
}

// The encoder moves the cursor one step for 1 and back for 127; SEQ held with two turns shows
// S03 in the header and picks sequence 3 at its release, and the stock gets neither; a SEQ tap's
// press and release go to the stock.
TEST(StepButtons, EncoderMovesTheCursorAndSeqPicksASequence) {
  device_run r = run_device(
      on_grid(steps{"cc 100 1", "cc 100 1", "cc 100 127", "mod-page-text A01, bar 1 step 2", "trace", "note 7 127",
                    "cc 100 1", "cc 100 1", "mod-page-text S03", "note 7 0", "until sequence ~ current=3 ",
                    "mod-page-text S03", "trace"} +
              tap(7) + steps{"idle", "trace"}),
      options());
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  std::vector<std::string> t = traces(r.out);
  ASSERT_EQ(t.size(), 3u) << r.out;
  EXPECT_FALSE(contains(t[1], "note 7")) << t[1];
  EXPECT_FALSE(contains(t[1], "cc 100")) << t[1];
  // the stock's SEQ leaves Step Edit between the two, so its switch may trace in between
  size_t press = t[2].find("note 7 127\n");
  EXPECT_NE(press, std::string::npos) << "the tap replayed: " << t[2];
  EXPECT_NE(t[2].find("note 7 0\n", press), std::string::npos) << "the tap replayed: " << t[2];
}

// ERASE + pad: the stock asks its question, the step screen labels its B2 "Page", and B2 sends
// the stock B1 (its Cancel) in its place, which closes the question. (What Erase Page erases is
// tested with its job.)
TEST(StepButtons, ErasePadThenB2OnPageAnswersWithB1) {
  device_run r = run_device(on_grid(steps{"note 9 127", "pad 2 100", "pad 2 0", "note 9 0",
                                          "mod-page-text Erase events of Pad A03", "mod-page-text Page", "trace"} +
                                    tap(13) + steps{"idle", "trace", "objects"}),
                            options());
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  std::vector<std::string> t = traces(r.out);
  ASSERT_EQ(t.size(), 2u) << r.out;
  EXPECT_TRUE(contains(t[1], "note 12 127\n")) << t[1];
  EXPECT_FALSE(contains(t[1], "note 13")) << t[1];
  EXPECT_FALSE(contains(r.out, "shown QuestionScreen")) << r.out;
}

// SHIFT+encoder back from row A01 with "Pad View Scroll" All Banks runs through the banks: 33
// turns end on F16, the last bank the turns asked for, however the switches were merged.
TEST(StepButtons, ShiftEncoderScrollsThroughBanksToTheLast) {
  device_run r = run_device(on_grid(steps{"mod-page-text A01, bar 1 step 1", "note 49 127"} +
                                    steps(33, "cc 100 127") +
                                    steps{"note 49 0", "idle", "mod-page-text F16, bar 1 step 1"}),
                            options());
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
}
