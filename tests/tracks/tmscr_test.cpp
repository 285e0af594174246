// The track grid's spoken summary and its name fitting.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tracks/tmscr.h"

namespace {

track_grid grid(int count) {
  track_grid g{};
  g.count = count;
  g.current = -1;
  return g;
}

std::string say(const track_grid& g, int sequences = 0, size_t size = 160) {
  char out[160];
  // The returned length has to be that of the text actually written, also when size cuts it.
  int n = tmscr_say(&g, sequences, out, size);
  EXPECT_EQ(size_t(n), strlen(out));
  return out;
}

// One pixel per byte: a cut by width is a cut by bytes.
int byte_width(const char* text, int) { return int(strlen(text)); }

}  // namespace

TEST(TrackGridSummary, MutedCellsOrTheMarkedCell) {
  track_grid g = grid(3);
  EXPECT_EQ(say(g), "No track muted");
  g.muted[0] = g.muted[2] = 1;
  strcpy(g.name[2], "Snare");
  EXPECT_EQ(say(g), "Muted: T01, T03 Snare");
  // Size 10 leaves nine characters and the terminator.
  EXPECT_EQ(say(g, 0, 10), "Muted: T0") << "cut at the size";
  // The mark counts from 1: 3 is the cell at index 2, and 4, one past the count of 3, is the new
  // track.
  g.white_mark = 3;
  EXPECT_EQ(say(g), "T03 Snare, muted");
  g.white_mark = 4;
  EXPECT_EQ(say(g), "New track T04");
  g.white_mark = 2;
  // The offset is added to the mark: 16 + 2 gives Sequence 18.
  g.number_offset = 16;
  strcpy(g.name[1], "Verse");
  EXPECT_EQ(say(g, 1), "Sequence 18: Verse");
}

TEST(TrackGridSummary, NamesAreCutAtCharacterStartsAndLoseTrailingBlanks) {
  char out[24];
  tmscr_fit_name("Kick 2", 5, 704, byte_width, out, sizeof out);
  EXPECT_STREQ(out, "Kick") << "cut to 5 bytes, the blank dropped";
  // Four bytes would end between the two bytes of the accented letter, so the cut goes back to
  // three.
  tmscr_fit_name("Caf\xC3\xA9s", 4, 704, byte_width, out, sizeof out);
  EXPECT_STREQ(out, "Caf") << "never half of a character";
  tmscr_fit_name("Hat", 70, 704, byte_width, out, sizeof out);
  EXPECT_STREQ(out, "Hat");
}
