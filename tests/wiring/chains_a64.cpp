// The chains as the device wires them: the rows of the floors below the features get their
// arguments (the knob for the turn counters and the dialog, SHIFT for the dialog's rows).
#include <gtest/gtest.h>

#include <cstdio>
#include <utility>
#include <vector>

#include "core/dispatch.h"
#include "ui/dialog.h"
#include "ui/knobval.h"
#include "wiring/wiring.h"

namespace {
using note_event_pair = std::pair<int, int>;
std::vector<note_event_pair> stock_notes;
int parser_object;
}  // namespace

// The note and velocity reach the dialog's buttons, and ERASE is the dialog's while it is open.
TEST(DeviceChains, FloorRowsGetTheirArguments) {
  dispatch_init();
  wiring_join_chains();
  static std::vector<std::pair<int, int>> rows;
  static int answer_got;
  rows.clear();
  answer_got = 0;
  dispatch_set_note_entry(reinterpret_cast<uintptr_t>(+[](void*, int note, int velocity) {
    stock_notes.emplace_back(note, velocity);
    return 1;
  }));
  stock_notes.clear();
  knobval_use_clock([] { return 5000u; });
  EXPECT_EQ(knobval_key() & 2, 0);
  EXPECT_EQ(cc_dispatch(&parser_object, 17, 70), 0) << "no dialog: the stock takes it";
  EXPECT_EQ(knobval_key() & 2, 2) << "K2 counted as turned";
  dialog_spec d{};
  d.title = "Chain";
  d.b3_label = "Go";
  d.knob_labels[1] = "Level";
  d.shift_knob_labels[1] = "Fine";
  d.value = [](int row, int value, char* text, int size, int* level) {
    if (value >= 0) rows.emplace_back(row, value);
    snprintf(text, size, "%d", value);
    *level = -1;
  };
  d.answer = [](int a) { answer_got = a; };
  ASSERT_EQ(dialog_ask(&d), 0);
  EXPECT_EQ(cc_dispatch(&parser_object, 17, 70), 1);
  EXPECT_EQ(note_dispatch(&parser_object, 49, 127), 0) << "SHIFT always reaches the stock";
  EXPECT_EQ(cc_dispatch(&parser_object, 17 + 128, 71 + 128), 1) << "masked to 7 bits";
  EXPECT_EQ(note_dispatch(&parser_object, 49, 0), 0);
  EXPECT_EQ(rows, (std::vector<std::pair<int, int>>{{1, 70}, {4, 71}}));
  EXPECT_EQ(note_dispatch(&parser_object, 9, 127), 1) << "ERASE is the dialog's while it is open";
  EXPECT_EQ(erase_held(), 1);
  EXPECT_EQ(note_dispatch(&parser_object, 14, 127), 1);
  EXPECT_EQ(answer_got, kAnswerB3);
  EXPECT_EQ(note_dispatch(&parser_object, 14, 0), 1) << "the release of a taken press";
  EXPECT_EQ(note_dispatch(&parser_object, 9, 0), 1);
  EXPECT_EQ(erase_held(), 0);
  EXPECT_EQ(stock_notes, (std::vector<note_event_pair>{}));
  knobval_use_clock(nullptr);
}
