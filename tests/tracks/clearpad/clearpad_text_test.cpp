// The ERASE PAD question's texts: one pad, several, a long pad list, sequences holding events and
// a failed count.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "tracks/clearpad/clearpad.h"

namespace {

// Compares the wording for erasing pads line by line with the text expected. A set128 holds pad or
// sequence numbers 0 to 127 as bits in two 64-bit words, 127 being bit 63 of bits[1]; a number
// outside that range would index past the array. The texts helper passes the words of both sets to
// clearpad_texts and returns the filled struct, while the last test also calls clearpad_list
// directly to pin where a list is cut.
struct set128 {
  uint64_t bits[2] = {};
  set128(std::initializer_list<int> members) {
    for (int m : members) bits[m >> 6] |= 1ull << (m & 63);
  }
};

clearpad_texts_out texts(const set128& pads, int events, const set128& sequences, int track) {
  clearpad_texts_out out;
  clearpad_texts(pads.bits, events, sequences.bits, track, &out);
  return out;
}

}  // namespace

TEST(ClearpadText, OnePad) {
  struct row {
    int events;
    set128 sequences;
    const char* lines[6];
  } rows[] = {
      {0, {}, {"Erase Pad A01/T01?", "The pad loses its sample.", "", "Erase Pad A01/T01?", "The pad loses its sample.", ""}},
      {3, {1}, {"Erase Pad A01/T01?", "The pad loses its sample.", "Notes in 1 seq stay.", "Erase Pad A01/T01?",
                "Sample + events, 1 seq:", "S02"}},
      {5, {0, 3}, {"Erase Pad A01/T01?", "The pad loses its sample.", "Notes in 2 seqs stay.", "Erase Pad A01/T01?",
                   "Sample + events, 2 seqs:", "S01 S04"}},
      {-1, {}, {"Erase Pad A01/T01?", "The pad loses its sample.", "", "Erase Pad A01/T01?", "The pad loses its sample.",
                "Events: all sequences."}},
  };
  for (const row& r : rows) {
    clearpad_texts_out out = texts({0}, r.events, r.sequences, 1);
    for (int i = 0; i < 6; i++) EXPECT_STREQ(out.line[i], r.lines[i]) << "events " << r.events << " line " << i;
  }
  // Pad 127 is 7 * 16 + 15, hence bank H, pad 16.
  EXPECT_STREQ(texts({127}, 0, {}, 0).line[0], "Erase Pad H16?") << "no track suffix when unknown";
}

TEST(ClearpadText, SeveralPads) {
  clearpad_texts_out three = texts({0, 1, 20}, 0, {}, 1);
  EXPECT_STREQ(three.line[0], "Erase 3 Pads/T01?");
  EXPECT_STREQ(three.line[1], "A01 A02 B05");
  EXPECT_STREQ(three.line[2], "They lose their samples.");
  EXPECT_STREQ(three.line[4], "A01 A02 B05");
  EXPECT_STREQ(three.line[5], "They lose their samples.");
  clearpad_texts_out events = texts({0, 1}, 4, {0, 1}, 2);
  EXPECT_STREQ(events.line[2], "Notes in 2 seqs stay.");
  EXPECT_STREQ(events.line[5], "Samples + events, 2 seqs");
  EXPECT_STREQ(texts({0, 1}, -1, {}, 2).line[5], "Events: all sequences.");
}

TEST(ClearpadText, LongListsEndWithWhatDidNotFit) {
  set128 many({});
  for (int i = 0; i < 26; i++) many.bits[i >> 6] |= 1ull << (i & 63);
  clearpad_texts_out out = texts(many, 0, {}, 1);
  EXPECT_STREQ(out.line[0], "Erase 26 Pads/T01?");
  EXPECT_STREQ(out.line[1], "A01 A02 A03 A04 A05 +21");
  char list[40];
  set128 six({0, 1, 2, 3, 4, 5});
  clearpad_list(six.bits, false, list, sizeof list);
  EXPECT_STREQ(list, "A01 A02 A03 A04 A05 A06") << "the last name needs no room for a count";
  // Seven names take 27 characters and would fit the 40-byte buffer, yet A06 gives way to the
  // count: +2 stands for A06 and A07.
  set128 seven({0, 1, 2, 3, 4, 5, 6});
  clearpad_list(seven.bits, false, list, sizeof list);
  EXPECT_STREQ(list, "A01 A02 A03 A04 A05 +2");
}
