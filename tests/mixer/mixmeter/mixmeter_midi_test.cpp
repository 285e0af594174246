#include <gtest/gtest.h>

#include "log_capture.h"
#include "tests/mixer/mixmeter/mixmeter_world.h"

namespace {

using namespace mixmeter_world;

struct MixmeterMidi : ::testing::Test {
  world w;
  track* t1;
  track* t3;
  void SetUp() override {
    w.master = &w.add_program(false);
    w.submixes = {&w.add_program(false), &w.add_program(false)};
    t1 = &w.add_track("Kick");
    w.add_track("Snare");
    t3 = &w.add_track("Hats");
    w.param_mode = w.fader_mode = 2;  // jump
  }
  std::string run() {
    w.calls.clear();
    w.run_posted();
    return w.call_list();
  }
};

// A gesture writes live without undo entries and closes as one named step from its start value.
TEST_F(MixmeterMidi, GestureBecomesOneStep) {
  t3->prog->chan().put(kProgramChannel + kLevel, 0.5f);
  for (int v : {70, 90, 127}) mixmeter_ctl(0, 3, 3, v);
  EXPECT_EQ(run(), "write 257 7 1.000") << "coalesced: the newest value";
  mixmeter_ctl_end();
  EXPECT_EQ(run(), "group Volume\xC2\xA0T03 , change 257 7 1 1.000 0.500, end");
  mixmeter_ctl(0, 1, 3, 127);
  mixmeter_ctl(1, 2, 9, 0);
  run();
  mixmeter_ctl_end();
  EXPECT_EQ(run(), "group MIDI\xC2\xA0Mix , change 257 7 1 1.000 0.700, change 257 10 1 0.000 0.500, end");
  // back where it started: no step
  mixmeter_ctl(0, 1, 3, 64);
  run();
  mixmeter_ctl(0, 1, 3, 127);
  run();
  mixmeter_ctl_end();
  EXPECT_EQ(run(), "");
}

TEST_F(MixmeterMidi, IgnoredAndArmed) {
  const struct {
    int kind, number, what, value;
  } ignored[] = {{2, 0, 9, 10}, {0, 17, 3, 10}, {1, 9, 3, 10}, {0, 1, 3, 128}, {0, 1, 3, -1}, {5, 1, 3, 1}};
  for (const auto& c : ignored) mixmeter_ctl(c.kind, c.number, c.what, c.value);
  EXPECT_TRUE(w.posted.empty());
  mixmeter_ctl(0, 9, 3, 10);
  EXPECT_EQ(run(), "") << "no track 9";
  // REC armed for the whole gesture: undoable edits, and the end says why it made no step
  w.armed = 1;
  size_t at = log_text().size();
  mixmeter_ctl(2, 0, 3, 0);
  EXPECT_EQ(run(), "set 257 7 0.000") << "REC armed: an undoable edit";
  mixmeter_ctl(0, 1, 9, 0);
  EXPECT_EQ(run(), "set 257 10 0.000");
  mixmeter_ctl_end();
  EXPECT_EQ(run(), "");
  std::string log = log_text().substr(at);
  EXPECT_EQ(count_of(log, "mixmeter: MIDI gesture of 2 strip(s): REC armed, no undo step\n"), 1) << log;
  mixmeter_ctl_end();
  run();
  EXPECT_EQ(count_of(log_text().substr(at), "REC armed"), 1) << "said once per gesture";
}

// An Undo inside the gesture closes it first; a strip that moved to another program keeps its
// live writes undoable.
TEST_F(MixmeterMidi, TurnEndAndMovedStrip) {
  mixmeter_ctl(0, 1, 3, 0);
  w.calls.clear();
  w.run_posted();
  mixmeter_ctl(0, 1, 3, 127);  // still pending at the Undo
  mixmeter_turn_end();
  EXPECT_EQ(w.call_list(), "write 257 7 0.000, write 257 7 1.000, group Volume\xC2\xA0T01 , change 257 7 1 1.000 0.700, end");
  w.posted.clear();
  mixmeter_ctl(0, 1, 3, 0);
  run();
  std::swap(w.drum[0], w.drum[1]);  // track 1 is another program now
  mixmeter_ctl(0, 1, 3, 127);
  std::string calls = run();
  EXPECT_EQ(calls, "group Volume\xC2\xA0T01 , change 257 7 1 0.000 1.000, end, write 257 7 1.000");
}

// A gesture of one slot names its step by the strip; submix and master slots write their own
// programs.
TEST_F(MixmeterMidi, OneSlotStepNames) {
  const struct {
    int kind, number, what;
    const char* calls;
  } cases[] = {
      {0, 1, 9, "group Pan\xC2\xA0T01 , change 257 10 1 1.000 0.500, end"},
      {1, 2, 3, "group Volume\nSubmix\xC2\xA0" "2 , change 257 7 1 1.000 0.700, end"},
      {1, 1, 9, "group Pan\xC2\xA0Submix\xC2\xA0" "1 , change 257 10 1 1.000 0.500, end"},
      {2, 0, 3, "group Volume\xC2\xA0Master , change 257 7 1 1.000 0.700, end"},
  };
  for (const auto& c : cases) {
    mixmeter_ctl(c.kind, c.number, c.what, 127);
    EXPECT_EQ(run(), std::string("write 257 ") + (c.what == 9 ? "10" : "7") + " 1.000") << c.calls;
    mixmeter_ctl_end();
    EXPECT_EQ(run(), c.calls);
  }
}

}  // namespace
