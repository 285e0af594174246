// Pad Mix's Input rows through the refresh: the row actions and the remove dialog act on the
// slot behind the rotated row; the edit check keeps one closure in flight.
#include <gtest/gtest.h>

#include <vector>

#include "mixer/padmix/padmix_actions.h"
#include "mixer/padmix/padmix_actions_run.h"
#include "mixer/padmix/padmix_input.h"
#include "padmix_world.h"
#include "ui/dialog.h"

using namespace padmix_world;

namespace {

std::vector<padmix_action> actions;
void capture(const padmix_action* a) {
  actions.push_back(*a);
  padmix_action none;
  padmix_action_take(&none);  // the one in flight is done
}

struct input_rows : world {
  // Input slots: 0 Pad FX, 1 Delay, 2 empty, 3 another effect; rows 0, 1, 2 are slots 1, 2, 3.
  input_rows() {
    uintptr_t chain = chain_of(input.at());
    load(chain, 0, fx_kind::pad_fx);
    load(chain, 1, fx_kind::delay);
    load(chain, 3, fx_kind::long_name);
    padmix_input_reset();
    padmix_in_use(nullptr);
    padmix_action_use_poster(capture);
    actions.clear();
    padmix_st().level = PM_INPUT;
    padmix_st().open = 1;
    padmix_refresh();
  }
  ~input_rows() {
    padmix_action_use_poster(nullptr);
    padmix_st().open = 0;
  }
  static void press(int row, int button, int shift = 0) {
    padmix_st().row = row;
    padmix_note(button, 127, shift);
    padmix_note(button, 0, shift);
  }
};

TEST(PadmixInputRows, ActionsTakeTheSlotBehindTheRow) {
  input_rows w;
  struct {
    int row, button, kind, slot, value;  // kind 0: no action
  } cases[] = {
      {0, PMB_PUSH, 1, 1, 0},   // enable toggle of slot 1
      {2, PMB_PUSH, 1, 3, 0},
      {1, PMB_PUSH, 0, 0, 0},   // an empty row opens instead
      {0, PMB_PLUS, 0, 0, 0},   // slot 0 is no destination
      {0, PMB_MINUS, 3, 1, 1},
      {2, PMB_PLUS, 3, 3, -1},
      {2, PMB_MINUS, 0, 0, 0},  // past slot 3
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "row " << c.row << " button " << c.button);
    actions.clear();
    w.press(c.row, c.button);
    if (!c.kind) {
      EXPECT_TRUE(actions.empty());
      continue;
    }
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0].kind, c.kind);
    EXPECT_EQ(actions[0].level, PM_INPUT);
    EXPECT_EQ(actions[0].slot, c.slot);
    EXPECT_EQ(actions[0].value, c.value);
  }
  // A record of another level names no slot of this one.
  padmix_st().level = PM_TRACK;
  actions.clear();
  w.press(0, PMB_PUSH);
  EXPECT_TRUE(actions.empty());
}

TEST(PadmixInputRows, RemoveDialogAsksAboutTheRowsSlot) {
  input_rows w;
  padmix_view v;
  padmix_view_copy(&v);
  dialog_spec d;
  EXPECT_EQ(padmix_remove_spec(PM_INPUT, 1, &v, &d), -1) << "row 2 is the empty slot 2";
  ASSERT_EQ(padmix_remove_spec(PM_INPUT, 0, &v, &d), 0);
  EXPECT_STREQ(d.lines[0], "1 Delay");
  d.answer(3);
  ASSERT_EQ(actions.size(), 1u);
  EXPECT_EQ(actions[0].kind, 2);
  EXPECT_EQ(actions[0].slot, 1);
  EXPECT_EQ(actions[0].program, w.input.at());
  EXPECT_EQ(actions[0].uid, 0x41446c79u) << "the identity of the slot it deletes";
}

std::vector<ui_closure> queued;

TEST(PadmixInputRows, EditCheckKeepsOneClosureInFlight) {
  world w;
  padmix_input_reset();
  queued.clear();
  w.stock.post = [](ui_closure* c) { queued.push_back(*c); };
  padmix_st().editing = 1;
  padmix_edit_check_post();
  padmix_edit_check_post();
  ASSERT_EQ(queued.size(), 1u);
  queued[0].invoker(queued[0].captured);
  EXPECT_EQ(padmix_st().editing.load(), 0) << "no edit screen shows: the edit ended";
  padmix_edit_check_post();
  EXPECT_EQ(queued.size(), 2u) << "posted again once the first ran";
}

}  // namespace
