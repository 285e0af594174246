// Which stock automation parameters belong to one pad, on either stock build: the bounds of the
// ranges that differ or end the table.
#include <gtest/gtest.h>

#include "sequencer/stepscr_state.h"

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
