// The Color Comp binding on a stock the test plays: a compressor screen with its view and meter,
// programs with insert chains and four reference entries each.
#include "mixer/colorcomp.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "log_capture.h"

namespace {

constexpr uintptr_t kScreenClass = 0x5c5c, kMeterClass = 0x3e3e;
constexpr uint32_t kDelay = 0x41446c79u;

struct fake_fx {
  uint32_t uid;
};
struct fake_program {
  int32_t count = 4;
  uintptr_t slots[8] = {};
  int32_t uses[4] = {1, 1, 1, 1};
};
// screen: class word, view {effect, program}, meter at 32 {class, effect, program}
struct fake_screen {
  uintptr_t cls = kScreenClass;
  uintptr_t view_effect = 0, view_program = 0, reserved = 0;
  uintptr_t meter_cls = kMeterClass, meter_effect = 0, meter_program = 0;
};

struct world {
  fake_program master, tracks[2], submix;
  fake_fx cc_master{kColorCompUid}, cc_track{kColorCompUid}, cc_other{kColorCompUid}, delay{kDelay};
  fake_screen screen;
  int acquire_counts = 0;
  long tid = 1;
  std::vector<int> shows;
  std::vector<void (*)()> posted;
  std::vector<std::string> adds;
};
world* w;

uintptr_t P(fake_program& p) { return uintptr_t(&p); }
fake_program* prog(uintptr_t p) { return reinterpret_cast<fake_program*>(p); }

colorcomp_stock stock(int raise) {
  colorcomp_stock s{};
  s.show = [](uintptr_t, uint64_t flag) {
    w->shows.push_back(int(flag & 1));
    if (flag & 1) w->screen.meter_effect = w->screen.view_effect, w->screen.meter_program = w->screen.view_program;
  };
  s.dtor = [](uintptr_t) {};
  s.meter = [](uintptr_t, uintptr_t fx) { w->screen.meter_effect = fx, w->screen.meter_program = P(w->master); };
  s.set_effect = [](uintptr_t view, uintptr_t fx) { *reinterpret_cast<uintptr_t*>(view) = fx; };
  s.to_program = [](uintptr_t view, uintptr_t p) {
    reinterpret_cast<uintptr_t*>(view)[1] = p;
    reinterpret_cast<uintptr_t*>(view)[0] = colorcomp_find(p, [](uintptr_t c) { return prog(c)->count; },
                                                           [](uintptr_t c, int i) { return prog(c)->slots[i]; },
                                                           [](uintptr_t fx) { return reinterpret_cast<fake_fx*>(fx)->uid; });
  };
  s.ref_entry = [](uintptr_t p, int i) { return uintptr_t(&prog(p)->uses[i]); };
  s.acquire = [](uintptr_t e) {
    if (w->acquire_counts) ++*reinterpret_cast<int32_t*>(e);
  };
  s.release = [](uintptr_t e) { --*reinterpret_cast<int32_t*>(e); };
  s.count_inserts = [](uintptr_t c) { return prog(c)->count; };
  s.get_insert = [](uintptr_t c, int i) { return prog(c)->slots[i]; };
  s.uid = [](uintptr_t fx) { return reinterpret_cast<fake_fx*>(fx)->uid; };
  s.post = [](void (*fn)()) { w->posted.push_back(fn); };
  s.thread_id = [] { return w->tid; };
  s.cscreen = [] { return uintptr_t(&w->screen); };
  s.master = [] { return P(w->master); };
  s.drum_programs = [](uintptr_t out[16]) {
    out[0] = P(w->tracks[0]), out[1] = P(w->tracks[1]);
    return 2;
  };
  s.submix = [](int i) { return i == 0 ? P(w->submix) : uintptr_t(0); };
  s.submix_count = [] { return 1; };
  s.hidden_row = [] { return 0; };
  s.chain_of = [](uintptr_t p) { return p; };  // the chain lies at the program's start
  s.effect_id = [] { return 42; };
  s.track_add = [](uintptr_t p, int id, int slot) {
    w->adds.push_back(std::to_string(id) + "@" + std::to_string(slot));
    prog(p)->slots[slot] = uintptr_t(&w->cc_other);
    return slot;
  };
  s.cscreen_class = kScreenClass, s.meter_class = kMeterClass;
  s.screen_view = 8, s.view_effect = 0, s.view_program = 8, s.screen_meter = 32, s.meter_effect = 8;
  s.meter_program = 16, s.ref_uses = 0;
  s.raise_uses = raise;
  return s;
}

struct Colorcomp : ::testing::Test {
  world world_;
  colorcomp_stock s = stock(1);
  void SetUp() override {
    w = &world_;
    w->master.slots[2] = uintptr_t(&w->cc_master);
    w->tracks[0].slots[0] = uintptr_t(&w->delay);
    w->tracks[0].slots[3] = uintptr_t(&w->cc_track);  // found by plugin id in slot 3
    colorcomp_use(&s);
    s.to_program(uintptr_t(&w->screen) + 8, P(w->master));
  }
  void TearDown() override { colorcomp_use(nullptr); }
  void show(int on) { colorcomp_on_show(uintptr_t(&w->screen), uint64_t(on)); }
  std::string label() {
    char t[12];
    colorcomp_label(t, sizeof t);
    return t;
  }
  static std::vector<int> uses(const fake_program& p) { return {p.uses[0], p.uses[1], p.uses[2], p.uses[3]}; }
  void run_posted() {
    auto jobs = w->posted;
    w->posted.clear();
    for (auto fn : jobs) fn();
  }
};

const std::vector<int> kOnce = {1, 1, 1, 1}, kTwice = {2, 2, 2, 2};

}  // namespace

// A bind takes one use of each entry, whichever of the bind and the acquire counts, and the
// hide gives it back; the screen shows and meters the track's Color Comp under "T01".
TEST_F(Colorcomp, BindAndUnbindRestoreUseCounts) {
  for (int acquire_counts : {0, 1}) {
    SCOPED_TRACE(acquire_counts);
    s = stock(!acquire_counts);
    colorcomp_use(&s);
    w->acquire_counts = acquire_counts;
    EXPECT_EQ(colorcomp_want(P(w->tracks[0])), P(w->master));
    show(1);
    EXPECT_EQ(w->screen.view_effect, uintptr_t(&w->cc_track));
    EXPECT_EQ(w->screen.meter_effect, uintptr_t(&w->cc_track));
    EXPECT_EQ(uses(w->tracks[0]), kTwice);
    EXPECT_EQ(label(), "T01");
    EXPECT_EQ(colorcomp_gate(), 1);
    colorcomp_on_meter(uintptr_t(&w->screen), uintptr_t(&w->cc_track));
    EXPECT_EQ(w->screen.meter_program, P(w->tracks[0])) << "the meter reads the bound program";
    show(0);
    EXPECT_EQ(uses(w->tracks[0]), kOnce);
    EXPECT_EQ(w->screen.view_effect, uintptr_t(&w->cc_master)) << "back to the master";
    EXPECT_EQ(w->screen.meter_program, P(w->master));
    EXPECT_EQ(label(), "");
    EXPECT_EQ(colorcomp_gate(), 0);
  }
  EXPECT_EQ(uses(w->master), kOnce);
}

// Wanting the master, a mode other than the compressor's, and a program that is gone all leave
// the screen on the master; a submix is labelled "Sub 1".
TEST_F(Colorcomp, WishesThatDoNotBind) {
  w->submix.slots[0] = uintptr_t(&w->cc_other);
  struct {
    const char* name;
    void (*wish)();
    const char* label;
  } cases[] = {
      {"the master", [] { colorcomp_want(P(w->master)); }, ""},
      {"a mode switch", [] { colorcomp_want(P(w->tracks[0])), colorcomp_mode_switch(8360); }, ""},
      {"the compressor's mode", [] { colorcomp_want(P(w->tracks[0])), colorcomp_mode_switch(kColorCompMode); }, "T01"},
      {"a program that is gone", [] { colorcomp_want(0x1234); }, ""},
      {"no Color Comp", [] { colorcomp_want(P(w->tracks[1])); }, ""},
      {"a submix", [] { colorcomp_want(P(w->submix)); }, "Sub 1"},
  };
  for (const auto& c : cases) {
    c.wish();
    show(1);
    EXPECT_EQ(label(), c.label) << c.name;
    show(0);
    colorcomp_want(P(w->master));
  }
  EXPECT_EQ(uses(w->tracks[0]), kOnce);
  EXPECT_EQ(uses(w->submix), kOnce);
}

TEST_F(Colorcomp, HiddenLabelWithNothingBound) {
  s.hidden_row = [] { return 2; };
  colorcomp_use(&s);
  show(1);
  EXPECT_EQ(label(), "Hidden");
  EXPECT_EQ(colorcomp_gate(), 1);
}

// The bound effect replaced in its slot: back to the master at once, the label empty; the stock
// re-pointing the view itself: back to the master at the next tick.
TEST_F(Colorcomp, BindingEndsWhenTheEffectGoes) {
  colorcomp_want(P(w->tracks[0]));
  show(1);
  w->shows.clear();
  colorcomp_slot_pre(P(w->tracks[0]), 3, uintptr_t(&w->cc_track));
  EXPECT_EQ(uses(w->tracks[0]), kTwice) << "the same effect again changes nothing";
  colorcomp_slot_pre(P(w->tracks[0]), 3, 0);
  EXPECT_EQ(uses(w->tracks[0]), kOnce);
  EXPECT_EQ(w->shows, (std::vector<int>{0, 1}));
  EXPECT_EQ(label(), "");
  show(1);
  EXPECT_EQ(w->screen.view_effect, uintptr_t(&w->cc_master)) << "the wish went with it";

  colorcomp_want(P(w->tracks[0]));
  show(1);
  w->screen.view_effect = uintptr_t(&w->cc_master);
  colorcomp_tick();
  colorcomp_tick();
  ASSERT_EQ(w->posted.size(), 1u) << "one tick in flight";
  run_posted();
  EXPECT_EQ(uses(w->tracks[0]), kOnce);
  EXPECT_EQ(label(), "");
}

// The bound chain destroyed on the message thread: the binding goes without releases (the
// entries go with the program) and the screen is shown again. On another thread: no stock call
// there; the next tick, still shown, points the view and meter back at the master, and neither it
// nor the next show releases anything of the freed program.
TEST_F(Colorcomp, ChainDestroyed) {
  for (long tid : {1L, 2L}) {
    SCOPED_TRACE(tid);
    w->tracks[0].uses[0] = w->tracks[0].uses[1] = w->tracks[0].uses[2] = w->tracks[0].uses[3] = 1;
    colorcomp_want(P(w->tracks[0]));
    show(1);
    w->shows.clear();
    w->tid = tid;
    colorcomp_on_dtor(P(w->tracks[0]));
    EXPECT_EQ(uses(w->tracks[0]), kTwice);
    EXPECT_EQ(w->shows, (tid == 1 ? std::vector<int>{0, 1} : std::vector<int>{}));
    w->tid = 1;
    colorcomp_tick();
    run_posted();
    EXPECT_EQ(w->shows, (std::vector<int>{0, 1})) << "shown again on the master";
    EXPECT_EQ(w->screen.view_effect, uintptr_t(&w->cc_master));
    EXPECT_EQ(w->screen.meter_program, P(w->master));
    EXPECT_EQ(uses(w->tracks[0]), kTwice);
    show(0);
    show(1);
    EXPECT_EQ(uses(w->tracks[0]), kTwice) << "nothing released after the program went";
    EXPECT_EQ(w->screen.view_effect, uintptr_t(&w->cc_master));
    show(0);
  }
}

// "ccadd 1 3" loads into slot 3 of track 1's program; "ccbind" names the wish; unknown words
// and too few numbers are not taken.
TEST_F(Colorcomp, Words) {
  EXPECT_EQ(colorcomp_cmd("ccadd", 2, 3, 3), 1);
  run_posted();
  EXPECT_EQ(w->adds, std::vector<std::string>{"42@2"});
  EXPECT_NE(log_text().find("colorcomp: ccadd track 2 slot 3 -> 3, fx "), std::string::npos);
  EXPECT_EQ(colorcomp_cmd("ccadd", 9, 1, 3), 1);
  run_posted();
  EXPECT_NE(log_text().find("colorcomp: ccadd 9 1 refused (prog (nil), id 42)\n"), std::string::npos);
  EXPECT_EQ(colorcomp_cmd("ccbind", 0, 0, 2), 1);
  run_posted();
  show(1);
  EXPECT_EQ(label(), "") << "submix 0 holds no Color Comp";
  EXPECT_EQ(colorcomp_cmd("ccadd", 1, 1, 2), 0);
  EXPECT_EQ(colorcomp_cmd("ccx", 1, 1, 3), 0);
  EXPECT_EQ(colorcomp_cmd("cclog", 0, 0, 1), 1);
  run_posted();
  EXPECT_NE(log_text().find("colorcomp: cclog: screen "), std::string::npos);
  colorcomp_use(nullptr);
  EXPECT_EQ(colorcomp_cmd("cclog", 0, 0, 1), 0) << "off";
}

// The lines of one command file arrive before the UI thread runs any: each runs, in order, with
// its own numbers.
TEST_F(Colorcomp, WordsOfOneFileEachRun) {
  EXPECT_EQ(colorcomp_cmd("ccadd", 2, 2, 3), 1);
  EXPECT_EQ(colorcomp_cmd("ccbind", 2, 0, 2), 1);
  EXPECT_EQ(colorcomp_cmd("ccadd", 1, 4, 3), 1);
  run_posted();
  EXPECT_EQ(w->adds, (std::vector<std::string>{"42@1", "42@3"}));
  const std::string log = log_text();
  size_t add = log.find("colorcomp: ccadd track 2 slot 2 -> 2, fx "), bind = log.find("colorcomp: ccbind track 2 -> prog ");
  ASSERT_NE(add, std::string::npos) << log;
  ASSERT_NE(bind, std::string::npos) << log;
  EXPECT_LT(add, bind) << log;
  show(1);
  EXPECT_EQ(label(), "T02") << "bound to what the first line added";
}
