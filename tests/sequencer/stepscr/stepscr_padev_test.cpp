// The pad event service: which stock automation parameters belong to one pad, on either stock
// build, and counting or erasing the events of a set of pads.
#include <gtest/gtest.h>

#include "sequencer/stepscr/stepscr_state.h"
#include "tests/sequencer/stepscr/stepscr_edit_world.h"

TEST(PerNoteParam, RangeBoundsByBuild) {
  struct {
    int id, current, stock_130;
  } cases[] = {{130, 0, 0},     {131, 1, 1},   {133, 1, 1},     {134, 1, 0},     {136, 1, 0},
               {137, 0, 0},     {1377, 1, 0},  {1408, 1, 0},    {3368, 1, 0},    {3375, 1, 0},
               {8191, 0, 0},    {8192, 1, 1},  {24575, 1, 1},   {24576, 0, 0},   {2952, 1, 1}};
  for (auto c : cases) {
    EXPECT_EQ(stepscr_per_note_param_in(c.id, 0), c.current) << c.id;
    EXPECT_EQ(stepscr_per_note_param_in(c.id, 1), c.stock_130) << c.id;
  }
}

// Pads 0 and 1 (notes 36 and 37) of the one track in sequence 1; pad 2's note stays out.
TEST(PadEventErase, CountingFindsWhatErasingErasesAndChangesNothing) {
  using namespace edit;
  edit_world w;
  w.fns.sequence_at = [](uintptr_t, int i) { return i == 0 ? ::world::current->sequence.at() : uintptr_t(0); };
  stepscr_use_fns(&w.fns);
  w.add(test_note(0, 36));
  w.add(test_note(240, 37));
  w.add(test_note(480, 38));
  const uintptr_t program = w.track().program.at();
  const uint64_t pads[2] = {0b11, 0};
  uint64_t seqs[2] = {~0ull, ~0ull};
  EXPECT_EQ(stepscr_erase_pad_events(program, pads, 0, seqs), 2);
  EXPECT_EQ(w.list().tree().size(), 3u);
  EXPECT_EQ(w.erases, 0);
  EXPECT_EQ(seqs[0], 1u);
  EXPECT_EQ(seqs[1], 0u);
  EXPECT_EQ(stepscr_erase_pad_events(program, pads, 1, seqs), 2);
  EXPECT_EQ(w.ticks(38), std::vector<int64_t>{480});
  EXPECT_EQ(w.list().tree().size(), 1u);
  EXPECT_EQ(w.erases, 1);
  EXPECT_EQ(w.erase_name, "Erase Events");
  EXPECT_EQ(seqs[0], 1u);
  const std::string log = log_text();
  EXPECT_EQ(count_of(log, "stepscr: count pads 00000000000000000000000000000003 events: 2 in 1 seqs (1 clips)\n"), 1);
  EXPECT_EQ(count_of(log, "stepscr: erase pads 00000000000000000000000000000003 events: 2 in 1 seqs (1 clips)\n"), 1);

  w.add(test_note(0, 36));
  const uint64_t none[2] = {0, 0};
  EXPECT_EQ(stepscr_erase_pad_events(program, none, 1, seqs), -1);
  EXPECT_EQ(w.list().tree().size(), 2u);
  EXPECT_EQ(seqs[0], 0u);
  EXPECT_EQ(count_of(log_text(), "stepscr: erase pad events: no objects -- no erase (cf "), 1);
}
