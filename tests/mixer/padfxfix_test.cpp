// The Pad FX latch machine over a fake stock: presses latch and unlatch, releases and pressure of
// latched pads are swallowed, the fader and the switch-off reach the latched pads in the next
// process call, leaving keeps them, and a second instance follows the main one.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/builds/layout.h"
#include "tests/fake_object.h"
#include "mixer/padfxfix.h"

namespace {
namespace L = stock_layout;
// Drives the Pad FX latch hooks by hand and checks which calls reach the stock. Building a
// fake_pfx lays out the objects the hooks look through, resets the latch state and installs
// logging functions; a test then calls press, pressure, release or process as the stock would. The
// calls log holds what was forwarded, in order, and the latched mask has one bit per pad. Fader
// moves and the switch-off wait for a process call, so tests run one before looking for their
// effect. Settings and log are globals, so one fixture lives at a time.
constexpr uintptr_t kController = 0x5000, kProcClass = 0x7100, kTableClass = 0x7200;

std::vector<std::string> calls;
int fixed_on = 1, effect_mix = 1, takeover = 2;  // jump

// A negative depth means the call has none, so a release logs as "release 1" and a press as "press
// 1 0.50".
std::string call(const char* what, long pad, float v = -1) {
  char line[64];
  if (v < 0) snprintf(line, sizeof line, "%s %ld", what, pad);
  else snprintf(line, sizeof line, "%s %ld %.2f", what, pad, double(v));
  return line;
}

struct fake_pfx {
  fake_object<64> props;
  fake_object<512> effect;
  fake_object<64> proc, second;
  fake_object<256> table;
  // Row 0 belongs to the main processor and row 1 to the second. They differ at indexes 1 and 3,
  // which is where following shows.
  float params[2][4] = {{0.1f, 0.2f, 0.3f, 0.4f}, {0.1f, 0.9f, 0.3f, 0.0f}};
  padfxfix_stock s{};

  fake_pfx() {
    // The main processor is the one reached from props through the effect. The second has the same
    // class word and count but is not on that path.
    props.put(L::padfx_effect, effect.at());
    effect.put(L::effect_dsp, proc.at());
    proc.put(0, kProcClass);
    proc.put(L::pfxproc_table, table.at());
    proc.put(L::pfxproc_count, int32_t(4));
    second.put(0, kProcClass);
    second.put(L::pfxproc_count, int32_t(4));
    table.put(0, kTableClass);
    s.press = [](uintptr_t, long pad, float d) { calls.push_back(call("press", pad, d)); };
    s.pressure = [](uintptr_t, long pad, float d) { calls.push_back(call("pressure", pad, d)); };
    s.release = [](uintptr_t, long pad) { calls.push_back(call("release", pad)); };
    s.leave = [](uintptr_t) { calls.push_back("leave"); };
    s.process = [](uintptr_t, uint64_t, uint64_t, uint64_t) { calls.push_back("process"); };
    // The stock functions are plain pointers and can't capture the fixture, so they find it
    // through the().
    s.get_param = [](uintptr_t p, long i) { return the()->params[p == the()->proc.at() ? 0 : 1][i]; };
    s.set_param = [](uintptr_t p, long i, float v) { the()->params[p == the()->proc.at() ? 0 : 1][i] = v; };
    s.props = [] { return the()->props.at(); };
    s.processor_class = kProcClass;
    s.table_class = kTableClass;
    s.fixed = [] { return fixed_on; };
    s.fader_mix = [] { return effect_mix; };
    s.padfx_shown = [] { return 1; };
    s.fader_takeover = [] { return takeover; };
    s.set_fixed = [](int on) { fixed_on = on; };
    s.on = 1;
    // Must be set before the hooks are installed, since the stock functions go through it.
    current = this;
    padfxfix_reset();
    padfxfix_use(&s);
    // Tests change these settings, so they are put back for the next fixture; the log is cleared
    // last to start with the test's own calls.
    fixed_on = 1, effect_mix = 1;
    calls.clear();
  }
  // The installed table is a member of this object, so the hooks must let go of it before it is
  // destroyed.
  ~fake_pfx() { padfxfix_use(nullptr); }
  void activity(int pad, int32_t n) { table.put(L::pfxtab_slots + pad * L::pfxslot_size + L::pfxslot_activity, n); }
  void process(int times = 1) {
    for (int i = 0; i < times; i++) padfxfix_on_process(proc.at(), 0, 0, 0);
  }
  static fake_pfx* the() { return current; }
  static inline fake_pfx* current;
};

using strings = std::vector<std::string>;

// The first release and the pressure leave no entry in the log, and the second press and release
// together produce a single stock release.
TEST(PadFxFixed, APressLatchesTheReleaseIsSwallowedAndASecondPressEnds) {
  fake_pfx f;
  padfxfix_on_press(kController, 1, 0.5f);
  padfxfix_on_release(kController, 1);
  padfxfix_on_pressure(kController, 1, 0.9f);
  EXPECT_EQ(padfxfix_latched(), 1 << 1);
  padfxfix_on_press(kController, 1, 0.5f);
  padfxfix_on_release(kController, 1);
  EXPECT_EQ(calls, (strings{"press 1 0.50", "release 1"}));
  EXPECT_EQ(padfxfix_latched(), 0);
}

TEST(PadFxFixed, MomentaryPadsGoToTheStock) {
  struct {
    int fixed, flag;
  } cases[] = {{0, 0}, {1, 1}};  // Fixed off; Fixed on but the pad's slot keeps it momentary
  for (auto c : cases) {
    fake_pfx f;
    fixed_on = c.fixed;
    // Flag 1 in pad 2's own slot is enough to stop that pad from latching while Fixed is on.
    if (c.flag) f.table.put(L::pfxtab_slots + 2 * L::pfxslot_size + L::pfxslot_flags, uint32_t(1));
    padfxfix_on_press(kController, 2, 0.5f);
    padfxfix_on_pressure(kController, 2, 0.7f);
    padfxfix_on_release(kController, 2);
    EXPECT_EQ(calls, (strings{"press 2 0.50", "pressure 2 0.70", "release 2"})) << c.fixed;
    EXPECT_EQ(padfxfix_latched(), 0);
  }
}

TEST(PadFxFixed, APartlyHookedModuleLeavesEveryPadToTheStock) {
  fake_pfx f;
  f.s.on = 0;  // a later wrap failed: the release and pressure wraps are in, the rest is stock
  padfxfix_on_release(kController, 1);
  padfxfix_on_pressure(kController, 1, 0.4f);
  padfxfix_toggle();
  f.process();
  EXPECT_EQ(calls, (strings{"release 1", "pressure 1 0.40", "process"}));
  EXPECT_EQ(padfxfix_cc(20, 90), 0);
}

TEST(PadFxFixed, SwitchingOffReleasesEveryLatchedPadAtTheNextBlock) {
  fake_pfx f;
  padfxfix_on_press(kController, 0, 0.5f);
  padfxfix_on_press(kController, 3, 0.5f);
  calls.clear();
  padfxfix_toggle();
  EXPECT_EQ(fixed_on, 0);
  EXPECT_TRUE(calls.empty());  // nothing before the audio thread's next block
  // Two blocks show that the releases come once, ahead of the first block's own processing.
  f.process(2);
  EXPECT_EQ(calls, (strings{"release 0", "release 3", "process", "process"}));
  EXPECT_EQ(padfxfix_latched(), 0);
}

// CC value 127 becomes depth 1.00. Takeover is set to jump, so the move applies at once to pads
// held at 0.8 and 0.3, and pad 7 starts at 1.00 despite its own 0.2.
TEST(PadFxFixed, TheFaderSetsEveryLatchedDepthAtTheNextBlockAndALaterPadStartsThere) {
  fake_pfx f;
  padfxfix_on_press(kController, 0, 0.8f);
  padfxfix_on_press(kController, 5, 0.3f);
  EXPECT_EQ(padfxfix_cc(20, 127), 1);
  calls.clear();
  f.process();
  f.process();  // the move is applied once
  EXPECT_EQ(calls, (strings{"pressure 0 1.00", "pressure 5 1.00", "process", "process"}));
  calls.clear();
  padfxfix_on_press(kController, 7, 0.2f);
  EXPECT_EQ(calls, (strings{"press 7 1.00"}));
}

// A return of 0 leaves the controller to the stock. It is taken only with both Fixed and the
// effect mix setting on, and no pad needs to be latched for that.
TEST(PadFxFixed, TheFaderGoesToTheStockUnderFaderMenu) {
  fake_pfx f;
  effect_mix = 0;
  EXPECT_EQ(padfxfix_cc(20, 90), 0);
  fixed_on = 0;
  effect_mix = 1;
  EXPECT_EQ(padfxfix_cc(20, 90), 0);
  EXPECT_EQ(padfxfix_cc(16, 90), 0);
  fixed_on = 1;
  EXPECT_EQ(padfxfix_cc(20, 90), 1);
}

TEST(PadFxFixed, LeavingKeepsTheLatchedPadsAtTheirDepths) {
  fake_pfx f;
  padfxfix_on_press(kController, 4, 0.6f);
  calls.clear();
  padfxfix_on_leave(kController);
  // The depth is sent after the stock's leave, so the pad's own 0.60 is the last value the stock
  // receives.
  EXPECT_EQ(calls, (strings{"leave", "pressure 4 0.60"}));
  EXPECT_EQ(padfxfix_latched(), 1 << 4);
}

TEST(PadFxFixed, LatchedPadsWithoutActivityAreDroppedAtTheRescan) {
  fake_pfx f;
  padfxfix_on_press(kController, 0, 0.5f);
  padfxfix_on_press(kController, 1, 0.5f);
  // Pad 0 keeps activity 0 and loses its latch, while pad 1 stays. The 31 blocks are enough to
  // include a rescan.
  f.activity(1, 1);
  f.process(31);
  EXPECT_EQ(padfxfix_latched(), 1 << 1);
  EXPECT_EQ(padfxfix_on(), 1);
}

TEST(PadFxFixed, ASecondInstanceFollowsTheMainParameters) {
  fake_pfx f;
  padfxfix_on_process(f.second.at(), 0, 0, 0);
  // Two parameters differed, so the count of 1 is not a count of values copied.
  EXPECT_EQ(padfxfix_follow_count(), 1);
  EXPECT_EQ(f.params[1][1], 0.2f);
  EXPECT_EQ(f.params[1][3], 0.4f);
  // a count that differs copies nothing
  f.second.put(L::pfxproc_count, int32_t(3));
  f.params[0][0] = 0.7f;
  padfxfix_on_process(f.second.at(), 0, 0, 0);
  EXPECT_EQ(f.params[1][0], 0.1f);
}

}  // namespace
