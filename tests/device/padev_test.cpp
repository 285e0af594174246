// A pad's events follow COPY PAD on the simulated device: with Events on, the source pad's notes
// and its per-pad automation land on the destination pads in every sequence that has them, on
// both builds (the stock erase filter's record has another shape on 1.3.0).
#include "tests/device/device.h"

namespace {

const char kProject[] =
    "printf 'vaz-project 1\\ntrack drum T1\\nsample 0 Kick.wav\\ntrack drum T2\\nsample 2 Snare.wav\\n"
    "current 0\\n' > /data/kit2.xpj";
const char kEventsYes[] = "printf 'copyevstart=1\\n' > /media/VAZSD/brakmod.conf";

}  // namespace

// A01 of track 1 (note 36) has notes in sequences 1-4 and a point of parameter 3079 in sequences 1 and 2; copied
// onto A05 of track 2 (note 40), both sequences' lists of track 2 hold them under note 40, and one
// Undo takes every one of them back.
TEST(PadEvents, CopyPadCarriesNotesAndAutomationInEverySequence) {
  std::vector<std::string> script = {"wait-log context: 32 of 32 stock screens found",
                                     "wait-log copyx_none: call hook installed",
                                     kSetterFound,
                                     "project-load /data/kit2.xpj",
                                     // the load fills the other sequences' clips late on a busy machine
                                     "clips 3",
                                     "clips 4",
                                     "event-add 1 1 note 36 0",
                                     "event-add 1 1 auto 3079 36 0 0.5",
                                     "event-add 2 1 note 36 480",
                                     "event-add 2 1 auto 3079 36 480 0.25",
                                     "event-add 2 2 note 50 960",
                                     "note 6 127",
                                     "note 6 0",
                                     "idle",
                                     "note 49 127",
                                     "note 9 127",
                                     "note 9 0",
                                     "note 49 0",
                                     "idle",
                                     "cc 100 1",
                                     "idle",
                                     "pad 4 100",
                                     "pad 4 0",
                                     "idle",
                                     "note 14 127",
                                     "note 14 0",
                                     "wait-log copyx: copied pad",
                                     "idle",
                                     "events 1 2",
                                     "events 2 2",
                                     "undo",
                                     "events 1 2",
                                     "events 2 2",
                                     "quit"};
  device_options opt;
  opt.pre = {kProject, kEventsYes};
  device_run r = run_device(script, opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  EXPECT_TRUE(contains(r.out, "event 0 kind=3 flag=0 velocity=0.8 note=40 ")) << r.out;
  EXPECT_TRUE(contains(r.out, "event 480 kind=3 flag=0 velocity=0.8 note=40 ")) << r.out;
  EXPECT_EQ(count_of(r.out, "param=3079"), 2u) << "track 2's lists in sequences 1 and 2: " << r.out;
  EXPECT_TRUE(contains(r.out, "target=40 ")) << r.out;
  std::string log = r.log();
  EXPECT_TRUE(contains(log, "stepscr: copy pad 0 events: ")) << log;
  EXPECT_TRUE(contains(log, " in 4 seqs; 1 dest pads: ")) << "the stock's default notes sit in sequences 1-4: " << log;
  EXPECT_TRUE(contains(log, " 0 old erased, 0 no list, 0 failed\n")) << log;
  size_t undo = r.out.rfind("undo ");
  ASSERT_NE(undo, std::string::npos);
  EXPECT_FALSE(contains(r.out.substr(undo), "note=40 ")) << r.out;
  EXPECT_FALSE(contains(r.out.substr(undo), "param=3079")) << "the copied points go with the Undo too: " << r.out;
}
