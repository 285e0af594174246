// The all-notes-off wrap's idle check over a fake stock note state, in each build's layout.
#include "ui/notesoff.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/builds/layout.h"

namespace L = stock_layout;

namespace {

std::vector<uint8_t> idle_state(const L::build_traits& b) {
  std::vector<uint8_t> s(b.notestate_record * L::notestate_channels, 0);
  for (int c = 0; c < L::notestate_channels; c++) {
    uint8_t* r = s.data() + c * b.notestate_record;
    for (int n = 0; n < 128; n++) memcpy(r + L::notestate_slots + n * 4, &L::notestate_silent, 4);
    memcpy(r + b.notestate_last, &L::notestate_silent, 4);
  }
  return s;
}

// Any sounding slot, last word or nonzero 64-bit word on any channel is not idle; stock 1.3.0's
// records are shorter, its last word right after the slots.
TEST(NotesOff, IdleOnlyWhenEveryChannelIsSilent) {
  for (const L::build_traits* b : {&L::build_current, &L::build_130}) {
    EXPECT_EQ(notesoff_idle(idle_state(*b).data(), *b), 1) << b->stock_130;
    size_t last_word = b->notestate_words + size_t(b->notestate_word_count - 1) * 8;
    struct row {
      int channel;
      size_t at;
    } rows[] = {{0, L::notestate_slots},  {15, L::notestate_slots + 127 * 4}, {7, b->notestate_last},
                {15, b->notestate_words}, {3, last_word + 7}};
    for (const row& r : rows) {
      std::vector<uint8_t> s = idle_state(*b);
      s[r.channel * b->notestate_record + r.at] ^= 1;
      EXPECT_EQ(notesoff_idle(s.data(), *b), 0) << b->stock_130 << " " << r.channel << " " << r.at;
    }
  }
}

}  // namespace
