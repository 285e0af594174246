// What the split swallows of the device's input while a job runs.
#include <gtest/gtest.h>

#include <vector>

#include "sample/split/split_state.h"

namespace {

// Puts the shared split state into a phase for one scope and back to 0 at its end, so a test that
// leaves early cannot pass a running job on to the next.
struct running {
  explicit running(int phase) { split_state().phase.store(phase); }
  ~running() { split_state().phase.store(0); }
};

TEST(SplitFilters, MidiDroppedOnlyWhileAJobRuns) {
  struct row {
    std::vector<uint8_t> bytes;
    int dropped;
  } rows[] = {
      {{0xFA}, 1}, {{0xFB}, 1}, {{0xFC}, 0}, {{0xF8}, 0},
      {{0xF0, 0x7F, 0x7F, 0x06, 0x02, 0xF7}, 1}, {{0xF0, 0x7F, 0x7F, 0x06, 0x03, 0xF7}, 1},
      {{0xF0, 0x7F, 0x7F, 0x06, 0x06, 0xF7}, 1}, {{0xF0, 0x7F, 0x7F, 0x06, 0x01, 0xF7}, 0},  // Stop passes
      {{0xF0, 0x7F, 0x7F, 0x06}, 0}, {{0xF0, 0x7E, 0x7F, 0x06, 0x02, 0xF7}, 0},
      {{0xB0, 7, 100}, 1}, {{0xE3, 0, 64}, 1}, {{0xC0, 5}, 1}, {{0xA0, 60, 10}, 1},
      {{0x90, 60, 100}, 1}, {{0x90, 60, 0}, 0}, {{0x90, 60}, 1}, {{0x80, 60, 0}, 0},
  };
  running r(kSplitSplitting);
  // A note-on with velocity 0 counts as a release and passes: 90 3C 00 gives 0, while the same
  // bytes with velocity 100, or with no velocity byte, give 1.
  for (const row& m : rows) EXPECT_EQ(split_midi_drop(m.bytes.data(), int(m.bytes.size())), m.dropped) << int(m.bytes[0]);
  EXPECT_EQ(split_midi_drop(rows[0].bytes.data(), 0), 0);
  split_state().phase.store(kSplitDone);
  EXPECT_EQ(split_midi_drop(rows[0].bytes.data(), 1), 0);
}

TEST(SplitFilters, HeldBeforeTheStartPassesItsRelease) {
  // Both presses come while no job runs, so they pass and their releases must pass too, or the
  // note would hang.
  EXPECT_EQ(split_pad(3, 1, 0), 0);  // pressed before the job
  EXPECT_EQ(split_note(49, 1), 0);
  running r(kSplitPreparing);
  EXPECT_EQ(split_pad(3, 0, 1), 0);
  EXPECT_EQ(split_note(49, 0), 0);
  EXPECT_EQ(split_pad(4, 1, 0), 1);
  EXPECT_EQ(split_cc(16, 70), 1);
  EXPECT_EQ(split_cc(19, 70), 0);
  EXPECT_EQ(split_note(12, 1), 1);  // B1 cancels
  EXPECT_EQ(split_state().cancel.load(), 1);
  split_state().phase.store(kSplitIdle);
  EXPECT_EQ(split_pad(4, 0, 1), 1);  // its release, after the job, is still swallowed
  // One release uses up the mark its swallowed press left, so a second passes.
  EXPECT_EQ(split_pad(4, 0, 1), 0);
  EXPECT_EQ(split_note(12, 0), 1);
  EXPECT_EQ(split_note(12, 0), 0);
}

}  // namespace
