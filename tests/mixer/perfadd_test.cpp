// The effect-add prompts and the Input FX shortcut on a stock and neighbours the test plays.
#include "mixer/perfadd.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mixer/recfx.h"
#include "ui/dialog.h"

namespace {

// The KNOB FX button: its mode manager, shifted flag and state word.
struct fake_button {
  uintptr_t modes = 0x777;
  uint8_t shifted = 0;
  uint8_t reserved[3] = {};
  uint32_t state = 0;
};

struct world {
  int kfx_slot = -1, free_slot = 2, dialog = 0, question = 0, add_result = 0;
  int shown[4] = {};
  int side[4] = {-2, -2, -2, -2};
  std::vector<std::string> calls, titles;
  std::vector<void (*)()> posted;
};
world w;

perfadd_stock stock() {
  perfadd_stock s{};
  s.button = [](uintptr_t, int pressed) { w.calls.push_back("stock " + std::to_string(pressed)); };
  s.open_subscreen = [](uintptr_t modes, int id) { w.calls.push_back("sub " + std::to_string(modes) + " " + std::to_string(id)); };
  s.post = [](void (*fn)()) { w.posted.push_back(fn); };
  s.button_modes = 0, s.button_shifted = 8, s.button_state = 12;
  s.knobfx_slot = [] { return w.kfx_slot; };
  s.master = [] { return uintptr_t(0x100); };
  s.dialog_open = [] { return w.dialog; };
  s.question = [] { return w.question; };
  s.ask = [](const dialog_spec* d) {
    w.titles.push_back(std::string(d->title) + "|" + d->lines[0] + "|" + d->b2_label + "|" + d->b3_label);
    return 0;
  };
  s.screen_shown = [](int row) { return w.shown[row]; };
  s.side_row = [](int row) { return w.side[row]; };
  s.add = [](int kind, int slot) {
    w.calls.push_back("add " + std::to_string(kind) + " " + std::to_string(slot));
    return w.add_result;
  };
  s.free_row = [](int) { return w.free_slot; };
  s.show_master = [](uintptr_t modes) { w.calls.push_back("mixer " + std::to_string(modes)); };
  return s;
}

struct Perfadd : ::testing::Test {
  perfadd_stock s = stock();
  fake_button button;
  void SetUp() override {
    w = world{};
    perfadd_use(&s);
  }
  void TearDown() override { perfadd_use(nullptr); }
  int press(int pressed = 1) { return perfadd_on_button(uintptr_t(&button), pressed); }
  void answer(int a) {
    perfadd_answer(a);
    auto jobs = w.posted;
    w.posted.clear();
    for (auto fn : jobs) fn();
  }
};

}  // namespace

// Where each answer puts the effect, and the KNOB FX press carried out after a Knob FX came in.
TEST_F(Perfadd, AnswersRouteTheEffect) {
  struct {
    const char* name;
    int shifted, free_slot;
    std::vector<int> answers;
    std::vector<std::string> calls;
    size_t questions;
  } cases[] = {
      {"Hidden", 0, 2, {2}, {"add 4 -1", "stock 1"}, 1},
      {"Insert", 0, 2, {3}, {"add 4 2", "stock 1"}, 1},
      {"Insert shifted", 1, 1, {3}, {"add 4 1", "sub 1911 8357"}, 1},
      {"Insert full, Use Hidden", 0, -1, {3, 2}, {"add 4 -1", "stock 1"}, 2},
      {"Insert full, Mixer", 0, -1, {3, 3}, {"mixer 1911"}, 2},
      {"cancelled", 0, 2, {1}, {}, 1},
  };
  for (const auto& c : cases) {
    w = world{};
    w.free_slot = c.free_slot;
    button.shifted = uint8_t(c.shifted);
    EXPECT_EQ(press(), 1) << c.name;
    for (int a : c.answers) answer(a);
    EXPECT_EQ(w.calls, c.calls) << c.name;
    ASSERT_EQ(w.titles.size(), c.questions) << c.name;
    EXPECT_EQ(w.titles[0], "ADD KNOB FX?|There is no Knob FX insert|Hidden|Insert") << c.name;
    if (c.questions > 1) {
      EXPECT_EQ(w.titles[1], "MASTER FULL|Free a slot on the Master|Use Hidden|Mixer") << c.name;
    }
  }
}

// The stock keeps KNOB FX with a Knob FX on the master, with a dialog or Question up, and for a
// plain press that leaves its open screen; a release never asks.
TEST_F(Perfadd, PressesLeftToTheStock) {
  struct {
    const char* name;
    void (*set)(fake_button&);
    int pressed;
  } cases[] = {
      {"Knob FX there", [](fake_button&) { w.kfx_slot = 7; }, 1},
      {"dialog open", [](fake_button&) { w.dialog = 1; }, 1},
      {"Question", [](fake_button&) { w.question = 1; }, 1},
      {"screen open", [](fake_button& b) { b.state = 1; }, 1},
      {"release", [](fake_button&) {}, 0},
  };
  for (const auto& c : cases) {
    w = world{};
    button = fake_button{};
    c.set(button);
    EXPECT_EQ(press(c.pressed), 0) << c.name;
    EXPECT_EQ(w.calls, std::vector<std::string>{"stock " + std::to_string(c.pressed)}) << c.name;
    EXPECT_TRUE(w.titles.empty()) << c.name;
  }
  button.state = 1, button.shifted = 1;
  EXPECT_EQ(press(), 1) << "a shifted press always counts";
}

// An effect screen asks once per opening while the side file has it off; an unset row never.
TEST_F(Perfadd, OffEffectScreensAsk) {
  w.side[2] = 0;
  w.shown[1] = w.shown[2] = 1;
  perfadd_watch();
  perfadd_watch();
  ASSERT_EQ(w.titles.size(), 1u);
  EXPECT_EQ(w.titles[0], "FLEX BEAT IS OFF|Flex Beat is off.|Hidden|Insert");
  answer(3);
  EXPECT_EQ(w.calls, std::vector<std::string>{"add 2 2"}) << "no KNOB FX press after another effect";
  w.shown[2] = 0;
  perfadd_watch();
  w.shown[2] = 1;
  perfadd_watch();
  EXPECT_EQ(w.titles.size(), 2u) << "a new opening";
}

// The job adds the row that was answered, though a KNOB FX press asked again before it ran.
TEST_F(Perfadd, TheJobKeepsTheAnsweredRow) {
  w.side[2] = 0;
  w.shown[2] = 1;
  perfadd_watch();
  perfadd_answer(2);
  press();
  ASSERT_EQ(w.titles.size(), 2u);
  auto jobs = w.posted;
  w.posted.clear();
  for (auto fn : jobs) fn();
  EXPECT_EQ(w.calls, std::vector<std::string>{"add 2 -1"});
}

// One answer job at a time.
TEST_F(Perfadd, OneAnswerJobInFlight) {
  press();
  perfadd_answer(2);
  press();
  perfadd_answer(2);
  EXPECT_EQ(w.posted.size(), 1u);
}

namespace {
int sr_front = 1, chain_on = 1, inputs_shown = 0;
uintptr_t input_chain = 0x40;
const recfx_env kRecEnv = {[] { return sr_front; }, [] { return input_chain; }, [](uintptr_t) { return chain_on; },
                           [] { inputs_shown++; }};
}  // namespace

// SHIFT+B2 on Sample Record takes the press and its release; the label follows the input's chain.
TEST(Recfx, ShiftB2AndLabel) {
  recfx_use(&kRecEnv);
  EXPECT_EQ(recfx_note(13, 127), 0) << "without SHIFT";
  EXPECT_EQ(recfx_label(), -1);
  recfx_shift(1);
  EXPECT_EQ(recfx_label(), 1);
  chain_on = 0;
  EXPECT_EQ(recfx_label(), 0);
  EXPECT_EQ(recfx_note(14, 127), 0) << "another button";
  EXPECT_EQ(recfx_note(13, 127), 1);
  EXPECT_EQ(inputs_shown, 1);
  EXPECT_EQ(recfx_note(13, 0), 1) << "the taken press's release";
  EXPECT_EQ(recfx_note(13, 0), 0);
  sr_front = 0;  // the Question over it
  EXPECT_EQ(recfx_note(13, 127), 0);
  EXPECT_EQ(recfx_label(), -1);
  sr_front = 1, input_chain = 0;
  EXPECT_EQ(recfx_label(), -1) << "no input chain";
  recfx_use(nullptr);
  EXPECT_EQ(recfx_label(), -1);
}
