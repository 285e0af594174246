// The all-notes-off wrap's idle check over a fake stock note state.
#include "ui/notesoff.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/builds/layout.h"

namespace L = stock_layout;

namespace {

std::vector<uint8_t> idle_state() {
  std::vector<uint8_t> s(L::notestate_record * L::notestate_channels, 0);
  for (int c = 0; c < L::notestate_channels; c++) {
    uint8_t* r = s.data() + c * L::notestate_record;
    for (int n = 0; n < 128; n++) memcpy(r + L::notestate_slots + n * 4, &L::notestate_silent, 4);
    memcpy(r + L::notestate_last, &L::notestate_silent, 4);
  }
  return s;
}

// Any sounding slot, last word or nonzero 64-bit word on any channel is not idle.
TEST(NotesOff, IdleOnlyWhenEveryChannelIsSilent) {
  EXPECT_EQ(notesoff_idle(idle_state().data()), 1);
  struct row {
    int channel;
    size_t at;
  } rows[] = {{0, L::notestate_slots},           {15, L::notestate_slots + 127 * 4}, {7, L::notestate_last},
              {15, L::notestate_words},          {3, L::notestate_words + 24}};
  for (const row& r : rows) {
    std::vector<uint8_t> s = idle_state();
    s[r.channel * L::notestate_record + r.at] ^= 1;
    EXPECT_EQ(notesoff_idle(s.data()), 0) << r.channel << " " << r.at;
  }
}

}  // namespace
