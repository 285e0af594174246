// The Export thread's turn: the label, the bands under covers, drawing only on change.
#include "files/export/export_cycle.h"

#include <gtest/gtest.h>

#include <map>

#include "core/regions.h"
#include "core/settings.h"

namespace {

// Runs the Export thread's cycle one turn at a time against a fake screen. The callbacks in env
// report the cover and the project screen from f, and note there what each region was last set to
// and how often. A test changes f or the export state, takes a turn and reads f again. f is global
// because the callbacks capture nothing.
struct fake {
  int shown = 1, cover = 0, draws = 0;
  std::map<int, int> show;  // region -> last shown flag
  std::map<int, int> updates;
} f;

export_cycle_env env = {
    [] { return f.shown; },
    [] { return f.cover; },
    [](int region, const uint32_t* px, int show) {
      f.show[region] = show;
      f.updates[region]++;
      // Only a call that brings pixels for the middle band counts as a draw, so plain showing or
      // hiding leaves the count alone.
      if (px && region == REGION_export_middle) f.draws++;
      return 0;
    },
    nullptr, nullptr, nullptr, nullptr, nullptr, [] { return ""; }, nullptr};

struct Cycle : testing::Test {
  export_ui& s = export_state();
  export_cycle_state* c = new export_cycle_state;
  // f and the export state outlast a test, so their fields are set back here; only the cycle state
  // is new each time.
  void SetUp() override {
    f = fake{};
    s.open = 0, s.running = 0, s.page = kPageMain, s.loaded = 1, s.entries = 0;
  }
  void TearDown() override { delete c; }
  void turn() { export_cycle(&s, c, &env, 0); }
};

TEST_F(Cycle, LabelShowsOnlyOnTheOpenProjectScreen) {
  // The rows share one cycle state, so the third one, Note Repeat, must take away a label that is
  // already shown.
  struct {
    int shown, cover, open, running, want;
  } cases[] = {{1, kCoverNone, 0, 0, 1}, {1, kCoverKnobFx, 0, 0, 1}, {1, kCoverNoteRepeat, 0, 0, 0},
               {1, kCoverOther, 0, 0, 0}, {0, kCoverNone, 0, 0, 0},  {1, kCoverNone, 1, 0, 0},
               {1, kCoverNone, 0, 1, 0}};
  for (const auto& k : cases) {
    f.shown = k.shown, f.cover = k.cover;
    s.open = k.open, s.running = k.running;
    turn();
    EXPECT_EQ(f.show[REGION_export_b3], k.want) << k.shown << k.cover << k.open << k.running;
  }
  int before = f.updates[REGION_export_b3];
  turn();
  EXPECT_EQ(f.updates[REGION_export_b3], before) << "set only when it changes";
}

TEST_F(Cycle, BandsFollowTheCovers) {
  s.open = 1;
  turn();
  EXPECT_EQ(f.draws, 1);
  EXPECT_EQ(f.show[REGION_export_top], 1);
  EXPECT_EQ(f.show[REGION_export_bottom], 1);
  turn();
  EXPECT_EQ(f.draws, 1) << "nothing changed: nothing drawn";
  // Nothing else differs from the turn before, so the second draw comes from this counter alone.
  s.changes.fetch_add(1);
  turn();
  EXPECT_EQ(f.draws, 2);
  f.cover = kCoverNoteRepeat;
  turn();
  EXPECT_EQ(f.show[REGION_export_top], 0) << "Note Repeat keeps the top band";
  EXPECT_EQ(f.show[REGION_export_bottom], 1);
  f.cover = kCoverKnobFx;
  turn();
  EXPECT_EQ(f.show[REGION_export_top], 1);
  EXPECT_EQ(f.show[REGION_export_bottom], 0) << "Knob FX keeps the bottom band";
  f.cover = kCoverOther;
  turn();
  EXPECT_EQ(f.show[REGION_export_middle], 0) << "a question hides them";
  f.cover = kCoverNone;
  turn();
  EXPECT_EQ(f.show[REGION_export_middle], 1) << "and they come back";
  f.shown = 0;
  turn();
  // The test never clears open itself: the cycle closes the page.
  EXPECT_EQ(s.open.load(), 0) << "the project screen went";
  EXPECT_EQ(f.show[REGION_export_middle], 0);
}

}  // namespace

// The card's folder is looked at every 16th turn of the main page: a pulled card redraws the
// page (its Folder row then says " (missing)") within 16 turns, and only once.
TEST_F(Cycle, CardFolderSeenWithin16Turns) {
  static int sd = 1;
  export_cycle_env e = env;
  e.sd_folder_exists = [] { return sd; };
  s.open = 1;
  for (int i = 0; i < 16; i++) export_cycle(&s, c, &e, 0);
  int drawn = f.draws;
  sd = 0;
  // These are turns 17 to 31. The folder is looked at on turns 16 and 32, so the loss shows only
  // with the next call.
  for (int i = 0; i < 15; i++) export_cycle(&s, c, &e, 0);
  EXPECT_EQ(f.draws, drawn);
  export_cycle(&s, c, &e, 0);
  EXPECT_EQ(f.draws, drawn + 1);
  // Turns 33 to 64 hold two more looks, which find the folder still gone and draw nothing.
  for (int i = 0; i < 32; i++) export_cycle(&s, c, &e, 0);
  EXPECT_EQ(f.draws, drawn + 1);
}
