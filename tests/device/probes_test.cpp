// The developer probes of the command file, in debug mode: a bar-range erase undone in one step,
// the capture of automation applies, and an automation state set on the program.
#include "tests/device/device.h"

namespace {

const char kScreens[] = "wait-log context: 32 of 32 stock screens found";

device_options debug() {
  device_options opt;
  opt.env = {"BRAKMOD_DEBUG=1"};
  opt.pre = {"printf 'vaz-project 1\\ntrack drum T1\\n' > /data/p.xpj"};
  return opt;
}

device_options synth_only() {
  device_options opt;
  opt.env = {"BRAKMOD_SYNTH=1"};
  return opt;
}

// The probes find the project and its drum tracks once a project was loaded; track 1 holds a
// note at tick 0 as it starts. A submix's insert goes through the parameter writer.
const std::vector<std::string> kLoaded = {kScreens, "wait-log context: StepEditController", kSetterFound,
                                          "project-load /data/p.xpj"};

std::vector<std::string> loaded(const std::vector<std::string>& then) {
  std::vector<std::string> all = kLoaded;
  all.insert(all.end(), then.begin(), then.end());
  return all;
}

}  // namespace

TEST(Probes, TveraseErasesBarsInOneUndoStep) {
  device_run r = run_device(loaded({"event-add 1 1 note 36 100", "event-add 1 1 note 38 3900",
                                    "event-add 1 1 typed 2 7 257 200 0.5", "put /tmp/brakmod.cmd tvcount",
                                    "wait-log tvprobe: before track 1", "put /tmp/brakmod.cmd tverase 1 1 1",
                                    "wait-log tvprobe: after track 1", "events 1 1", "undo", "events 1 1", "quit"}),
                            debug());
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "wait-log timeout")) << r.out << r.log();
  const std::string log = r.log();
  EXPECT_TRUE(contains(log, "tvprobe: init\n")) << log;
  EXPECT_TRUE(contains(log, "tvprobe: before track 1: 4 events, 3 notes; t2=1 t3=3\n")) << log;
  EXPECT_TRUE(contains(log, "tvprobe: erase mask 0x1 bars 1-1 (ticks 0-3840)\n")) << log;
  EXPECT_TRUE(contains(log, "tvprobe: erase track 1: 2 notes matched\n")) << log;
  EXPECT_TRUE(contains(log, "tvprobe: after track 1: 2 events, 1 notes; t2=1 t3=1\n")) << log;
  const size_t erased = r.out.find("events 1 1 count=2");
  ASSERT_NE(erased, std::string::npos) << r.out;
  EXPECT_NE(r.out.find("event 3900 kind=3", erased), std::string::npos) << "bar 2 stays\n" << r.out;
  EXPECT_NE(r.out.find("events 1 1 count=4", erased), std::string::npos) << "one Undo puts both back\n" << r.out;
}

TEST(Probes, AutoprobeCountsAppliesAndAutostateSetsTheState) {
  device_run r = run_device(loaded({"event-add 1 1 typed 2 7 257 0 0.25", "event-add 1 1 typed 2 7 257 1 0.5",
                                    "event-add 1 1 typed 2 518 36 2 0.5", "apply-automation 1 1",
                                    "put /tmp/brakmod.cmd autoprobe ring", "wait-log autoprobe: ring tick 1 ",
                                    "put /tmp/brakmod.cmd autostate 1 2", "wait-log autoprobe: pad 0 (note",
                                    "automation-state 1", "quit"}),
                            debug());
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "wait-log timeout")) << r.out << r.log();
  EXPECT_TRUE(contains(r.out, "apply-automation applied=3\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "automation-state 1 program=8 state7=2 ")) << r.out;
  const std::string log = r.log();
  EXPECT_TRUE(contains(log, "autoprobe: t0 applies 1 t0->t1 pairs 1 max_us ")) << log;
  EXPECT_TRUE(contains(log, "autoprobe: ring tick 0 value 0.2500 dt_us -1\n")) << log;
  EXPECT_TRUE(contains(log, "autoprobe: applied all 3, note 0x101 2, 0x101/7 2 (last 0.5000), Level 518 1\n")) << log;
  EXPECT_TRUE(contains(log, "autoprobe: program state[7] = 2\n")) << log;
}

// Without the debug switch the words are nobody's and the stock apply runs uncaptured.
TEST(Probes, NoneWithoutTheDebugSwitch) {
  device_run r = run_device({kScreens, "event-add 1 1 note 36 100", "put /tmp/brakmod.cmd tverase 1 1 1",
                             "wait-log synth: bad cmd 'tverase 1 1 1'", "idle", "events 1 1", "quit"},
                            synth_only());
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "wait-log timeout")) << r.out << r.log();
  EXPECT_TRUE(contains(r.out, "events 1 1 count=2")) << "the note at 100 stays\n" << r.out;
  EXPECT_FALSE(contains(r.log(), "tvprobe")) << r.log();
  EXPECT_FALSE(contains(r.log(), "autoprobe")) << r.log();
}

// A ramp on drum track 1's volume lands in the sequence; one on Submix 1's first insert parameter
// puts an LP Filter into the submix's chain first.
TEST(Probes, AutorampWritesTheRampAndGivesASubmixItsFilter) {
  device_run r = run_device(loaded({"until events 1 1 ~ events 1 1 count=1 ", "put /tmp/brakmod.cmd autoramp 1 -1 0 3840 0 100",
                                    "wait-log automate: note 0x101 param 7 ", "events 1 1",
                                    "put /tmp/brakmod.cmd autoramp -1 -1 0 3840 0 100 0x6000",
                                    "wait-log automate: note 0x101 param 36876 ", "chain submix 1", "quit"}),
                            debug());
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "wait-log timeout")) << r.out << r.log();
  const size_t events = r.out.rfind("events 1 1 count=");
  ASSERT_NE(events, std::string::npos) << r.out;
  const std::string listed = r.out.substr(events, r.out.find("events end", events) - events);
  EXPECT_TRUE(contains(listed, "events 1 1 count=36 ")) << "the note and 35 points\n" << listed;
  EXPECT_TRUE(contains(listed, "event 0 kind=2 flag=0 target=257 ")) << listed;
  EXPECT_EQ(count_of(listed, " param=7\n"), 35u) << listed;
  // the filter goes into the free slot, 3, and the ramp onto its parameter 12 (0x900c)
  EXPECT_TRUE(contains(r.out, "chain submix 1 on=1 count=4 0=- 1=- 2=- 3=45'ALpf'\n")) << r.out;
  EXPECT_TRUE(contains(r.log(), "automate: spike Submix 1 LP Filter slot 3\n")) << r.log();
}
