// The stock Step Edit screen and its controller on the simulated device: SHIFT+SEQ opens it, its
// pads add and delete notes through the controller as undo steps, the Time Correct sets the step
// length, and the lists, time signatures, loops and pad slices the step screen reads.
#include "tests/device/device.h"

namespace {

const char kScreens[] = "wait-log context: 32 of 32 stock screens found";
const std::vector<std::string> kOpen = {kScreens, "note 49 127", "note 7 127", "note 7 0", "note 49 0", "idle"};

std::vector<std::string> with(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The controller's edits from pads without REC armed.
device_options step_input() {
  device_options opt;
  opt.env = {"SIM_STEP_INPUT=1"};
  return opt;
}

}  // namespace

// The stand-in's note of sequence 1 on pad A01 lies at the position: its pad deletes it; pad A05
// one step pair later adds its note there, the note length long and as hard as it was hit; each
// is an undo step. A screen over Step Edit keeps it shown, and its pads then edit nothing.
TEST(StepEdit, ShiftSeqOpensStepEditWhosePadsEditTheList) {
  device_run r = run_device(with(kOpen, {"call context_step_edit_active", "step-edit", "pad 0 100", "pad 0 0",
                                         "idle", "step-edit 480", "pad 4 100", "pad 4 0", "idle", "events 1 1",
                                         "step-edit", "undo", "events 1 1", "undo", "events 1 1",
                                         "screen SampleSelectScreen on", "call context_step_edit_active",
                                         "pad 6 100", "pad 6 0", "idle", "events 1 1", "quit"}),
                            step_input());
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "context_step_edit_active -> 1\nstep-edit shown=1 position=0 step=0 step-ticks=240 "
                              "note-ticks=240 seq-ticks=15360 list=101 events=1 selection=-1 pad=0 sequence=1/32\n"))
      << r.out;
  EXPECT_TRUE(contains(r.out, "event 480 kind=3 flag=0 velocity=0.787402 note=40 play=100 length=240 varkind=0 "
                              "mask=0x0 tune=0 slice=0 value=0 param=0\n"))
      << r.out;
  EXPECT_TRUE(contains(r.out, "step-edit shown=1 position=480 step=2 step-ticks=240 note-ticks=240 seq-ticks=15360 "
                              "list=101 events=1 selection=0 pad=4 sequence=1/32\n"))
      << r.out;
  EXPECT_EQ(event_lines(r.out),
            "events 1 1: note 40@480 swing 0\nevents 1 1: swing 0\nevents 1 1: note 36@0 swing 0\n"
            "events 1 1: note 36@0 swing 0\n")
      << r.out;
  EXPECT_TRUE(contains(r.out, "undo 1 1\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "undo 0 2\n")) << r.out;
  EXPECT_EQ(count_of(r.out, "context_step_edit_active -> 1\n"), 2u) << r.out;
}

// PAD BANK + a pad shows another bank through the stock bank setter: the next pad is of that
// bank, and the project's current pad follows the pads played.
TEST(StepEdit, ThePadBankSetterShowsAnotherBank) {
  device_run r = run_device(with(kOpen, {"note 35 127", "pad 2 100", "pad 2 0", "note 35 0", "idle", "step-edit 960",
                                         "pad 1 100", "pad 1 0", "idle", "events 1 1", "step-edit", "quit"}),
                            step_input());
  ASSERT_EQ(r.status, 0) << r.out;
  // pad 1 of bank C is pad 33, note 69
  EXPECT_EQ(event_lines(r.out), "events 1 1: note 36@0 note 69@960 swing 0\n") << r.out;
  EXPECT_TRUE(contains(r.out, "selection=0 pad=33 sequence=1/32\n")) << r.out;
}

// Time Correct values take their grid's step length (and the quantiser its divisions per bar);
// the position's step follows; the position stays within the sequence; 15 is no value.
TEST(StepEdit, TimeCorrectSetsTheStepLength) {
  device_run r = run_device({kScreens, "time-correct 3 on", "step-edit 1000", "time-correct 0", "step-edit",
                             "time-correct 12 off", "step-edit 99999", "time-correct 15", "quit"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "time-correct value=3 ticks=480 divisions=8 on=1\nstep-edit shown=0 position=1000 step=2 "
                              "step-ticks=480 "))
      << r.out;
  EXPECT_TRUE(contains(r.out, "time-correct value=0 ticks=3840 divisions=1 on=1\nstep-edit shown=0 position=1000 step=0 "))
      << r.out;
  EXPECT_TRUE(contains(r.out, "time-correct value=12 ticks=2560 divisions=1.5 on=0\nstep-edit shown=0 position=15359 step=5 "))
      << r.out;
  EXPECT_TRUE(contains(r.out, "error: bad command: time-correct 15\n")) << r.out;
}

// A list keeps its records in tick order, equal ticks in the order they came, each with all its
// fields; a parameter event's kind word carries its flag byte.
TEST(StepEdit, ListsStackEqualTicksAndShowEveryField) {
  device_run r = run_device({kScreens, "event-add 2 1 note 38 960 0.5 120", "event-add 2 1 note 40 960",
                             "event-add 2 1 typed 257 1100 44 480 0.25", "event-add 2 1 typed 2 7 257 960 0.75",
                             "events 2 1", "quit"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(
      r.out,
      "events 2 1 count=6 swing=0\n"
      "event 0 kind=3 flag=0 velocity=0.8 note=36 play=100 length=240 varkind=0 mask=0x0 tune=0 slice=0 value=0 param=0\n"
      "event 480 kind=1 flag=1 target=44 note=0 play=0 length=0 varkind=0 mask=0x0 tune=0 slice=0 value=0.25 param=1100\n"
      "event 960 kind=3 flag=0 velocity=0.8 note=36 play=100 length=240 varkind=0 mask=0x0 tune=0 slice=0 value=0 param=0\n"
      "event 960 kind=3 flag=0 velocity=0.5 note=38 play=100 length=120 varkind=0 mask=0x0 tune=0 slice=0 value=0 param=0\n"
      "event 960 kind=3 flag=0 velocity=0.8 note=40 play=100 length=240 varkind=0 mask=0x0 tune=0 slice=0 value=0 param=0\n"
      "event 960 kind=2 flag=0 target=257 note=0 play=0 length=0 varkind=0 mask=0x0 tune=0 slice=0 value=0.75 param=7\n"
      "events end\n"))
      << r.out;
}

// Every sequence shares the stock's one time-signature list; each keeps a loop of its own.
TEST(StepEdit, SequencesShareTheTimeSignatureAndKeepTheirLoops) {
  device_run r = run_device({kScreens, "loop 3", "loop 3 2 3", "loop 4", "time-sig 1", "time-sig 2 3 960", "time-sig 7",
                             "loop 3", "quit"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "loop 3 bars=1-4 ticks=0..15360 set=1-4\nloop 3 bars=2-3 ticks=3840..11520 set=2-3\n"
                              "loop 4 bars=1-4 ticks=0..15360 set=1-4\n"))
      << r.out;
  EXPECT_TRUE(contains(r.out, "time-sig 1 4/960@0 shared=32\ntime-sig 2 3/960@0 shared=32\ntime-sig 7 3/960@0 shared=32\n"))
      << r.out;
  // bars of three beats now
  EXPECT_TRUE(contains(r.out, "loop 3 bars=2-4 ticks=3840..11520 set=2-3\n")) << r.out;
}

// A pad's play range, and the slices of its sample (a pad without one has none to set).
TEST(StepEdit, PadSlicesAndPlayRange) {
  device_run r = run_device({kScreens, "pad-sample 1 3", "pad-slices 1 3 100 900 100:300 300:600 600:900",
                             "pad-slices 1 3", "pad-slices 1 4 0 10 0:5", "pad-slices 1 4 0 10", "silence 1 1",
                             "silence 1", "silence 1 0", "quit"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(count_of(r.out, "pad-slices 1 3 play=100..900 slices=100:300,300:600,600:900\n"), 2u) << r.out;
  EXPECT_TRUE(contains(r.out, "error: pad-slices: pad 4 holds no sample\npad-slices 1 4 play=0..10 slices=-\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "silence 1 1\nsilence 1 1\nsilence 1 0\n")) << r.out;
}

// Knob FX paints the bottom band over Step Edit and Note Repeat the top band; under them Step
// Edit stays shown.
TEST(StepEdit, KnobFxAndNoteRepeatPaintTheirBands) {
  device_run r = run_device(with(kOpen, {"flips 3", "panel-count 2 204 316 34 101418", "panel-count 2 6 316 40 101418",
                                         "screen KnobFxScreen on", "flips 3", "panel-count 2 204 316 34 101418",
                                         "panel-count 2 6 316 40 101418", "screen KnobFxScreen off",
                                         "screen NoteRepeatScreen on", "flips 3",
                                         "panel-count 2 6 316 40 101418", "call context_step_edit_active", "quit"}));
  ASSERT_EQ(r.status, 0) << r.out;
  std::vector<int> counts;
  for (size_t at = 0; (at = r.out.find("panel-count ", at)) != std::string::npos; at++)
    counts.push_back(atoi(r.out.c_str() + at + 12));
  ASSERT_EQ(counts.size(), 5u) << r.out;
  EXPECT_EQ(counts[0], 0) << r.out;
  EXPECT_GT(counts[2], 8000) << r.out;
  EXPECT_EQ(counts[3], 0) << r.out;
  EXPECT_GT(counts[4], 10000) << r.out;
  EXPECT_TRUE(contains(r.out, "context_step_edit_active -> 1\n")) << r.out;
}
