// The Knob FX quick pick on an injected clock, with the UI thread's queue run by the test: the
// hold-and-turn switch with its fade-out, the stock's own meanings kept, and B3 Bypass.
#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "core/regions.h"
#include "log_capture.h"
#include "mixer/fxfilter.h"
#include "mixer/kfxpick.h"

namespace {

constexpr uintptr_t kKfx = 0x4000000, kEffectA = 0x5000000, kEffectB = 0x5000100;

struct world {
  int64_t now = 1000;
  int slot = 3, master_on = 1, row = 0, fade = 1, rows = 28;
  uintptr_t fx = kEffectA;
  int question = 0, dialog = 0, knob_fx_screen = 0, setting = 1, message = 0;
  uint32_t hidden = 0;
  std::vector<std::string> calls;
  std::deque<ui_closure> queue;
  int label_updates = 0;
  bool label_shown = false;
};
world w;

void record(const char* what, long a, long b) {
  char line[64];
  snprintf(line, sizeof line, "%s %ld %ld", what, a, b);
  w.calls.push_back(line);
}

const kfxpick_env kEnv = {
    .load_row =
        [](uintptr_t, long row, long enable) {
          record("load", row, enable);
          w.row = int(row);
          w.master_on = int(enable);
          w.fx = kEffectB;
        },
    .set_bypass =
        [](uintptr_t, int bypass) {
          record("bypass", bypass, 0);
          w.master_on = !bypass;
        },
    .post = [](ui_closure* c) { w.queue.push_back(*c); },
    .knobfx = [] { return kKfx; },
    .slot = [] { return w.slot; },
    .fx = [] { return w.fx; },
    .master_on = [] { return w.master_on; },
    .dry_next = [](int on) { record("dry", on, 0); },
    .rows = [](uintptr_t) { return w.rows; },
    .current_row = [](uintptr_t) { return w.row; },
    .fade_state = [](uintptr_t) { return w.fade; },
    .row_name = [](uintptr_t, int row, char* out, size_t n) {
      snprintf(out, n, "%s", fxfilter_name(row));
      return 1;
    },
    .question = [] { return w.question; },
    .dialog = [] { return w.dialog; },
    .padmix = [] { return 0; },
    .renaming = [] { return 0; },
    .fx_select = [] { return 0; },
    .message = [] { return w.message; },
    .note_repeat = [] { return 0; },
    .knob_fx_screen = [] { return w.knob_fx_screen; },
    .bypass_setting = [] { return w.setting; },
    .now_ms = [] { return w.now; },
    .update =
        [](int id, const uint32_t*, int show) {
          if (id == REGION_kfxpick) {
            w.label_updates++;
            w.label_shown = show;
          }
          return 0;
        },
};

const fxfilter_stock kFilter = {
    .base = 0,
    .screen_class = 1,
    .kfx_class = 2,
    .screen_state = 0,
    .screen_knobfx = 0,
    .screen_list = 0,
    .list_owner = 0,
    .list_highlight = 0,
    .list_flags = 0,
    .kfx_row = 0,
    .screen = nullptr,
    .knobfx = nullptr,
    .rows = [](uintptr_t) { return w.rows; },
    .hidden = [](int row) { return row >= 0 && row < 28 ? int(w.hidden >> row & 1) : 0; },
    .turn = nullptr,
    .encoder = nullptr,
};

// Runs the UI queue, the clock moving on by `step` ms before each closure, until it is empty.
void run_ui(int64_t step = 0, int limit = 1000) {
  while (!w.queue.empty() && limit-- > 0) {
    ui_closure c = w.queue.front();
    w.queue.pop_front();
    w.now += step;
    c.invoker(c.captured);
  }
}

class Kfxpick : public ::testing::Test {
 protected:
  void SetUp() override {
    w = world{};
    kfxpick_reset_for_test();
    kfxpick_use(&kEnv);
    fxfilter_use(&kFilter);
  }
  static int press() { return kfxpick_note(kKfxpickButton, 127, 0); }
  static int release() { return kfxpick_note(kKfxpickButton, 0, 0); }
  static int turn(int steps) { return kfxpick_cc(kKfxpickEncoder, steps >= 0 ? steps : steps + 128); }
};

TEST_F(Kfxpick, HoldTurnReleaseFadesOutThenLoadsTheThirdVisibleRow) {
  w.hidden = (1u << 2) | (1u << 4);
  ASSERT_EQ(press(), 1);
  EXPECT_EQ(kfxpick_shown(), 0);  // not before a turn or 250 ms
  EXPECT_EQ(turn(1), 1);
  EXPECT_EQ(kfxpick_shown(), 1);  // from the first turn on
  EXPECT_EQ(kfxpick_target(0), 1);
  turn(1);
  turn(1);
  EXPECT_EQ(kfxpick_target(0), 5);  // rows 1, 3, 5: past the two hidden ones
  EXPECT_EQ(release(), 1);
  EXPECT_EQ(kfxpick_shown(), 0);
  ASSERT_EQ(w.queue.size(), 1u);
  run_ui();  // the switch starts the fade-out; the fade checks follow without a worker
  ASSERT_EQ(w.calls, (std::vector<std::string>{"bypass 1 0"}));
  w.fade = 0;
  run_ui(5);
  EXPECT_EQ(w.calls, (std::vector<std::string>{"bypass 1 0", "dry 1 0", "load 5 1", "dry 0 0"}));
  EXPECT_EQ(w.row, 5);
  std::string log = log_text();
  EXPECT_NE(log.find("kfxpick: Delay (row 0) -> Reverb Medium (row 5, on)\n"), std::string::npos) << log;
}

TEST_F(Kfxpick, ListShowsAfter250msWithoutATurn) {
  press();
  w.now += 249;
  EXPECT_EQ(kfxpick_shown(), 0);
  w.now += 1;
  EXPECT_EQ(kfxpick_shown(), 1);
  w.question = 1;
  EXPECT_EQ(kfxpick_shown(), 0);
}

TEST_F(Kfxpick, StockMeaningsKept) {
  // a plain click: the stock gets the press and release at the release
  ASSERT_EQ(press(), 1);
  EXPECT_EQ(release(), 2);
  // K2 before a turn: the press goes to the stock, then the turn
  press();
  EXPECT_EQ(kfxpick_cc(17, 1), 2);
  EXPECT_EQ(turn(1), 0);  // the hold is the stock's now
  EXPECT_EQ(release(), 0);
  // another button before a turn: the press first, then that button
  press();
  EXPECT_EQ(kfxpick_note(14, 127, 0), 3);
  EXPECT_EQ(kfxpick_note(14, 127, 0), 0);
  EXPECT_EQ(release(), 0);
  // after a turn a knob is not the quick pick's
  press();
  turn(1);
  EXPECT_EQ(kfxpick_cc(16, 5), 0);
  EXPECT_EQ(kfxpick_note(14, 127, 0), 0);
  // SHIFT held, or no Knob FX on the master: the stock's
  EXPECT_EQ(kfxpick_note(kKfxpickButton, 127, 1), 0);
  release();
  w.fade = 0;
  run_ui();
  w.slot = -1;
  EXPECT_EQ(press(), 0);
  w.slot = 3;
  w.dialog = 1;
  EXPECT_EQ(press(), 0);
}

// A pad goes through the pad chain, not the note chain: it ends a hold before a turn the same way.
TEST_F(Kfxpick, PadBeforeATurnEndsTheHold) {
  press();
  EXPECT_EQ(kfxpick_pad(nullptr, 0), 0);  // a pad release leaves the hold alone
  EXPECT_EQ(kfxpick_pad(nullptr, 1), 0);  // never consumed: the pad goes on to the stock
  EXPECT_EQ(turn(1), 0);
  EXPECT_EQ(release(), 0);  // the stock had the press: no click replayed
  press();
  turn(1);
  kfxpick_pad(nullptr, 1);  // after a turn the hold stays the quick pick's
  EXPECT_EQ(release(), 1);
}

TEST_F(Kfxpick, BypassedSwitchLoadsWithoutAFade) {
  w.master_on = 0;
  press();
  turn(2);
  release();
  run_ui();
  EXPECT_EQ(w.calls, (std::vector<std::string>{"dry 1 0", "load 2 0", "dry 0 0"}));
  std::string log = log_text();
  EXPECT_NE(log.find("kfxpick: Delay (row 0) -> Tape Delay (row 2, bypassed)\n"), std::string::npos) << log;
}

TEST_F(Kfxpick, FadeThatNeverEndsLoadsAfter200ms) {
  press();
  turn(1);
  release();
  run_ui(3);  // the fade state stays 1: checks until 200 ms have passed
  ASSERT_EQ(w.calls.size(), 4u);
  EXPECT_EQ(w.calls[2], "load 1 1");
  std::string log = log_text();
  EXPECT_NE(log.find("kfxpick: fade-out not done in 200 ms (state 1) -- load anyway\n"), std::string::npos) << log;
}

TEST_F(Kfxpick, FadeDroppedWhenTheKnobFxChanges) {
  press();
  turn(1);
  release();
  run_ui(0, 1);  // the switch alone
  w.fx = kEffectB;  // another effect took the slot meanwhile
  run_ui();
  EXPECT_EQ(w.calls, (std::vector<std::string>{"bypass 1 0"}));
  std::string log = log_text();
  EXPECT_NE(log.find("kfxpick: the Knob FX changed during the fade-out -- switch dropped\n"), std::string::npos);
}

TEST_F(Kfxpick, TurnsDuringASwitchFollowIt) {
  w.master_on = 0;
  press();
  turn(1);
  release();
  press();  // held again before the switch ran
  turn(1);
  release();  // a switch is in flight: nothing more posted
  EXPECT_EQ(w.queue.size(), 1u);
  run_ui();
  // the first switch took both turns at once
  EXPECT_EQ(w.calls, (std::vector<std::string>{"dry 1 0", "load 2 0", "dry 0 0"}));
}

// Turns made while the old effect fades out wait for that load, then a follow-up switch applies
// them once, from the new row.
TEST_F(Kfxpick, TurnsDuringAFadeOutFollowTheLoad) {
  press();
  turn(1);
  release();
  run_ui(0, 1);  // the fade-out began
  press();
  turn(2);
  EXPECT_EQ(release(), 1);
  EXPECT_EQ(w.queue.size(), 1u);  // only the fade check: the follow-up waits for it
  w.fade = 0;
  run_ui(1);
  EXPECT_EQ(w.calls, (std::vector<std::string>{"bypass 1 0", "dry 1 0", "load 1 1", "dry 0 0", "bypass 1 0",
                                               "dry 1 0", "load 3 1", "dry 0 0"}));
  EXPECT_EQ(w.row, 3);
}

// While a switch runs, B3 is dropped and the label keeps what it showed through the fade-out.
TEST_F(Kfxpick, SwitchInFlightHoldsB3AndTheLabel) {
  w.knob_fx_screen = 1;
  kfxpick_label_cycle();
  ASSERT_EQ(w.label_updates, 1);
  press();
  turn(1);
  release();
  run_ui(0, 1);  // bypassed for the fade-out
  ASSERT_EQ(w.master_on, 0);
  kfxpick_label_cycle();
  EXPECT_EQ(w.label_updates, 1);
  kfxpick_b3_toggle(nullptr);
  EXPECT_EQ(w.calls, (std::vector<std::string>{"bypass 1 0"}));
  EXPECT_NE(log_text().find("kfxpick: B3 Bypass dropped (no Knob FX, or a switch runs)\n"), std::string::npos);
}

TEST_F(Kfxpick, B3TogglesBypassOnTheKnobFxScreen) {
  EXPECT_EQ(kfxpick_b3(kKfxpickB3, 1, 0), 0);  // not on the Knob FX screen
  w.knob_fx_screen = 1;
  w.setting = 0;
  EXPECT_EQ(kfxpick_bypass_here(), 0);
  EXPECT_EQ(kfxpick_b3(kKfxpickB3, 1, 0), 0);
  w.setting = 1;
  EXPECT_EQ(kfxpick_b3(kKfxpickB3, 1, 1), 0);  // SHIFT+B3 stays the stock's
  EXPECT_EQ(kfxpick_b3(kKfxpickB3, 1, 0), 1);
  EXPECT_EQ(kfxpick_b3(kKfxpickB3, 0, 0), 1);
  EXPECT_EQ(kfxpick_b3(kKfxpickB3, 0, 0), 0);  // a release without its press
  run_ui();
  kfxpick_b3(kKfxpickB3, 1, 0);
  run_ui();
  EXPECT_EQ(w.calls, (std::vector<std::string>{"bypass 1 0", "bypass 0 0"}));
  w.message = 1;
  EXPECT_EQ(kfxpick_bypass_here(), 0);
}

TEST_F(Kfxpick, LabelFollowsTheBypassState) {
  w.knob_fx_screen = 1;
  kfxpick_label_cycle();
  EXPECT_TRUE(w.label_shown);
  kfxpick_label_cycle();
  EXPECT_EQ(w.label_updates, 1);
  w.master_on = 0;
  kfxpick_label_cycle();
  EXPECT_EQ(w.label_updates, 2);
  w.knob_fx_screen = 0;
  kfxpick_label_cycle();
  EXPECT_FALSE(w.label_shown);
}

}  // namespace
