// The select grid: when a kind is offered and shown, which regions go up, B2's toggle, the
// records a SEQ hold hands over, and a cycle drawing the grid or only its tab.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tracks/selgrid.h"
#include "tracks/trksel/trksel.h"

namespace {

struct offer_case {
  int kind, mode, shown_setting, message, note_repeat;
  selgrid_view want;
  int regions[4];  // 43 44 45 46, Knob FX off
};

}  // namespace

TEST(SelectGrid, WhatIsOfferedAndShown) {
  const offer_case cases[] = {
      {1, 1, 0, 0, 0, {1, 1, 0}, {1, 0, 1, 1}},  // On: shown, no toggle
      {2, 0, 0, 0, 0, {2, 0, 2}, {0, 1, 0, 0}},  // Toggle, shown setting Off: only the tab
      {2, 0, 1, 0, 0, {2, 1, 2}, {1, 0, 1, 1}},  // Toggle, shown setting On
      {2, 0, 1, 0, 1, {2, 1, 0}, {0, 0, 1, 1}},  // Note Repeat keeps the top band and the toggle
      {1, 0, 0, 0, 1, {1, 0, 0}, {0, 0, 0, 0}},  // ... and the tab
      {1, 2, 1, 0, 0, {0, 0, 0}, {0, 0, 0, 0}},  // Off
      {1, 1, 0, 1, 0, {0, 0, 0}, {0, 0, 0, 0}},  // a Message popup
      {0, 1, 1, 0, 0, {0, 0, 0}, {0, 0, 0, 0}},  // no grid
  };
  for (const offer_case& c : cases) {
    selgrid_view v = selgrid_decide(c.kind, c.mode, c.shown_setting, c.message, c.note_repeat);
    EXPECT_EQ(v.offered, c.want.offered) << c.kind << c.mode << c.shown_setting;
    EXPECT_EQ(v.shown, c.want.shown) << c.kind << c.mode << c.shown_setting;
    EXPECT_EQ(v.toggle, c.want.toggle) << c.kind << c.mode << c.shown_setting;
    int on[4];
    selgrid_regions(v, c.note_repeat, 0, on);
    for (int i = 0; i < 4; i++) EXPECT_EQ(on[i], c.regions[i]) << "region " << 43 + i;
  }
  int on[4];
  selgrid_regions({1, 1, 0}, 0, 1, on);
  EXPECT_EQ(on[3], 0) << "Knob FX covers the bottom band";
}

// Sequence 21 of 40 shown (bank 17-32), 18 current, 20 queued; names shortened, unused dark.
TEST(SelectGrid, SequenceRecordOfTheShownBank) {
  track_grid g;
  trksel_seq_grid_fill(&g, 40, 17, 19, 20, [](int index, char* out, size_t size) {
    if (index == 18) return 0;  // unreadable
    snprintf(out, size, "%s", index == 16 ? "Sequence 17" : index == 17 ? "" : index == 19 ? "Verse" : "(unused)");
    return 1;
  });
  EXPECT_EQ(g.number_offset, 16);
  EXPECT_EQ(g.count, 16);
  EXPECT_EQ(g.white_mark, 5);
  EXPECT_EQ(g.current, 1);
  EXPECT_EQ(g.red_mark, 4);
  EXPECT_STREQ(g.title, "Sequences");
  EXPECT_STREQ(g.name[0], "S17");
  EXPECT_STREQ(g.name[1], "-");
  EXPECT_STREQ(g.name[2], "-");
  EXPECT_STREQ(g.name[3], "Verse");
  EXPECT_EQ(g.colour[2], 0x45454du) << "unreadable counts as used";
  EXPECT_EQ(g.colour[4], 0u);
  trksel_seq_grid_fill(&g, 40, 5, 30, -1, nullptr);
  EXPECT_EQ(g.number_offset, 0);
  EXPECT_EQ(g.white_mark, 1);
  EXPECT_EQ(g.red_mark, 0) << "the queued one lies in another bank";
  trksel_seq_grid_fill(&g, 34, 33, -1, 33, nullptr);
  EXPECT_EQ(g.count, 2);
}

namespace {

int kind = 2, mode = 0, shown_setting = 0, used_kind;
std::vector<std::string> shows;

selgrid_stock fake() {
  selgrid_stock s{};
  s.grid_kind = [] { return kind; };
  s.mode = [](int) { return mode; };
  s.shown_setting = [](int) { return shown_setting; };
  s.set_shown = [](int, int on) { shown_setting = on; };
  s.grid_used = [](int k) { used_kind = k; };
  s.show = [](int region, const uint32_t* pixels, int on) {
    shows.push_back(std::to_string(region) + (on ? (pixels ? "+" : "?") : "-"));
  };
  return s;
}

std::string take_shows() {
  std::string s;
  for (auto& x : shows) s += x + " ";
  shows.clear();
  return s;
}

}  // namespace

// Toggle mode with the grid hidden: the tab alone; B2 shows the grid (its release swallowed) and
// tells the pick; a new record redraws; the grid's end hides every region.
TEST(SelectGrid, CyclesShowTheTabThenB2ShowsTheGrid) {
  selgrid_use_stock(fake(), 0);
  track_grid g{};
  g.count = 3;
  selgrid_set(2, &g);
  EXPECT_EQ(selgrid_note(13, 1), 0) << "nothing offered yet";
  selgrid_cycle();
  EXPECT_EQ(take_shows(), "44+ ");
  EXPECT_EQ(selgrid_shown(), 2);
  selgrid_cycle();
  EXPECT_EQ(take_shows(), "") << "nothing changed";
  EXPECT_EQ(selgrid_note(13, 1), 1);
  EXPECT_EQ(selgrid_note(13, 0), 1);
  EXPECT_EQ(selgrid_note(13, 0), 0);
  EXPECT_EQ(selgrid_note(14, 1), 0);
  EXPECT_EQ(shown_setting, 1);
  EXPECT_EQ(used_kind, 2);
  selgrid_cycle();
  EXPECT_EQ(take_shows(), "43+ 44- 45+ 46+ ");
  g.count = 4;
  selgrid_set(2, &g);
  selgrid_set(5, &g);
  selgrid_cycle();
  EXPECT_EQ(take_shows(), "43+ 45+ 46+ ") << "a new record is sent again";
  kind = 0;
  selgrid_cycle();
  EXPECT_EQ(take_shows(), "43- 45- 46- ");
  EXPECT_EQ(selgrid_shown(), 0);
}

// A grid is drawn only from a record stored since its kind was asked for: none at first (the fill
// is asked for once), and not the last hold's record when the kind comes back.
TEST(SelectGrid, TheGridWaitsForItsRecord) {
  static int feeds;
  feeds = 0;
  selgrid_stock s = fake();
  s.feed = [] { feeds++; };
  selgrid_use_stock(s, 0);
  kind = 0;
  selgrid_cycle();
  take_shows();
  kind = 1;
  mode = 1;
  selgrid_cycle();
  selgrid_cycle();
  EXPECT_EQ(take_shows(), "") << "no empty grid";
  EXPECT_EQ(feeds, 1);
  EXPECT_EQ(selgrid_shown(), 0);
  track_grid g{};
  g.count = 3;
  selgrid_set(1, &g);
  selgrid_cycle();
  EXPECT_EQ(take_shows(), "43+ 45+ 46+ ");
  kind = 0;
  selgrid_cycle();
  EXPECT_EQ(take_shows(), "43- 45- 46- ");
  kind = 1;
  selgrid_cycle();
  EXPECT_EQ(take_shows(), "") << "the last hold's record waits too";
  EXPECT_EQ(feeds, 2);
  selgrid_set(1, &g);
  selgrid_cycle();
  EXPECT_EQ(take_shows(), "43+ 45+ 46+ ") << "the same record, stored again";
  kind = 2;
  mode = 0;
}
