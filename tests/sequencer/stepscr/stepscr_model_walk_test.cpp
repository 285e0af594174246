// The model's walks as its builds see them: a follow page built in a refresh (whose walk starts
// where the current page's walk shows no earlier note can reach it) equals that page built alone,
// and a list changed between two refreshes is read again.
#include <random>

#include "tests/sequencer/stepscr/stepscr_world.h"

namespace {

using namespace world;

// Notes on four pads over eight bars, a few of them long enough to reach pages ahead.
void fill(world::world& w, int track, unsigned seed) {
  std::mt19937 rng(seed);
  for (int i = 0; i < 600; i++) {
    int64_t tick = int64_t(rng() % (8 * 3840));
    int64_t length = rng() % 50 == 0 ? int64_t(rng() % (3 * 3840)) : 30 + int64_t(rng() % 200);
    w.add(test_note(tick, 36 + int(rng() % 4), length), track);
  }
}

// The follow copy the refresh built, against a build of the same page on its own.
void expect_follow_as_built(int follow) {
  stepscr_model_refresh();
  step_snapshot current{}, working{};
  stepscr_model_copy_current(&current);
  if (stepscr_st.view.load() == 1) stepscr_st.tv_scroll = follow;  // as the thread turns the page
  ASSERT_EQ(stepscr_model_promote_follow(&working, follow, current.seq_index), 1);
  static step_snapshot alone;
  memset(&alone, 0, sizeof alone);
  stepscr_model_build(&alone, follow);
  EXPECT_GT(alone.cell_count, 0);
  EXPECT_EQ(working.cell_count, alone.cell_count);
  EXPECT_EQ(memcmp(&working, &alone, sizeof alone), 0) << "the follow page differs from its own build";
}

}  // namespace

TEST(StepModelWalk, FollowPageEqualsItsOwnBuild) {
  struct {
    const char* what;
    int view, page;
    int64_t position;
    int follow;
  } cases[] = {
      {"Pad View, the next page", 0, 1, 3900, 2},
      {"Pad View, wrapping to the first page", 0, 7, 7 * 3840 + 10, 0},
      {"Track View, the next page", 1, 16, 16 * 960 + 5, 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    world::world w;
    settings_set_value(SROW_follow, 1);
    for (int i = 0; i < 3; i++) w.add_track();
    for (int t = 0; t < 4; t++) fill(w, t, 11u + unsigned(t));
    // a note from the first bar that lasts into every later page
    w.add(test_note(100, 37, 9 * 3840));
    w.controller.put<int64_t>(L::stepedit_seq_ticks, 8 * 3840);
    stepscr_st.view = c.view;
    stepscr_st.tv_step_index = 2;  // 240-tick steps: four quarters a page
    stepscr_st.page = c.page;
    stepscr_st.tv_scroll = c.page;
    stepscr_st.position = c.position;
    expect_follow_as_built(c.follow);
  }
}

TEST(StepModelWalk, AListChangedBetweenRefreshesIsReadAgain) {
  world::world w;
  w.add(test_note(0, 36));
  w.add(test_note(480, 37));
  stepscr_model_refresh();
  step_snapshot s{};
  stepscr_model_copy_current(&s);
  ASSERT_EQ(s.cell_count, 2);
  w.list().tree().erase(w.list().tree().begin());
  for (int i = 0; i < 40; i++) w.add(test_note(960 + 60 * i, 38, 30));  // a rebalanced tree
  stepscr_model_refresh();
  stepscr_model_copy_current(&s);
  ASSERT_EQ(s.cell_count, 41) << "notes 60 ticks apart stay cells of their own";
  EXPECT_EQ(s.cells[0].row, 1);
  EXPECT_EQ(s.cells[1].row, 2);
  EXPECT_EQ(s.cells[1].offset, 960);
}

namespace {

// The current page built with the stock's change signal on, twice (the second time the list is
// known), against the same page built without it.
struct signal_builds {
  step_snapshot plain{}, first{}, known{};
  int64_t known_records = 0, plain_records = 0;
};
signal_builds build_with_signal() {
  signal_builds b;
  stepscr_list_signal(0);
  int64_t before = stepscr_walk_records;
  stepscr_model_refresh();
  b.plain_records = stepscr_walk_records - before;
  stepscr_model_copy_current(&b.plain);
  stepscr_list_signal(1);
  stepscr_model_refresh();
  stepscr_model_copy_current(&b.first);
  before = stepscr_walk_records;
  stepscr_model_refresh();
  b.known_records = stepscr_walk_records - before;
  stepscr_model_copy_current(&b.known);
  stepscr_list_signal(0);
  return b;
}

}  // namespace

// With the change signal a list read whole once is read again only as far as the page needs,
// until the signal or its tree's header says it changed: the page comes out as without it.
TEST(StepModelWalk, AKnownListIsReadOnlyAroundThePage) {
  struct {
    const char* what;
    int view;
  } views[] = {{"Pad View", 0}, {"Track View", 1}};
  for (const auto& v : views) {
    SCOPED_TRACE(v.what);
    world::world w;
    w.add_track();
    for (int t = 0; t < 2; t++) fill(w, t, 5u + unsigned(t));
    for (int i = 0; i < 3000; i++) w.add(test_point(int64_t(i) * 40, 7, 257));  // a long volume lane
    w.add(test_note(24 * 3840 - 100, 39, 3 * 3840));                           // lasting into bar 25
    w.controller.put<int64_t>(L::stepedit_seq_ticks, 32 * 3840);
    stepscr_st.view = v.view;
    stepscr_st.tv_step_index = 2;
    stepscr_st.page = 24;  // bar 25
    stepscr_st.tv_scroll = 96;
    signal_builds b = build_with_signal();
    EXPECT_EQ(memcmp(&b.first, &b.plain, sizeof b.plain), 0);
    EXPECT_EQ(memcmp(&b.known, &b.plain, sizeof b.plain), 0);
    EXPECT_LT(b.known_records * 3, b.plain_records) << "the known list read around the page only";
    bool long_cell = false;
    for (int i = 0; i < b.known.cell_count; i++) long_cell |= b.known.cells[i].offset < 0;
    EXPECT_TRUE(long_cell) << "the note from before the page that lasts into it";

    // a new note number far from the page: with the signal it is a new lane
    stepscr_list_signal(1);
    w.add(test_note(30 * 3840, 40));
    stepscr_list_changed(w.list().addr());
    stepscr_model_refresh();
    step_snapshot s{};
    stepscr_model_copy_current(&s);
    if (v.view == 1) {
      EXPECT_EQ(s.row_lanes[0], b.known.row_lanes[0] + 1);
    }
    // a change the signal missed that the tree's count shows
    w.add(test_note(24 * 3840 + 7, 36));
    stepscr_model_refresh();
    stepscr_model_copy_current(&s);
    stepscr_list_signal(0);
    signal_builds again = build_with_signal();
    EXPECT_EQ(memcmp(&s, &again.plain, sizeof s), 0) << "read again";
  }
}
