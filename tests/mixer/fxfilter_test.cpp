// The Knob FX list filter: steps over hidden rows, the turn wraps on a screen laid out in this
// process's memory, the own list's entries, scroll and drawing, and the list thread's cycle.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/regions.h"
#include "tests/fake_object.h"
#include "log_capture.h"
#include "mixer/fxdump.h"
#include "mixer/fxfilter.h"

namespace {

constexpr uintptr_t kScreenClass = 0x5C4EE70, kKfxClass = 0x6F00A0, kOtherClass = 0x7123450;
constexpr size_t kState = 16, kKnobfx = 24, kList = 32, kOwner = 0, kHigh = 8, kFlags = 12, kRow = 48;

uint32_t hidden_mask;
int table_rows = 28;
int hidden(int row) { return row >= 0 && row < 28 ? int(hidden_mask >> row & 1) : 0; }
int rows_of(uintptr_t) { return table_rows; }

struct turn_call {
  uintptr_t at;
  int mode, delta;
};
std::vector<turn_call> turns, encoders;

fake_object<256> screen, list, kfx;
uintptr_t shown_screen() { return screen.at(); }
uintptr_t knobfx_object() { return kfx.at(); }

const fxfilter_stock kStock = {
    .base = 0,
    .screen_class = kScreenClass,
    .kfx_class = kKfxClass,
    .screen_state = kState,
    .screen_knobfx = kKnobfx,
    .screen_list = kList,
    .list_owner = kOwner,
    .list_highlight = kHigh,
    .list_flags = kFlags,
    .kfx_row = kRow,
    .screen = shown_screen,
    .knobfx = knobfx_object,
    .rows = rows_of,
    .hidden = hidden,
    .turn = [](uintptr_t s, int mode, int delta) { turns.push_back({s, mode, delta}); },
    .encoder = [](uintptr_t l, int delta) { encoders.push_back({l, 0, delta}); },
};

class Fxfilter : public ::testing::Test {
 protected:
  void SetUp() override {
    hidden_mask = 0;
    table_rows = 28;
    turns.clear();
    encoders.clear();
    screen = {};
    list = {};
    kfx = {};
    screen.put<uint64_t>(0, kScreenClass);
    screen.put<uint16_t>(kState, 2);
    screen.put(kKnobfx, kfx.at());
    screen.put(kList, list.at());
    list.put(kOwner, screen.at());
    kfx.put<uint64_t>(0, kKfxClass);
    kfx.put<int32_t>(kRow, 0);
    highlight(0);
    fxfilter_use(&kStock);
    fxfilter_reset_for_test();
  }
  void highlight(int row, uint32_t flags = 0) {
    list.put<int32_t>(kHigh, row);
    list.put<uint32_t>(kFlags, flags);
  }
};

constexpr uint32_t rows_mask(int from, int to) {
  uint32_t m = 0;
  for (int r = from; r <= to; r++) m |= 1u << r;
  return m;
}

TEST_F(Fxfilter, StepsOverHiddenRowsOnly) {
  struct step_case {
    uint32_t hidden;
    int row, delta, wrap, count, want;
  } cases[] = {
      {rows_mask(1, 5), 0, 1, 0, 28, 6},       // rows 1-5 hidden: one step reaches 6
      {rows_mask(1, 5), 6, -1, 0, 28, 0},
      {rows_mask(1, 5), 0, 3, 0, 28, 8},
      {rows_mask(1, 27), 0, 1, 0, 28, 0},      // nothing visible ahead, no wrap: stays
      {rows_mask(1, 27), 0, 1, 0, 30, 28},     // plugin rows are never hidden
      {rows_mask(0, 27), 3, 2, 0, 28, 5},      // every built-in row hidden: the filter is off
      {0, 0, -1, 1, 28, 27},                   // wrap backwards
      {rows_mask(26, 27), 25, 1, 1, 28, 0},    // wrap forwards over hidden tail rows
      {0, 27, 5, 0, 28, 27},                   // stops at the end without wrap
      {0, 0, 1000000, 1, 28, 0},               // gives up after 4 x count moves
      {0, 7, 3, 0, 0, 7},                      // no rows
      {0, 7, 0, 0, 28, 7},                     // no delta
  };
  for (const step_case& c : cases) {
    hidden_mask = c.hidden;
    EXPECT_EQ(fxfilter_step(c.row, c.delta, c.wrap, c.count), c.want)
        << "hidden 0x" << std::hex << c.hidden << std::dec << " row " << c.row << " delta " << c.delta;
  }
}

TEST_F(Fxfilter, ActiveWhileABuiltInRowShows) {
  hidden_mask = rows_mask(0, 26);
  EXPECT_EQ(fxfilter_active(), 1);
  hidden_mask = rows_mask(0, 27);
  EXPECT_EQ(fxfilter_active(), 0);
}

TEST_F(Fxfilter, TurnWrapSkipsOrDropsAndLogs) {
  hidden_mask = rows_mask(1, 5);
  fxfilter_on_turn(screen.at(), 1, 1);
  ASSERT_EQ(turns.size(), 1u);
  EXPECT_EQ(turns[0].delta, 6);
  EXPECT_EQ(turns[0].mode, 1);
  // bit 0 clear: the delta passes as it came
  fxfilter_on_turn(screen.at(), 2, 1);
  ASSERT_EQ(turns.size(), 2u);
  EXPECT_EQ(turns[1].delta, 1);
  // every row after the highlight hidden, no wrap: the turn is dropped
  hidden_mask = rows_mask(1, 27);
  fxfilter_on_turn(screen.at(), 1, 1);
  EXPECT_EQ(turns.size(), 2u);
  // with wrap (bit 8) the turn finds row 0 again: no move, dropped as well
  highlight(0, kFxfilterWrapBit);
  fxfilter_on_turn(screen.at(), 1, -1);
  EXPECT_EQ(turns.size(), 2u);
  std::string log = log_text();
  EXPECT_NE(log.find("fxfilter: turn delta=1 -> 6 (row 0)\n"), std::string::npos) << log;
  EXPECT_NE(log.find("fxfilter: turn delta=1 -> 0 (row 0)\n"), std::string::npos) << log;
}

TEST_F(Fxfilter, SkipPassesTurnsOnWhenTheStockCannotBeRead) {
  hidden_mask = rows_mask(1, 5);
  EXPECT_EQ(fxfilter_skip(screen.at(), 1), 6);
  highlight(40);  // outside the table
  EXPECT_EQ(fxfilter_skip(screen.at(), 1), 1);
  highlight(0);
  table_rows = 27;  // a table too short to be the Knob FX's
  EXPECT_EQ(fxfilter_skip(screen.at(), 1), 1);
  table_rows = 28;
  kfx.put<uint64_t>(0, kOtherClass);
  EXPECT_EQ(fxfilter_skip(screen.at(), 1), 1);
  kfx.put<uint64_t>(0, kKfxClass);
  screen.put<uintptr_t>(kList, 0);  // no list widget
  EXPECT_EQ(fxfilter_skip(screen.at(), 1), 1);
}

TEST_F(Fxfilter, EncoderWrapActsOnlyForTheFxSelectList) {
  hidden_mask = rows_mask(1, 5);
  fxfilter_on_encoder(list.at(), 1);
  ASSERT_EQ(encoders.size(), 1u);
  EXPECT_EQ(encoders[0].delta, 6);
  list.put<uintptr_t>(kOwner, kfx.at());  // a list another object owns
  fxfilter_on_encoder(list.at(), 1);
  ASSERT_EQ(encoders.size(), 2u);
  EXPECT_EQ(encoders[1].delta, 1);
  list.put<uintptr_t>(kOwner, screen.at());
  hidden_mask = rows_mask(1, 27);
  fxfilter_on_encoder(list.at(), 1);
  EXPECT_EQ(encoders.size(), 2u);
}

TEST_F(Fxfilter, EntriesKeepCurrentHighlightedAndPluginRows) {
  int out[64];
  int n = fxfilter_entries(30, 3, 4, rows_mask(1, 5), 1, out);
  EXPECT_EQ(std::vector<int>(out, out + n), (std::vector<int>{0, 3, 4, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17,
                                                              18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29}));
  // with the filter off every row shows; the list holds 64 rows at most
  EXPECT_EQ(fxfilter_entries(70, 0, 0, rows_mask(0, 27), 0, out), 64);
}

TEST_F(Fxfilter, ScrollFollowsTheHighlight) {
  struct scroll_case {
    int first, g, length, want;
  } cases[] = {
      {0, 39, 40, 34}, {34, 39, 40, 34}, {0, 5, 40, 0}, {0, 6, 40, 1}, {20, 10, 40, 10},
      {0, 3, 4, 0},    {30, 3, 4, 0},    {0, 0, 0, 0},  {10, 12, 14, 8},
  };
  for (const scroll_case& c : cases)
    EXPECT_EQ(fxfilter_scroll(c.first, c.g, c.length), c.want) << c.first << " " << c.g << " " << c.length;
}

TEST_F(Fxfilter, ThumbSizeAndPlace) {
  int top = -1, size = -1;
  EXPECT_EQ(fxfilter_thumb(6, 0, &top, &size), 0);
  ASSERT_EQ(fxfilter_thumb(40, 34, &top, &size), 1);  // at the bottom of the track
  EXPECT_EQ(size, 22);
  EXPECT_EQ(top + size, 9 + 150);
  ASSERT_EQ(fxfilter_thumb(40, 0, &top, &size), 1);
  EXPECT_EQ(top, 9);
  ASSERT_EQ(fxfilter_thumb(101, 0, &top, &size), 1);  // 900 / 101 = 8
  EXPECT_EQ(size, 8);
  ASSERT_EQ(fxfilter_thumb(64, 0, &top, &size), 1);   // 900 / 64 = 14
  EXPECT_EQ(size, 14);
}

TEST_F(Fxfilter, DrawsBarBracketsAndThumb) {
  std::vector<uint32_t> px(kFxfilterW * kFxfilterH, 0x123456);
  std::vector<int> entries(28);
  for (int i = 0; i < 28; i++) entries[size_t(i)] = i;
  fxfilter_draw(px.data(), kfx.at(), entries.data(), 28, 22, 23, 25);
  auto at = [&](int x, int y) { return px[size_t(y) * kFxfilterW + size_t(x)]; };
  // entry 23 is shown as k = 1: its bar spans rows 30 to 55
  EXPECT_EQ(at(4, 30), 0x17171Au);
  EXPECT_EQ(at(295, 55), 0x17171Au);
  EXPECT_EQ(at(200, 31), 0x2E2E33u);
  EXPECT_EQ(at(200, 29), 0u);  // cleared, outside every bar
  EXPECT_EQ(at(200, 56), 0u);
  EXPECT_EQ(at(310, 4), 0x777780u);
  EXPECT_EQ(at(305, 162), 0x777780u);
  EXPECT_EQ(at(310, 6), 0u);  // between the bracket's legs
  int thumb = 0;
  for (int y = 0; y < kFxfilterH; y++) thumb += at(309, y) == 0xFFFFFFu && at(310, y) == 0xFFFFFFu;
  EXPECT_EQ(thumb, 900 / 28);
}

TEST_F(Fxfilter, PluginNamesCutTo47Characters) {
  constexpr size_t kRowSize = 352;
  static const char kLong[] = "A plugin whose name runs on well past forty-seven characters";
  std::vector<unsigned char> rows(30 * kRowSize);
  const char* name = kLong;
  memcpy(rows.data() + 29 * kRowSize + 8, &name, sizeof name);  // row 28 has no name
  fake_object<64> table;
  table.put(8, uintptr_t(rows.data()));
  table.put(16, uintptr_t(rows.data() + rows.size()));
  fxcat_stock cat{};
  cat.rows_in_object = 1;
  cat.owner_rows = 8;
  cat.row_size = kRowSize;
  cat.row_bound = 64 * kRowSize;
  fxdump_use_stock(&cat);
  char out[96];
  fxfilter_row_name(table.at(), 29, out, sizeof out);
  EXPECT_EQ(std::string(out), std::string(kLong, 47));
  fxfilter_row_name(table.at(), 28, out, sizeof out);
  EXPECT_STREQ(out, "?");
  fxfilter_row_name(table.at(), 40, out, sizeof out);
  EXPECT_STREQ(out, "?");
  fxfilter_row_name(table.at(), 3, out, sizeof out);
  EXPECT_STREQ(out, "Sample Delay");
  fxdump_use_stock(nullptr);
}

// The list thread's cycle on fakes: the own list and the patch show and hide with the screen,
// and a dialog over it.
struct shown_region {
  bool list = false, patch = false;
  int list_updates = 0;
};
shown_region regions;
int dialog;
int notices;
int update(int id, const uint32_t*, int show) {
  if (id == REGION_fxfilter_list) {
    regions.list = show;
    regions.list_updates++;
  }
  if (id == REGION_fxfilter_b2) regions.patch = show;
  return 0;
}
int picking, pick_target = -1;
const fxfilter_view kView = {
    .pick_shown = [] { return picking; },
    .pick_target = [](int) { return pick_target; },
    .dialog_open = [] { return dialog; },
    .other_screen = [](uintptr_t) { return 0; },
    .limit_notice = [](uintptr_t) { notices++; },
    .vstcheck = nullptr,
    .update = update,
};

TEST_F(Fxfilter, CycleShowsTheListUntilADialogCovers) {
  regions = {};
  dialog = 0;
  notices = 0;
  fxfilter_cycle(kView);
  EXPECT_TRUE(regions.list);
  EXPECT_TRUE(regions.patch);
  EXPECT_EQ(notices, 1);
  fxfilter_cycle(kView);  // nothing changed: nothing drawn
  EXPECT_EQ(regions.list_updates, 1);
  dialog = 1;
  fxfilter_cycle(kView);
  EXPECT_FALSE(regions.list);
  EXPECT_FALSE(regions.patch);
  dialog = 0;
  fxfilter_cycle(kView);
  EXPECT_TRUE(regions.list);
  EXPECT_TRUE(regions.patch);
  EXPECT_EQ(notices, 1);  // once after the list was forgotten
  screen.put<uint16_t>(kState, 0);
  fxfilter_cycle(kView);
  EXPECT_FALSE(regions.list);
  EXPECT_FALSE(regions.patch);
}

// Held KNOB FX wants the list off the FX Select screen: it shows the quick pick's target, without
// the patch, and hides once the target leaves the table.
TEST_F(Fxfilter, CycleShowsTheQuickPickTarget) {
  regions = {};
  dialog = 0;
  screen.put<uint16_t>(kState, 0);
  picking = 1;
  pick_target = 6;
  fxfilter_cycle(kView);
  EXPECT_TRUE(regions.list);
  EXPECT_FALSE(regions.patch);
  pick_target = 28;
  fxfilter_cycle(kView);
  EXPECT_FALSE(regions.list);
  picking = 0;
}

}  // namespace
