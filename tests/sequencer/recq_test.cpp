// Rec Quantize over a Step Edit controller laid out in memory: the grid arithmetic, the grid
// lists, K2 on Step Edit, the dialog's rows and their writes, the stored strength and the snap
// redirects with and without the step screen's zoom.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/builds/layout.h"
#include "sequencer/recq.h"
#include "tests/core/log_capture.h"
#include "tests/fake_object.h"
#include "ui/ktake.h"

namespace {

namespace L = stock_layout;

fake_object<256> controller, quant, settings, holder;
std::vector<std::string> calls;
int64_t clock_ms = 1000;
// The defaults are triplet grids hidden and no grid kept aside by the zoom: user and ours are -1,
// which matches no Time Correct value.
int hide = 1, user = -1, ours = -1, question = 0, set_user_takes = 0, takeover = kTakeJump;
bool located = true;

// Its numbers are doubles, so a format must use %f forms such as %.0f even for whole numbers.
std::string line(const char* format, double a = 0, double b = 0) {
  char text[96];
  snprintf(text, sizeof text, format, a, b);
  return text;
}

float f32(fake_object<256>& o, size_t at) {
  float v;
  memcpy(&v, o.bytes + at, sizeof v);
  return v;
}

// Sets the Time Correct value and the quantiser's divisions together, as the two must agree: 240
// ticks of a 3840-tick bar are 16 divisions. The value indexes the grid table, so it has to be a
// valid one.
void set_tc(int value) {
  holder.put<int32_t>(L::tcholder_value, value);
  quant.put<float>(L::quant_divisions, float(3840 / time_correct_grids[value].ticks));
}

recq_stock fake() {
  recq_stock s{};
  s.controller = [] { return located ? controller.at() : uintptr_t(0); };
  s.set_float = [](uintptr_t cell, float v) {
    memcpy(reinterpret_cast<void*>(cell), &v, sizeof v);
    // Records the cell as an offset from the quantiser, so the expected lists show which field was
    // written as well as the value.
    calls.push_back(line("float +%.0f %.4f", double(cell - quant.at()), double(v)));
  };
  s.set_time_correct = [](uintptr_t cell, int v) {
    calls.push_back(line("tc %.0f", v));
    // Only a call on the right setter address changes the grid; a wrong one is recorded but leaves
    // the value as it was.
    if (cell == holder.at() + L::tcholder_setter_this) set_tc(v);
  };
  s.post = [](ui_closure* c) { c->invoker(c->captured); };
  s.show_popup = [](uintptr_t, uintptr_t, uintptr_t) { calls.push_back("popup"); };
  // -7 is a result the test's own grid can't give, so it shows that the stock's snap ran and its
  // answer was kept.
  s.rec_snap = [](uintptr_t, int64_t* t) { calls.push_back(line("stock rec %.0f", double(*t))), *t = -7; };
  s.snap_tick = [](uintptr_t, int64_t t) { return calls.push_back("stock tick"), t; };
  s.tc_user = [] { return user; };
  s.tc_holder = [] { return holder.at(); };
  // Tells whether a grid is the one the zoom set itself; the check for negative values keeps -1
  // from matching the default -1.
  s.tc_ours = [](int v) { return int(v >= 0 && v == ours); };
  // A nonzero result means the zoom has taken the new grid for later and nothing is to be written
  // now.
  s.tc_set_user = [](int) { return set_user_takes; };
  s.hide_triplets = [] { return hide; };
  s.question_active = [] { return question; };
  s.on_step_edit = [] { return 1; };
  s.takeover_mode = [] { return takeover; };
  s.sidecar_set = [](int n) { calls.push_back(line("sidecar %.0f", n)); };
  s.now_ms = [] { return clock_ms; };
  return s;
}

class RecQuantize : public ::testing::Test {
 protected:
  void SetUp() override {
    calls.clear();
    clock_ms = 1000;
    hide = 1, user = -1, ours = -1, question = 0, set_user_takes = 0, takeover = kTakeJump;
    located = true;
    // The fake objects are globals, so they are zeroed before the pointers below are stored;
    // anything put in by the last test would otherwise remain.
    for (auto* o : {&controller, &quant, &settings, &holder}) memset(o->bytes, 0, sizeof o->bytes);
    recq_reset();
    controller.put(L::stepedit_quantiser, quant.at());
    controller.put(L::stepedit_tc_holder, holder.at());
    quant.put(L::quant_settings, settings.at());
    // Turns quantising on in the settings; with window and strength at 100, a note goes all the
    // way to the grid from any distance.
    settings.put<uint8_t>(L::qsettings_flags, 1);
    quant.put<float>(L::quant_window, 100);
    quant.put<float>(L::quant_strength, 100);
    set_tc(5);
    // The second argument turns debug on, which the test word rqswing needs.
    recq_use(fake(), 1);
  }
};

// ---- the grid arithmetic ----

struct snap_case {
  int on;
  // 0 to 1 stands for 50 to 75 %. An odd step is delayed by this share of half a step: at 1/16,
  // 0.64 x 120 = 76.8 gives 76 ticks, and 1.0 gives 120.
  float swing;
  int offset;
  int64_t t;
  // The Time Correct value, which decides whether swing applies; the step's length comes from
  // divisions.
  int v;
  float divisions, window, strength;
  int64_t want;
};

// The window is a share of half a step: 50 % of 120 ticks lets notes up to 60 ticks from the grid
// move. The strength is the share of the way they go: tick 200 is 40 short of 240, so 50 % moves
// it by 20 to 220.
TEST(RecQuantizeSnap, Cases) {
  const snap_case cases[] = {
      // 1/16: half a step rounds down, the sign is kept
      {1, 0, 0, 119, 5, 16, 100, 100, 0},
      {1, 0, 0, 120, 5, 16, 100, 100, 0},
      {1, 0, 0, 121, 5, 16, 100, 100, 240},
      {1, 0, 0, -121, 5, 16, 100, 100, -240},
      // strength 50: half-way
      {1, 0, 0, 200, 5, 16, 100, 50, 220},
      // window 50: 60 ticks off moves, 61 stays
      {1, 0, 0, 60, 5, 16, 50, 100, 0},
      {1, 0, 0, 61, 5, 16, 50, 100, 61},
      {1, 0, 0, 179, 5, 16, 50, 100, 179},
      // swing on odd steps only: 66 % by 76, 75 % by 120, 50 % not at all
      {1, 0.64f, 0, 230, 5, 16, 100, 100, 316},
      {1, 0.64f, 0, 470, 5, 16, 100, 100, 480},
      {1, 1.0f, 0, 240, 5, 16, 100, 100, 360},
      {1, 0, 0, 240, 5, 16, 100, 100, 240},
      // whole bars and value 12 never swing
      {1, 0.64f, 0, 3800, 0, 1, 100, 100, 3840},
      {1, 0.64f, 0, 3800, 12, 1.5f, 100, 100, 3840},
      // the tick offset is added to the move
      {1, 0, 10, 121, 5, 16, 100, 100, 250},
      // off, no divisions or 960 divisions: unchanged
      {0, 0, 0, 121, 5, 16, 100, 100, 121},
      {1, 0, 0, 121, 5, 0, 100, 100, 121},
      {1, 0, 0, 121, 5, 960, 100, 100, 121},
      // more divisions than ticks in a bar: no step to snap to
      {1, 0, 0, 121, 5, 4000, 100, 100, 121},
  };
  for (const snap_case& c : cases) {
    recq_quantiser q{c.on, c.swing, c.offset};
    EXPECT_EQ(recq_snap(q, c.t, c.v, c.divisions, c.window, c.strength), c.want)
        << "t " << c.t << " v " << c.v << " swing " << c.swing << " window " << c.window << " strength " << c.strength;
  }
}

// With triplet grids hidden, the list is 0 and the odd values up to 9; with them shown it is 0 to
// 10. A value missing from the list takes the position of the next smaller entry, as 4 takes that
// of 3, and 10 that of 9. Value 15 gives -1, and an empty list gives 0.
TEST(RecQuantizeSnap, GridListsAndPositions) {
  int list[11];
  ASSERT_EQ(recq_grid_list(1, list), 6);
  EXPECT_EQ(std::vector<int>(list, list + 6), (std::vector<int>{0, 1, 3, 5, 7, 9}));
  ASSERT_EQ(recq_grid_list(0, list), 11);
  EXPECT_EQ(list[10], 10);
  const int plain[] = {0, 1, 3, 5, 7, 9};
  struct {
    int value, want;
  } cases[] = {{5, 3}, {4, 2}, {10, 5}, {0, 0}, {13, 0}, {15, -1}};
  for (auto c : cases) EXPECT_EQ(recq_pos(plain, 6, c.value), c.want) << c.value;
  EXPECT_EQ(recq_pos(plain, 0, 5), 0);
  // K2's index over 1/8, 1/16, 1/32: grids off the list find the nearest fine one or none
  struct {
    int value, want;
  } k2[] = {{3, 0}, {4, 0}, {5, 1}, {6, 1}, {7, 2}, {9, 2}, {11, 2}, {1, -1}, {0, -1}, {12, -1}, {13, -1}};
  for (auto c : k2) EXPECT_EQ(recq_k2_index(c.value), c.want) << c.value;
}

// Which snap redirects fail to go in, and which the all-or-none puts back (by index).
std::string snap_failing, snap_restored;

// The installation goes on after a failure: when redirect 0 fails, 1 and 2 still go in and are
// then put back. The failed one isn't restored, as it never went in, so with three failures
// nothing is.
TEST(RecQuantizeSnap, RedirectsGoInAllOrNone) {
  struct {
    const char *failing, *restored;
    int all;
  } cases[] = {{"", "", 1}, {"0", "12", 0}, {"1", "02", 0}, {"2", "01", 0}, {"012", "", 0}};
  for (auto c : cases) {
    snap_failing = c.failing;
    snap_restored.clear();
    // The log keeps growing over the cases, so each compares with the count before it: one more
    // line on a failure, none on success.
    const int before = count_of(log_text(), "recq: snap redirects not all in -- all off");
    auto install = [](int i) { return snap_failing.find(char('0' + i)) == std::string::npos ? 0 : -1; };
    auto restore = [](int i) { snap_restored += char('0' + i); };
    EXPECT_EQ(recq_snap_all_or_none(install, restore), c.all) << c.failing;
    EXPECT_EQ(snap_restored, c.restored) << c.failing;
    EXPECT_EQ(count_of(log_text(), "recq: snap redirects not all in -- all off"), before + 1 - c.all) << c.failing;
  }
}

// ---- K2 on Step Edit ----

TEST_F(RecQuantize, K2StepsTheTimeCorrectFromAQuarterToTheFinestEnd) {
  // K2 has three places, 1/8, 1/16 and 1/32: the knob's bottom, middle and top select values 3, 5
  // and 7.
  set_tc(1);  // 1/4: off K2's list, its takeover target is 1/8
  EXPECT_EQ(recq_cc(17, 64, 0, 0), 1) << "the knob at the middle: 1/16";
  EXPECT_EQ(calls, (std::vector<std::string>{"tc 5"}));
  clock_ms += 100;
  EXPECT_EQ(recq_cc(17, 127, 0, 0), 1);
  EXPECT_EQ(calls.back(), "tc 7");
  EXPECT_EQ(recq_cc(17, 127, 0, 0), 1) << "the same position again writes nothing";
  EXPECT_EQ(calls.size(), 2u);
}

// The dialog's pending grid ends with the dialog: after a cancel K2 takes its target from the
// user's 1/4 (1/8, index 0), so the knob at its bottom writes nothing.
TEST_F(RecQuantize, K2AfterACancelledDialogTakesTheRealTimeCorrect) {
  // In pickup mode the knob writes nothing until it has met the current value, so the target
  // decides what the first turn does.
  takeover = kTakePickup;
  set_tc(1);
  char text[32];
  int level;
  // Leaves 1/64 pending in the dialog. If it survived the cancel, K2's target would be 1/32 at the
  // top and the knob at 0 wouldn't meet it.
  recq_value(2, 127, text, sizeof text, &level);
  EXPECT_STREQ(text, "1/64");
  recq_answer(1);
  EXPECT_EQ(recq_cc(17, 0, 0, 0), 1);
  EXPECT_TRUE(calls.empty()) << "the knob meets 1/8, the target";
  clock_ms += 100;
  // The knob met its target on the turn before, so this one may write.
  EXPECT_EQ(recq_cc(17, 127, 0, 0), 1);
  EXPECT_EQ(calls, (std::vector<std::string>{"tc 7"}));
}

TEST_F(RecQuantize, K2LeftToTheStock) {
  EXPECT_EQ(recq_cc(16, 127, 0, 0), 0) << "only K2";
  EXPECT_EQ(recq_cc(17, 127, 1, 0), 0) << "SHIFT";
  EXPECT_EQ(recq_cc(17, 127, 0, 1), 0) << "ERASE";
  // B2 is followed through its press and release, and K2 is the stock's for as long as it is down.
  recq_note(13, 127);
  EXPECT_EQ(recq_cc(17, 127, 0, 0), 0) << "B2 held";
  recq_note(13, 0);
  hide = 0;
  EXPECT_EQ(recq_cc(17, 127, 0, 0), 0) << "triplet grids shown";
  hide = 1;
  set_tc(12);
  // Stored directly, since set_tc would look up 15 in the grid table.
  holder.put<int32_t>(L::tcholder_value, 15);
  EXPECT_EQ(recq_cc(17, 127, 0, 0), 0) << "no Time Correct value";
  EXPECT_TRUE(calls.empty());
}

// ---- the dialog ----

TEST_F(RecQuantize, DoItWritesWhatWasTurned) {
  // Turns the three rows and confirms with 3. Swing 71 % is written as (71 - 50) / 25 = 0.84. The
  // grid steps from value 5 to 3, as triplets are hidden, and its level is position 2 of 5, which
  // is 40.
  char text[32];
  int level = 0;
  recq_value(0, -1, text, sizeof text, &level);
  EXPECT_STREQ(text, "50%");
  EXPECT_EQ(level, 0);
  recq_value(0, 100, text, sizeof text, &level);  // 100 x 26 / 128 + 50
  EXPECT_STREQ(text, "70%");
  recq_value(0, 200, text, sizeof text, &level);
  EXPECT_STREQ(text, "71%");
  recq_value(1, 54, text, sizeof text, &level);  // 54 x 100 / 127
  EXPECT_STREQ(text, "42");
  EXPECT_EQ(level, 42);
  recq_value(2, 201, text, sizeof text, &level);  // 1/16 back one: 1/8
  EXPECT_STREQ(text, "1/8");
  EXPECT_EQ(level, 40);
  EXPECT_TRUE(calls.empty()) << "nothing is written before Do It!";
  recq_answer(3);
  EXPECT_EQ(calls, (std::vector<std::string>{"float +32 42.0000", "sidecar 42", "float +16 0.8400", "tc 3"}));
}

// The swing knob at 127 gives 127 x 26 / 128 = 25, added to 50: 75 %. Steps past an end leave the
// value there instead of wrapping round.
TEST_F(RecQuantize, DialogEndsAtTheLimits) {
  char text[32];
  int level = 0;
  recq_value(0, 127, text, sizeof text, &level);
  EXPECT_STREQ(text, "75%");
  EXPECT_EQ(level, 100);
  recq_value(0, 200, text, sizeof text, &level);
  EXPECT_STREQ(text, "75%");
  recq_value(1, 0, text, sizeof text, &level);
  recq_value(1, 201, text, sizeof text, &level);
  EXPECT_STREQ(text, "0");
  recq_value(2, 127, text, sizeof text, &level);
  EXPECT_STREQ(text, "1/64");
  recq_value(2, 200, text, sizeof text, &level);
  EXPECT_STREQ(text, "1/64");
  EXPECT_EQ(level, 100);
}

// Two ways to write nothing: confirming with 3 when the row was only read, and cancelling with 1
// after a turn.
TEST_F(RecQuantize, CancelOrNoTurnWritesNothing) {
  char text[32];
  int level;
  recq_value(1, -1, text, sizeof text, &level);
  recq_answer(3);  // nothing turned
  recq_value(1, 54, text, sizeof text, &level);
  recq_answer(1);
  EXPECT_TRUE(calls.empty());
}

TEST_F(RecQuantize, TheZoomKeepsTheNewGridAside) {
  set_user_takes = 1;
  EXPECT_EQ(recq_cmd("qset", 7), 1);
  EXPECT_TRUE(calls.empty()) << "the zoom took the value for later";
  set_user_takes = 0;
  EXPECT_EQ(recq_cmd("qset", 7), 1);
  EXPECT_EQ(calls, (std::vector<std::string>{"tc 7"}));
  // -1 is the answer for a value that is no Time Correct grid, unlike 0 for a word that isn't
  // handled.
  EXPECT_EQ(recq_cmd("qset", 15), -1);
}

// ---- the stored strength ----

TEST_F(RecQuantize, StoredStrengthLoads) {
  recq_strength_load(42);
  EXPECT_FLOAT_EQ(f32(quant, L::quant_strength), 42);
  recq_strength_load(-3);  // a negative one is no stored value
  // Without a stored value the strength goes back to 100. The load of 100 that follows finds it
  // there already, so there are two writes for three loads.
  EXPECT_FLOAT_EQ(f32(quant, L::quant_strength), 100);
  recq_strength_load(100);
  EXPECT_EQ(calls.size(), 2u) << "the same value is not written again";
}

TEST_F(RecQuantize, StrengthWaitsForTheQuantiser) {
  located = false;
  recq_strength_load(42);
  // The quantiser still can't be reached, so this call must keep the strength for a later one
  // instead of dropping it.
  recq_quant_found();
  EXPECT_TRUE(calls.empty());
  located = true;
  recq_quant_found();
  EXPECT_FLOAT_EQ(f32(quant, L::quant_strength), 42);
  recq_quant_found();
  EXPECT_EQ(calls.size(), 1u) << "applied once";
}

// ---- the redirects ----

TEST_F(RecQuantize, RecordingSnapsToTheUsersGridWhileTheZoomHoldsTheStocks) {
  quant.put<float>(L::quant_swing, 0.64f);
  set_tc(7);  // the zoom's 1/32
  user = 5;
  ours = 7;
  int64_t t = 250;
  recq_on_rec_snap(quant.at(), &t);
  EXPECT_EQ(t, 316) << "1/16 swung, not 1/32";
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(recq_on_snap_repeat(quant.at(), 250), 316);
  EXPECT_FLOAT_EQ(recq_on_snap_divs(quant.at()), 16);
  // The current grid 7 is no longer the one the zoom set, so the kept user grid doesn't apply and
  // the stock's snap must run.
  ours = 3;  // the user set 1/32 since: the stock's own grid
  t = 250;
  recq_on_rec_snap(quant.at(), &t);
  EXPECT_EQ(calls, (std::vector<std::string>{"stock rec 250"}));
  EXPECT_EQ(t, -7);
}

// Strength 40 would move tick 200 by 16 to 216; the command must ignore the strength and reach
// 240.
TEST_F(RecQuantize, TimeCorrectMovesAllTheWay) {
  quant.put<float>(L::quant_strength, 40);
  settings.put<uint8_t>(L::qsettings_flags, 0);  // recording does not quantise: the command still does
  EXPECT_EQ(recq_on_tc_snap(quant.at(), 200), 240);
  EXPECT_TRUE(calls.empty());
  controller.put<uintptr_t>(L::stepedit_tc_holder, 0);
  EXPECT_EQ(recq_on_tc_snap(quant.at(), 200), 200);
  EXPECT_EQ(calls, (std::vector<std::string>{"stock tick"})) << "no holder: the stock's own snap";
}

TEST_F(RecQuantize, SwingTestWordOnlyWithDebug) {
  recq_use(fake(), 0);
  EXPECT_EQ(recq_cmd("rqswing", 60), 0) << "not handled";
  EXPECT_FLOAT_EQ(f32(quant, L::quant_swing + L::fcell_value), 0);
  recq_use(fake(), 1);
  // The number is hundredths of the swing's 0 to 1 range and not the percentage of the dialog: 60
  // is stored as 0.6, which the dialog would count as 65 %.
  EXPECT_EQ(recq_cmd("rqswing", 60), 1);
  EXPECT_FLOAT_EQ(f32(quant, L::quant_swing + L::fcell_value), 0.6f);
}

// Without a question the popup call is swallowed; under one, it goes through to the stock once.
TEST_F(RecQuantize, StockPopupOnlyUnderAQuestion) {
  recq_popup(1, 2, 3);
  EXPECT_TRUE(calls.empty());
  question = 1;
  recq_popup(1, 2, 3);
  EXPECT_EQ(calls, (std::vector<std::string>{"popup"}));
}

}  // namespace
