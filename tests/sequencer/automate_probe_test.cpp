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

}  // namespace
