// The automation probes: the capture's figures on an injected clock (tick-0 to tick-1 pairs,
// splits, the ring oldest first), the words' checks, and the state job.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/builds/build.h"
#include "core/builds/layout.h"
#include "sequencer/automate.h"
#include "tests/core/log_capture.h"
#include "tests/event_tree.h"
#include "tests/fake_object.h"

namespace {

namespace L = stock_layout;

int64_t clock_ns;
std::vector<std::string> calls;
fake_object<4096> program;
fake_object<256> track;

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

automate_probe_stock world() {
  automate_probe_reset();
  track.put(L::track_program, program.at());
  automate_probe_stock s{};
  s.post_to_ui = [](ui_closure* c) { c->invoker(c->captured); };
  s.drum_tracks = [](uintptr_t out[16]) {
    out[0] = track.at();
    return 1;
  };
  s.set_automation_state = [](uintptr_t p, int which, int param, int state) {
    calls.push_back("state " + std::to_string(p == program.at()) + " " + std::to_string(which) + " " +
                    std::to_string(param) + " " + std::to_string(state));
  };
  s.now_ns = [] { return clock_ns; };
  return s;
}

// One apply of a program-volume point (or of another parameter) at that tick and time.
void apply(int64_t tick, int64_t at_ns, int param = 7, int target = 257, float value = 0.5f) {
  clock_ns = at_ns;
  test_event e = test_param(tick, L::ev_kind_point, param, target, value);
  EXPECT_EQ(automate_probe_apply(0, 0, uintptr_t(e.b)), 0) << "never vetoes";
}

TEST(AutomateProbe, NothingWithoutTheDebugSwitch) {
  EXPECT_EQ(automate_cmd("autoprobe ring"), 0);
  EXPECT_EQ(automate_cmd("autostate 1 2"), 0);
}

TEST(AutomateProbe, TickZeroToOnePairsAndSplits) {
  automate_probe_use(world());
  apply(0, 1'000'000);
  apply(1, 1'400'000);    // a pair 400 us apart
  apply(1, 1'500'000);    // no tick 0 before it: no pair
  apply(0, 10'000'000);
  apply(1, 11'000'999);   // exactly the limit: not split
  apply(0, 20'000'000);
  apply(1, 21'001'000);   // past it: split
  apply(5, 30'000'000, 518, 36);
  apply(7, 31'000'000, 518, 257);
  apply(3, 32'000'000, 12, 257);
  EXPECT_EQ(automate_cmd("autoprobe ring"), 1);
  const std::string log = log_text();
  EXPECT_TRUE(has(log, "autoprobe: t0 applies 3 t0->t1 pairs 3 max_us 1001 split 1 maxtick 1\n")) << log;
  EXPECT_TRUE(has(log, "autoprobe: ring tick 0 value 0.5000 dt_us -1\nautoprobe: ring tick 1 value 0.5000 dt_us 400\n"))
      << log;
  EXPECT_EQ(count_of(log, "autoprobe: ring tick"), 7);
}

TEST(AutomateProbe, RingKeepsTheLast32OldestFirst) {
  automate_probe_use(world());
  for (int k = 0; k < 40; k++) apply(10 + k, 1000 * int64_t(k));
  automate_cmd("autoprobe ring");
  const std::string log = log_text();
  EXPECT_EQ(count_of(log, "autoprobe: ring tick"), 32);
  EXPECT_TRUE(has(log, "autoprobe: ring tick 18 value 0.5000 dt_us -1\nautoprobe: ring tick 19 ")) << log;
  EXPECT_TRUE(has(log, "autoprobe: ring tick 49 value 0.5000 dt_us 1\n")) << log;
}

TEST(AutomateProbe, WordsCheckTheirNumbers) {
  automate_probe_use(world());
  const char* const ramp_usage =
      "automate: autoramp <track 1.., -k = Submix k (param only)> <pad 0..127, -1 = track volume> <lo> <hi> <p0 %> "
      "<p1 %> [param 0x6000+]\n";
  struct row {
    const char* line;
    int handled;
    const char* logged;
  } rows[] = {
      {"autoramp 1 0 0 3840 0 100 0x6000", 1, ramp_usage},   // a param needs pad -1
      {"autoramp -2 -1 0 3840 0 100", 1, ramp_usage},        // a submix needs a param
      {"autoramp -8 -1 0 3840 0 100 0x6000", 1, ramp_usage},  // Submixes 1 to 7
      {"autoramp 1 -1 0 3840 0 101", 1, ramp_usage},
      {"autoramp 1 -1 0 3840 0", 1, ramp_usage},
      {"autoramp 1 -1 0 3840 0 100 0xA000", 1, ramp_usage},
      {"autolevel 1", 1, "autolevel <track 1..> <pad -1..127>\n"},
      {"autolevel 0 -1", 1, "autolevel <track 1..> <pad -1..127>\n"},
      {"autostate 1 3", 1, "autostate <track 1..> <state 0..2>\n"},
      {"autostate 1 x", 1, "autostate <track 1..> <state 0..2>\n"},
      {"autonone 1", 0, ""},
  };
  for (const row& r : rows) {
    const size_t before = log_text().size();
    EXPECT_EQ(automate_cmd(r.line), r.handled) << r.line;
    EXPECT_EQ(log_text().substr(before), r.logged) << r.line;
  }
  EXPECT_TRUE(calls.empty());
}

TEST(AutomateProbe, StateJobSetsParameter7AndLogsTheStates) {
  automate_probe_use(world());
  static uint8_t states[9] = {0, 0, 0, 0, 0, 0, 0, 2, 1};
  const size_t at = this_build.traits.program_bus + L::bus_fields_size;
  program.put(at + L::autostates_begin, uintptr_t(states));
  program.put(at + L::autostates_end, uintptr_t(states + 9));
  EXPECT_EQ(automate_cmd("autostate 1 2"), 1);
  EXPECT_EQ(calls, std::vector<std::string>{"state 1 0 7 2"});
  const std::string log = log_text();
  EXPECT_TRUE(has(log, "autoprobe: program 0x101 n 9 [0..15] 00 00 00 00 00 00 00 02 01\n")) << log;
  EXPECT_TRUE(has(log, "autoprobe: program state[7] = 2\n")) << log;
  EXPECT_TRUE(has(log, "autoprobe: no instrument for pad 0 (note 0)\n")) << log;
  automate_cmd("autostate 2 1");
  EXPECT_TRUE(has(log_text(), "autostate: no program for track 2\n"));
}

// A project with a current sequence, a Step Edit writer and Submix 1 on bus track 1; insert calls
// are recorded, slot 1 of any program reads 0.25 and other slots are empty.
fake_object<8192> project;
fake_object<1024> sequence, controller, writer;
fake_object<256> bus;
fake_object<4096> bus_program;
uintptr_t buses[1];
int lp_slot;  // what insert_find answers

automate_probe_stock ramp_world(bool with_writer, bool with_list) {
  automate_stock writes{};
  writes.param_value = [](uintptr_t, int, int) { return 0.5f; };
  automate_use_stock(writes, 0x400000);
  automate_probe_stock s = world();
  program.put(L::program_pad_notes + 4 * 5, int32_t(-1));  // pad 5 has no note
  project.put(L::project_current_sequence, sequence.at());
  controller.put(L::stepedit_host, with_writer ? writer.at() : uintptr_t(0));
  bus.put(L::track_program, bus_program.at());
  buses[0] = bus.at();
  project.put(L::project_bus_tracks, uintptr_t(buses));
  project.put(L::project_bus_tracks + 8, uintptr_t(buses + 1));
  s.project = [] { return project.at(); };
  s.controller = [] { return controller.at(); };
  s.event_list = with_list ? [](uintptr_t, uintptr_t, int) { return uintptr_t(0x1000); }
                           : [](uintptr_t, uintptr_t, int) { return uintptr_t(0); };
  s.insert_find = [](uintptr_t p, int id) {
    calls.push_back("find " + std::to_string(p == bus_program.at()) + " " + std::to_string(id));
    return lp_slot;
  };
  s.insert_add = [](uintptr_t p, int id, int slot) {
    calls.push_back("add " + std::to_string(p == bus_program.at()) + " " + std::to_string(id) + " " +
                    std::to_string(slot));
    return 2;
  };
  s.insert_set = [](uintptr_t p, int slot, int index, float v) {
    calls.push_back("set " + std::to_string(p == bus_program.at()) + " " + std::to_string(slot) + " " +
                    std::to_string(index) + " " + std::to_string(v));
  };
  s.insert_get = [](uintptr_t, int slot, int) { return slot == 1 || slot == 2 ? 0.25f : -1.0f; };
  return s;
}

// Runs the line and gives what it logged.
std::string run_line(const char* line) {
  const size_t before = log_text().size();
  EXPECT_EQ(automate_cmd(line), 1) << line;
  return log_text().substr(before);
}

TEST(AutomateProbe, RampFindsItsTargetOrSaysWhy) {
  struct row {
    const char* line;
    bool writer, list;
    int lp;  // the LP Filter's slot, -1 none
    const char* logged;  // a part of what the job logs
    std::vector<std::string> calls;
  } rows[] = {
      {"autoramp 1 0 0 3840 0 100", false, true, -1, "automate: no sequence / writer (open Step Edit) / track 1 of 1\n",
       {}},
      {"autoramp 2 0 0 3840 0 100", true, true, -1, "automate: no sequence / writer (open Step Edit) / track 2 of 1\n",
       {}},
      // the numbers at the ends of their ranges reach the job whole
      {"autoramp 65536 127 1073741824 0 0 100", true, true, -1,
       "automate: no sequence / writer (open Step Edit) / track 65536 of 1\n", {}},
      {"autoramp -7 -1 0 0 50 50 0x9fff", true, true, -1, "automate: spike Submix 7 param 0x9fff = -1.0000\n", {}},
      {"autoramp 1 5 0 3840 0 100", true, true, -1, "automate: no target (pad 5)\n", {}},
      {"autoramp 1 0 0 3840 0 100", true, true, -1, "automate: refused (cf 0x", {}},
      // the drum track's insert lane reads its rest from the slot; an empty slot stops it
      {"autoramp 1 -1 0 3840 0 100 0x6000", true, true, -1, "automate: no insert in slot 0 of track 1\n", {}},
      {"autoramp 1 -1 0 3840 0 100 0x700c", true, true, -1, "automate: refused (cf 0x", {}},
      // Submix: the LP Filter found or added, its level set, the ramp on param 0x6000 + slot x 0x1000 + 12
      {"autoramp -1 -1 0 3840 0 100 0x6000", true, true, 1, "automate: spike Submix 1 LP Filter slot 1\n",
       {"find 1 45", "set 1 1 12 1.000000"}},
      {"autoramp -1 -1 0 3840 0 100 0x6000", true, true, -1, "automate: spike Submix 1 LP Filter slot 2\n",
       {"find 1 45", "add 1 45 -1", "set 1 2 12 1.000000"}},
      // equal ends only read the parameter
      {"autoramp -1 -1 0 0 50 50 0x700c", true, true, -1, "automate: spike Submix 1 param 0x700c = 0.2500\n", {}},
      {"autoramp -1 -1 0 3840 0 100 0x700c", true, false, -1, "list (nil) rest 0.2500\n", {}},
      {"autoramp -1 -1 0 3840 0 100 0x600c", true, true, -1, "rest -1.0000\n", {}},
  };
  for (const row& r : rows) {
    automate_probe_use(ramp_world(r.writer, r.list));
    lp_slot = r.lp;
    calls.clear();
    const std::string logged = run_line(r.line);
    EXPECT_TRUE(has(logged, r.logged)) << r.line << "\n" << logged;
    EXPECT_EQ(calls, r.calls) << r.line;
  }
}

TEST(AutomateProbe, RampReachesTheWriteWithTheListAndWriter) {
  automate_probe_use(ramp_world(true, true));
  const std::string logged = run_line("autoramp -1 -1 0 3840 0 100 0x700c");
  EXPECT_TRUE(has(logged, "automate: spike Submix 1 track 0x")) << logged;
  EXPECT_TRUE(has(logged, " rest 0.2500\n")) << logged;
  // no stock writes are bound here, so the write itself refuses: it was reached with this list
  EXPECT_TRUE(has(logged, "list 0x1000 ticks 0..3840/0)")) << logged;
}

// Each word's job runs with its own numbers, however many wait in the queue.
TEST(AutomateProbe, QueuedJobsKeepTheirOwnNumbers) {
  static std::vector<ui_closure> queue;
  automate_probe_stock s = world();
  s.post_to_ui = [](ui_closure* c) { queue.push_back(*c); };
  automate_probe_use(s);
  calls.clear();
  automate_cmd("autostate 1 2");
  automate_cmd("autostate 1 0");
  automate_cmd("autolevel 3 -1");
  for (ui_closure& c : queue) c.invoker(c.captured);
  queue.clear();
  EXPECT_EQ(calls, (std::vector<std::string>{"state 1 0 7 2", "state 1 0 7 0"}));
  EXPECT_TRUE(has(log_text(), "autolevel: no program / target for track 3 pad -1\n"));
}

TEST(AutomateProbe, LevelOfAPad) {
  automate_probe_use(world());
  const std::string logged = run_line("autolevel 2 5");
  EXPECT_EQ(logged, "autolevel: no program / target for track 2 pad 5\n");
}

}  // namespace
