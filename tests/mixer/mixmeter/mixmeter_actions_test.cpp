#include <gtest/gtest.h>

#include "tests/mixer/mixmeter/mixmeter_world.h"

namespace {

using namespace mixmeter_world;

struct MixmeterActions : ::testing::Test {
  world w;
  track* t1;
  track* t2;
  void SetUp() override {
    w.master = &w.add_program(false);
    w.submixes = {&w.add_program(false), &w.add_program(false), &w.add_program(false)};
    t1 = &w.add_track("Kick");
    t2 = &w.add_track("Hats");
  }
  std::string run() {
    w.calls.clear();
    w.run_posted();
    return w.call_list();
  }
};

// Requests coalesce per queue: the newest knob value wins, encoder steps add up (and restart on
// another strip), and a second one-off request while one waits is dropped.
TEST_F(MixmeterActions, QueuesCoalesce) {
  w.param_mode = 2;  // jump: every value writes
  mixmeter_action(0, 1, 9, 10);
  mixmeter_action(0, 1, 9, 127);
  EXPECT_EQ(w.posted.size(), 1u);
  EXPECT_EQ(run(), "set 257 10 1.000");
  t1->prog->chan().put(kProgramChannel + kLevel, 0.5f);
  mixmeter_action(0, 1, 8, 3);
  mixmeter_action(0, 1, 8, 2);
  mixmeter_action(0, 1, 8, -1);
  EXPECT_EQ(run(), "set 257 7 0.540");
  mixmeter_action(0, 1, 8, 5);
  mixmeter_action(0, 2, 8, 1);
  EXPECT_EQ(run(), "set 257 7 0.710") << "the first strip's sum is dropped";
  mixmeter_action(0, 1, 1, 0);
  mixmeter_action(0, 1, 1, 0);
  EXPECT_EQ(w.posted.size(), 1u) << "a second B3 before the first ran";
  EXPECT_EQ(run(), "group Mute\xC2\xA0T01 , trkmute 1, link 1, end");
  mixmeter_action(0, 1, 12, 0);
  EXPECT_EQ(run(), "") << "an unknown code does nothing";
  mixmeter_action(4, 0, 1, 0);
  mixmeter_action(4, 0, 9, 64);
  EXPECT_TRUE(w.posted.empty()) << "the input has no mute or pan";
}

// The FADER and K1 keep takeovers of their own, each in its stock mode: K1 jumps, the FADER in
// pickup far from the level waits.
TEST_F(MixmeterActions, FaderAndK1TakeOverApart) {
  t1->prog->chan().put(kProgramChannel + kLevel, 0.5f);
  w.param_mode = 2, w.fader_mode = 0;
  mixmeter_action(0, 1, 3, 70);
  EXPECT_EQ(run(), "set 257 7 0.551");
  mixmeter_action(0, 1, 7, 0);
  run();
  mixmeter_action(0, 1, 7, 5);
  EXPECT_EQ(run(), "") << "the FADER far below waits";
}

// Mutes and solos are named undo steps; the un- form when the flag is set.
TEST_F(MixmeterActions, MuteAndSoloSteps) {
  w.selected = 4;
  t1->prog->pads[4]->put<uint8_t>(kSolo, 1);
  struct row {
    int kind, number, action;
    const char* calls;
  } rows[] = {
      {3, 4, 1, "group Mute\xC2\xA0" "A05 , set 4 526 1.000, end"},
      {3, 4, 2, "group Unsolo\xC2\xA0" "A05 , set 4 527 0.000, end"},
      {0, 2, 2, "group Solo\xC2\xA0T02 , set 257 257 1.000, end"},
      {1, 3, 1, "group Mute\xC2\xA0Submix\xC2\xA0" "3 , set 257 256 1.000, end"},
      {2, 0, 1, ""},
  };
  for (const row& r : rows) {
    mixmeter_action(r.kind, r.number, r.action, 0);
    EXPECT_EQ(run(), r.calls) << r.kind << "/" << r.number;
  }
  w.has_writer = false;
  mixmeter_action(0, 1, 1, 0);
  EXPECT_EQ(run(), "") << "no writer: refused";
}

// Solo Submix solos what reaches the bus: the whole program when all its used pads go there,
// else the pads that do; a second time, with all soloed, unsolos them in one step.
TEST_F(MixmeterActions, SoloSubmix) {
  program& a = *t1->prog;
  program& b = *t2->prog;
  a.route(1, 1);
  a.in_use[0] = a.in_use[1] = true;
  b.in_use[0] = b.in_use[1] = true;
  b.pad_route(1, 1, 1);
  mixmeter_action(1, 2, 2, 0);
  EXPECT_EQ(run(), "group Solo Submix 2, set 257 257 1.000, set 257 257 1.000, set 1 527 1.000, end");
  EXPECT_EQ(mixmeter_submix_solo(2), 1);
  mixmeter_action(1, 2, 2, 0);
  EXPECT_EQ(run(), "group Unsolo Submix 2, set 257 257 0.000, set 257 257 0.000, set 1 527 0.000, end");
  b.pads[1]->put<uint8_t>(kSolo, 1);
  mixmeter_action(1, 2, 2, 0);
  EXPECT_EQ(run(), "group Solo Submix 2, set 257 257 1.000, set 257 257 1.000, end") << "a mix: the rest solo";
  mixmeter_action(1, 3, 2, 0);
  EXPECT_EQ(run(), "") << "nothing reaches Submix 3";
}

TEST_F(MixmeterActions, SubmixMuteGroup) {
  w.submix_groups = {{1, 2}, {2, 2}, {3, 2}};
  w.submixes[2]->chan().put<uint8_t>(kProgramChannel + kMute, 1);
  mixmeter_action(1, 1, 1, 0);
  EXPECT_EQ(run(), "group Mute\xC2\xA0Submix\xC2\xA0" "1 , set 257 256 1.000, set 257 256 1.000, end")
      << "submix 3 of the group is muted already";
}

// Clear Mutes/Solos per view: pad mutes and solos on the Pad Mixer; track mutes, program and pad
// solos and submix mutes on the Ch. Mixer (not pad mutes).
TEST_F(MixmeterActions, ClearPerView) {
  t1->prog->pads[2]->put<uint8_t>(kMute, 1);
  t1->prog->pads[3]->put<uint8_t>(kSolo, 1);
  t2->muted = true;
  t2->prog->chan().put<uint8_t>(kProgramChannel + kSolo, 1);
  w.submixes[1]->chan().put<uint8_t>(kProgramChannel + kMute, 1);
  mixmeter_action(0, 0, 5, 2);
  EXPECT_EQ(run(), "group Clear\xC2\xA0Mutes/Solos , set 2 526 0.000, set 3 527 0.000, end");
  t1->prog->pads[2]->put<uint8_t>(kMute, 1);
  t1->prog->pads[3]->put<uint8_t>(kSolo, 1);
  mixmeter_action(0, 0, 5, 1);
  EXPECT_EQ(run(), "group Clear\xC2\xA0Mutes/Solos , set 3 527 0.000, trkmute 0, set 257 257 0.000, set 257 256 0.000, end");
  mixmeter_action(0, 0, 5, 1);
  EXPECT_EQ(run(), "") << "nothing left to clear";
}

TEST_F(MixmeterActions, MeterReset) {
  w.selected = 0;
  w.refresh(2);
  mixmeter_action(-1, 0, 4, 0);
  EXPECT_EQ(run(), "reset pad0");
  mixmeter_action(3, 0, 4, 0);
  EXPECT_EQ(run(), "reset pad0");
}

}  // namespace
