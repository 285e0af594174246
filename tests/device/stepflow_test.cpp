// The step screen's buttons, pads and FADER reaching the project on the simulated device: MUTE on
// a row selection mutes its notes, SEQ + pad changes the shown sequence, the zoom's FADER sets
// the stock Time Correct, and Track View's B1 then B3 copies a track's range onto another.
#include "tests/device/device.h"

namespace {

using steps = std::vector<std::string>;
steps operator+(steps a, const steps& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const char kProject[] = "printf 'vaz-project 1\\ntrack drum T1\\ntrack drum T2\\n' > /data/two.xpj";

// The project loaded (each track has A01's note at tick 0) and the step grid open over Step Edit,
// its model read: the encoder finds no steps or tracks to move over before that.
steps on_grid(const steps& then) {
  // the grid's edits need the pad bank, found a pass after the screens at times
  return steps{kScreensFound, kControllerFound, "wait-log context: PadBankControls @", "project-load /data/two.xpj",
               "note 49 127", "note 7 127", "note 7 0", "note 49 0", "wait-log stepscr: shown band",
               kStepModelReady} +
         then + steps{"quit"};
}
steps tap(int note) { return {"note " + std::to_string(note) + " 127", "note " + std::to_string(note) + " 0"}; }
steps shifted(const steps& s) { return steps{"note 49 127"} + s + steps{"note 49 0"}; }

// Pad View from SHIFT+SEQ, or Track View.
device_options options(bool pad_view) {
  device_options opt;
  opt.env = {"BRAKMOD_DEBUG=1"};
  opt.pre = {kProject};
  if (pad_view) opt.pre.push_back("printf 'shiftseq=3\\n' > /media/VAZSD/brakmod.conf");
  return opt;
}

// The lines of the last "events S T" answer.
std::string last_events(const std::string& out, const std::string& list) {
  size_t a = out.rfind("events " + list + " count=");
  size_t b = a == std::string::npos ? a : out.find("events end\n", a);
  return b == std::string::npos ? "" : out.substr(a, b - a);
}

}  // namespace

// B2 selects A01 over the sequence; MUTE mutes both its notes in one Undo step.
TEST(StepFlow, MuteOnARowSelectionMutesItsNotes) {
  device_run r = run_device(on_grid(steps{"event-add 1 1 note 36 960 1"} + tap(13) + tap(43) +
                                    steps{"idle", "events 1 1", "undo-name", "undo", "events 1 1"}),
                            options(true));
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  size_t first = r.out.find("events 1 1 count=");
  ASSERT_NE(first, std::string::npos) << r.out;
  std::string muted = r.out.substr(first, r.out.find("events end\n", first) - first);
  EXPECT_TRUE(contains(muted, "event 0 kind=3 flag=0 velocity=0.8 note=36 play=0 ")) << r.out;
  EXPECT_TRUE(contains(muted, "event 960 kind=3 flag=0 velocity=1 note=36 play=0 ")) << r.out;
  EXPECT_TRUE(contains(r.out, "undo-name \"Mute\xc2\xa0Notes\nS01/T01\xc2\xa0" "A01 \"")) << r.out;
  EXPECT_EQ(count_of(last_events(r.out, "1 1"), "play=100 "), 2u) << "one Undo step: " << r.out;
}

// SEQ + pad 3 shows S03; on bank B (PAD BANK + pad 2) SEQ + pad 3 is B03, sequence 19.
TEST(StepFlow, SeqPadChangesTheShownSequence) {
  steps seq_pad3 = {"note 7 127", "pad 2 100", "pad 2 0", "note 7 0", "idle"};
  device_run r = run_device(on_grid(seq_pad3 + steps{"mod-page-text PAD  S03 ", "sequence", "note 35 127", "pad 1 100",
                                                     "pad 1 0", "note 35 0", "idle"} +
                                    seq_pad3 + steps{"mod-page-text PAD  S19 ", "sequence"}),
                            options(true));
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  EXPECT_TRUE(contains(r.out, "sequence current=3 ")) << r.out;
  EXPECT_TRUE(contains(r.out, "sequence current=19 ")) << r.out;
}

// In the zoom the FADER at the top takes the finest grid: the stock Time Correct follows, and
// turning the zoom off gives the user's 1/16 back.
TEST(StepFlow, ZoomFaderSetsTheStockTimeCorrect) {
  device_run r = run_device(on_grid(shifted(tap(13)) + steps{"wait-log stepscr: zoom on: 16 per bar", "cc 20 0",
                                                             "cc 20 127", "mod-page-text Grid 1/64T", "step-edit"} +
                                    shifted(tap(13)) + steps{"wait-log stepscr: zoom off:", "step-edit"}),
                            options(true));
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  size_t zoomed = r.out.find("step-edit shown="), back = r.out.rfind("step-edit shown=");
  ASSERT_NE(zoomed, back) << r.out;
  EXPECT_TRUE(contains(r.out.substr(zoomed, back - zoomed), "step-ticks=40 ")) << r.out;
  EXPECT_TRUE(contains(r.out.substr(back), "step-ticks=240 ")) << r.out;
}

// Track View: B1 copies T1's first step, the encoder moves four steps on and down to T2, B3 pastes
// it there as one Undo step "Paste".
TEST(StepFlow, TrackViewCopyThenPasteOntoAnotherTrack) {
  device_run r = run_device(on_grid(tap(12) + steps{"idle", "cc 100 1", "cc 100 1", "cc 100 1", "cc 100 1"} +
                                    shifted({"cc 100 1"}) + tap(14) +
                                    steps{"idle", "undo-name", "events 1 1", "events 1 2", "undo", "events 1 2"}),
                            options(false));
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  EXPECT_TRUE(contains(r.out, "undo-name \"Paste\xc2\xa0S01/T02 \"")) << r.out;
  size_t pasted = r.out.find("events 1 2 count=");
  ASSERT_NE(pasted, std::string::npos) << r.out;
  std::string t2 = r.out.substr(pasted, r.out.find("events end\n", pasted) - pasted);
  EXPECT_TRUE(contains(t2, "events 1 2 count=2 ")) << r.out;
  EXPECT_TRUE(contains(t2, "event 3840 kind=3 flag=0 velocity=0.8 note=36 ")) << r.out;
  EXPECT_TRUE(contains(r.out, "events 1 1 count=1 ")) << "the source keeps its note: " << r.out;
  EXPECT_FALSE(contains(last_events(r.out, "1 2"), "event 3840")) << "one Undo step: " << r.out;
}
