// Pad Mix actions: the effect list's rows, specials and cursor, master moves, the Color Comp
// toggle, the on/off filter and the one action in flight.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/builds/build.h"
#include "mixer/fxlist.h"
#include "mixer/padmix/padmix_actions.h"
#include "mixer/padmix/padmix_state.h"

namespace {

constexpr uint32_t U(const char (&s)[5]) {
  return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 |
         uint8_t(s[3]);
}

// A catalogue of n rows; row i in group groups[i % size].
struct fake_cat {
  int n;
  std::vector<int> groups;
};
int cat_rows(void* ctx, fx_list_entry* out, int max) {
  auto* c = static_cast<fake_cat*>(ctx);
  int n = c->n < max ? c->n : max;
  for (int i = 0; i < n; i++) {
    out[i] = {};
    out[i].uid = 0x41000000u + uint32_t(i);
    out[i].row = i;
    out[i].group = uint32_t(c->groups[size_t(i) % c->groups.size()]);
    snprintf(out[i].name, sizeof out[i].name, "FX %d", i);
  }
  return n;
}
int perf_of(uint32_t uid) { return uid == U("CCmp") || uid == U("CCMP") ? 3 : 0; }

padmix_list_in input(int level, fake_cat* cat) {
  padmix_list_in in{};
  in.level = level;
  in.slots = 4;
  in.rows = cat_rows;
  in.ctx = cat;
  in.perf_of = perf_of;
  in.last_code = PMR_NONE;
  return in;
}

std::vector<std::string> names(const padmix_ilist& l) {
  std::vector<std::string> out;
  for (int i = 0; i < l.count; i++) out.push_back(l.entries[i].name);
  return out;
}

TEST(PadmixList, SpecialRowsByLevel) {
  fake_cat cat{3, {1}};
  padmix_ilist l{};
  padmix_list_in in = input(0, &cat);
  EXPECT_EQ(padmix_list_fill(&l, &in), 3);  // Pad: neither Color Comp nor Kill EQ
  in.level = 1;
  EXPECT_EQ(padmix_list_fill(&l, &in), 5);
  EXPECT_EQ(names(l), (std::vector<std::string>{"FX 0", "FX 1", "FX 2", "Color Comp.", "Kill EQ"}));
  EXPECT_EQ(l.entries[3].code, PMR_COLOR_COMP);
  EXPECT_EQ(l.entries[3].group, 2);
  EXPECT_EQ(l.entries[4].code, PMR_KILL_EQ);
  in.slot_uid[2] = U("CCmp");  // already holds one, by either uid
  EXPECT_EQ(padmix_list_fill(&l, &in), 4);
  in.level = 3;
  in.hidden[1] = "A Very Long Effect Name";
  in.hidden[3] = "Verb";
  EXPECT_EQ(padmix_list_fill(&l, &in), 6);
  EXPECT_EQ(names(l)[0], "A Very Long Ef (Hidden)");
  EXPECT_EQ(names(l)[1], "Verb (Hidden)");
  EXPECT_EQ(l.hidden, 2);
  EXPECT_EQ(l.home[0], 2);
  EXPECT_EQ(l.home[1], 4);
  in.hidden[3] = "ABCDEFGHIJKLM\xc3\xa9t\xc3\xa9";  // the 14-byte cut falls inside the first e-acute
  padmix_list_fill(&l, &in);
  EXPECT_EQ(names(l)[1], "ABCDEFGHIJKLM (Hidden)");
  in = input(6, &cat);
  EXPECT_EQ(padmix_list_fill(&l, &in), 5);
  EXPECT_EQ(names(l)[0], "Pad FX");
  EXPECT_EQ(l.padfx, 1);
  in.slot_uid[3] = U("PCtl");
  padmix_list_fill(&l, &in);
  EXPECT_EQ(l.padfx, 0);
}

TEST(PadmixList, FullListGetsNoExtrasAndEmptyStaysClosed) {
  fake_cat cat{80, {1}};
  padmix_ilist l{};
  padmix_list_in in = input(1, &cat);
  EXPECT_EQ(padmix_list_fill(&l, &in), 80);
  EXPECT_EQ(l.entries[79].code, 79);
  cat.n = 79;
  in.level = 6;  // Pad FX row plus 79 rows: 80 again
  EXPECT_EQ(padmix_list_fill(&l, &in), 80);
  EXPECT_EQ(l.entries[79].code, 78);
  cat.n = 0;
  EXPECT_EQ(padmix_list_fill(&l, &in), 0);
}

TEST(PadmixList, DisplayOrderWithCategories) {
  fake_cat cat{6, {4, 1, 4, 5, 1, 1}};
  padmix_ilist l{};
  padmix_list_in in = input(6, &cat);
  in.categories = 1;
  in.last_group = 1;
  in.last_code = 4;  // FX 4, in group 1
  padmix_list_fill(&l, &in);
  // Pad FX, FX 0..5 (entries 1..6), Color Comp absent on Input, Kill EQ (entry 7, group 3)
  int rows[32];
  int n = padmix_list_rows(&l, rows, 32);
  std::vector<int> got(rows, rows + n);
  EXPECT_EQ(got, (std::vector<int>{0, -4, -1, 2, 5, 6, -5, -3}));
  EXPECT_EQ(l.cursor, 4);  // on FX 4
  l.categories = 0;
  n = padmix_list_rows(&l, rows, 32);
  EXPECT_EQ(n, 8);
  EXPECT_EQ(padmix_list_first_cursor(&l, 4), 5);
  EXPECT_EQ(padmix_list_first_cursor(&l, PMR_NONE), 0);
  EXPECT_EQ(padmix_list_first_cursor(&l, 77), 0);  // not listed: entry 0's place
}

TEST(PadmixList, PickTogglesHeadersAndWraps) {
  fake_cat cat{4, {1, 2}};
  padmix_ilist l{};
  padmix_list_in in = input(0, &cat);
  in.categories = 1;
  padmix_list_fill(&l, &in);  // headers -1, -2; nothing open
  EXPECT_EQ(l.cursor, 0);
  l.cursor = 1;
  EXPECT_EQ(padmix_list_pick(&l), -1);  // opens group 2
  EXPECT_EQ(l.open_group, 2);
  EXPECT_EQ(l.cursor, 1);
  l.cursor = 2;
  EXPECT_EQ(padmix_list_pick(&l), 1);
  EXPECT_EQ(l.chosen, 1);
  l.cursor = 3;
  padmix_list_step(&l, 1);  // 4 rows: wraps to 0
  EXPECT_EQ(l.cursor, 0);
  padmix_list_step(&l, -1);
  EXPECT_EQ(l.cursor, 3);
  l.cursor = 1;
  EXPECT_EQ(padmix_list_pick(&l), -1);  // closes it again
  EXPECT_EQ(l.open_group, 0);
}

// A full list with one large group open has more rows than entries: the display order holds
// every header and entry, and the cursor reaches the last of them.
TEST(PadmixList, DisplayOrderHoldsEveryHeaderAndEntry) {
  fake_cat cat{78, {4, 5, 6, 7}};
  cat.groups.resize(78, 1);  // then 74 rows of group 1
  padmix_ilist l{};
  padmix_list_in in = input(1, &cat);
  in.categories = 1;
  in.last_group = 1;
  in.last_code = 77;  // the last catalogue row
  ASSERT_EQ(padmix_list_fill(&l, &in), kPadmixListMax);  // and Color Comp. (group 2), Kill EQ (3)
  int rows[kPadmixListRows];
  int n = padmix_list_rows(&l, rows, kPadmixListRows);
  ASSERT_EQ(n, 81);  // headers 4, 5, 6, 7, 1, group 1's 74 entries, headers 2, 3
  EXPECT_EQ(rows[n - 1], -3);
  EXPECT_EQ(l.cursor, 78);
  l.cursor = 0;
  padmix_list_step(&l, -1);
  EXPECT_EQ(l.cursor, n - 1);
  EXPECT_EQ(padmix_list_pick(&l), -1);
  EXPECT_EQ(l.open_group, 3);
}

// The open list goes between the UI thread, the parser and the screen whole: a copy taken while
// lists open, close and move on other threads is always one list, with a cursor inside it.
TEST(PadmixList, CopiesOfTheSharedListAreWhole) {
  auto make = [](char c, int n) {
    padmix_ilist l{};
    l.count = n;
    for (int i = 0; i < n; i++) l.entries[i].name[0] = c;
    l.title[0] = c;
    l.cursor = n - 1;
    return l;
  };
  const padmix_ilist a = make('A', 3), b = make('B', kPadmixListMax);
  std::atomic<bool> done{false};
  std::thread ui([&] {
    for (int i = 0; !done; i++) {
      padmix_list_publish(i % 2 ? &a : &b);
      if (i % 5 == 0) padmix_list_close();
    }
  });
  std::thread parser([&] {
    while (!done) padmix_list_cursor_step(1);
  });
  padmix_ilist c;
  for (int copies = 0; copies < 20000;) {
    if (!padmix_list_copy(&c)) continue;
    copies++;
    char want = c.title[0];
    bool whole = c.count == (want == 'A' ? 3 : kPadmixListMax) && c.cursor >= 0 && c.cursor < c.count;
    for (int i = 0; i < c.count && i < kPadmixListMax; i++) whole &= c.entries[i].name[0] == want;
    if (!whole) {
      ADD_FAILURE() << "a torn list: " << want << " count " << c.count << " cursor " << c.cursor;
      break;
    }
  }
  done = true;
  ui.join();
  parser.join();
  padmix_list_publish(&a);
  EXPECT_EQ(padmix_list_close(), 1);
  EXPECT_EQ(padmix_list_close(), 0) << "closed once";
  EXPECT_FALSE(padmix_list_copy(&c));
  EXPECT_EQ(padmix_list_cursor_pick(), -2) << "a closed list picks nothing";
}

TEST(PadmixMoves, MasterRules) {
  // slots: 0 Knob FX (perf 4), 1 effect, 2 empty, 3 effect; Knob FX slot index 0
  int perf[4] = {4, 0, 0, 1}, present[4] = {1, 1, 0, 1};
  struct row {
    int slot, value, k;
    padmix_move_rule want;
  } cases[] = {
      {0, 1, 0, PMM_CANT_MOVE},  // the Knob FX itself
      {1, -1, 0, PMM_TAKEN},     // onto it
      {1, 1, 0, PMM_MOVE},       // onto an empty slot
      {3, 1, 0, PMM_MOVE},       // past the fourth: the move refuses it
      {3, -2, -1, PMM_MOVE},     // slot 1 is no Knob FX by K, but its perf is 0
      {2, 1, 0, PMM_NONE},       // nothing to move
      {1, 0, 1, PMM_CANT_MOVE},  // K = 1
  };
  for (const row& c : cases)
    EXPECT_EQ(padmix_master_rule(c.slot, c.value, 4, c.k, perf, present), c.want) << c.slot << c.value;
  int perf2[4] = {0, 0, 0, 0};
  EXPECT_EQ(padmix_master_rule(1, 1, 4, 2, perf2, present), PMM_MOVE);  // K empty: a move
  present[2] = 1;
  EXPECT_EQ(padmix_master_rule(1, 0, 4, 1, perf2, present), PMM_CANT_MOVE);
  EXPECT_EQ(padmix_master_rule(3, -1, 4, 2, perf2, present), PMM_TAKEN);
}

TEST(PadmixMoves, NoticeTexts) {
  char title[48], lines[3][48];
  padmix_move_notice(PMM_CANT_MOVE, 1, 2, title, lines);
  EXPECT_STREQ(title, "KNOB FX CAN'T MOVE");
  EXPECT_STREQ(lines[0], "Knob FX always stays in");
  EXPECT_STREQ(lines[1], "slot 2. Remove it first");
  EXPECT_STREQ(lines[2], "to use this slot.");
  padmix_move_notice(PMM_TAKEN, 1, 0, title, lines);
  EXPECT_STREQ(title, "SLOT 1 IS TAKEN");
  EXPECT_STREQ(lines[0], "Knob FX always stays");
  EXPECT_STREQ(lines[1], "in slot 1. Remove it");
  EXPECT_STREQ(lines[2], "first to use this slot.");
}

TEST(PadmixActions, ColorCompToggle) {
  // disabled: bypass 0 then the slot's enable toggle (one "Effect On" step)
  padmix_cc_step s = padmix_colorcomp_toggle(0, 0);
  EXPECT_EQ(s.bypass, 0.0f);
  EXPECT_EQ(s.then_enable, 1);
  s = padmix_colorcomp_toggle(1, 1);  // active: only the bypass
  EXPECT_EQ(s.bypass, 1.0f);
  EXPECT_EQ(s.then_enable, 0);
  s = padmix_colorcomp_toggle(0, 1);  // bypassed but enabled: bypass cleared only
  EXPECT_EQ(s.bypass, 0.0f);
  EXPECT_EQ(s.then_enable, 0);
}

TEST(PadmixActions, OnOffFilter) {
  uint8_t map[128];
  for (int i = 0; i < 128; i++) map[i] = uint8_t(i >= 36 ? i - 36 : 120);
  padmix_onoff_want program{327, 257, nullptr}, pad{1147, 5, map};
  EXPECT_EQ(padmix_onoff_accept(&program, 2, 327, 257), 1);
  EXPECT_EQ(padmix_onoff_accept(&program, 1, 327, 257), 0);  // not parameter automation
  EXPECT_EQ(padmix_onoff_accept(&program, 2, 326, 257), 0);
  EXPECT_EQ(padmix_onoff_accept(&program, 2, 327, 41), 0);
  EXPECT_EQ(padmix_onoff_accept(&pad, 2, 1147, 41), 1);  // note 41 plays pad 5
  EXPECT_EQ(padmix_onoff_accept(&pad, 2, 1147, 5), 0);
  EXPECT_EQ(padmix_onoff_accept(&pad, 2, 1147, 257), 0);
  EXPECT_EQ(padmix_onoff_accept(&pad, 2, 1147, 128), 0);
}

int posted;
void count_post(const padmix_action*) { posted++; }

TEST(PadmixActions, OneActionInFlight) {
  padmix_action_use_poster(count_post);
  padmix_action a{1, 1, 2, 0, 0, 0, 0}, got{};
  EXPECT_EQ(padmix_action_post(&a), 0);
  a.kind = 2;
  EXPECT_EQ(padmix_action_post(&a), -1);  // dropped
  EXPECT_EQ(posted, 1);
  EXPECT_EQ(padmix_action_take(&got), 1);
  EXPECT_EQ(got.kind, 1);
  EXPECT_EQ(padmix_action_post(&a), 0);
  EXPECT_EQ(posted, 2);
  padmix_action_take(&got);
  padmix_action_use_poster(nullptr);
}

TEST(PadmixActions, PluginNoticeByBuild) {
  EXPECT_EQ(padmix_list_vstcheck(), this_build.traits.stock_130 ? 0 : 1);
}

}  // namespace
