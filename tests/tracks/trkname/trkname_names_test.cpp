// The rename rules: titles, trimming, free names, the side-file rekey, presets and K1 steps.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "tracks/trkname/trkname_names.h"

namespace {

// The pad argument matters for kNamePad only; the tests pass -1 with the other kinds. The returned
// string is copied out of the local buffer, so it outlives the call.
std::string title(int kind, int pad, const char* text = nullptr) {
  char out[32];
  trkname_title(kind, pad, text, out, sizeof out);
  return out;
}

// size is the limit given to the trim, terminator included, and may not exceed the 64 bytes of
// out. A test lowers it to force a cut.
std::string trimmed(const char* text, size_t size = 64) {
  char out[64];
  trkname_trim(text, out, size);
  return out;
}

// Side-file pad names by track name, rekeyed as the side file does: the new name's entries go
// first, then the old name's become the new name's.
std::map<std::string, std::string> keys;
// The erase comes before the lookup, so a rename from a name without an entry still drops whatever
// the new name held.
void rekey(const char* from, const char* to) {
  keys.erase(to);
  auto it = keys.find(from);
  if (it == keys.end()) return;
  keys[to] = it->second;
  keys.erase(it);
}

// The program is derived from the track, so two entries for one track match in both fields unless
// a test changes one.
trkname_seen_entry entry(uintptr_t track, const char* name) {
  trkname_seen_entry e{track, track + 1, {}};
  snprintf(e.name, sizeof e.name, "%s", name);
  return e;
}

// Of the 11 track presets this leaves 1, 3, 5, 7 and 9.
int hidden_evens(int, int n) { return n % 2 == 0; }
int all_hidden(int, int) { return 1; }

}  // namespace

TEST(TrknameNames, TitlesAndLabels) {
  EXPECT_EQ(title(kNameTrack, -1), "Track Name");
  EXPECT_EQ(title(kNameSubmix, -1), "Submix Name");
  EXPECT_EQ(title(kNameSequence, -1), "Sequence Name");
  EXPECT_EQ(title(kNamePad, 0), "Pad Name A01");
  // Pads count from 0 in banks of 16: 127 is 7 * 16 + 15, the last pad of the eighth bank. 128 is
  // past the end and gets no position.
  EXPECT_EQ(title(kNamePad, 127), "Pad Name H16");
  EXPECT_EQ(title(kNamePad, 128), "Pad");
  EXPECT_EQ(title(kNameText, -1), "Folder Name");
  EXPECT_EQ(title(kNameText, -1, ""), "Folder Name");
  EXPECT_EQ(title(kNameText, -1, "Kit Name"), "Kit Name");
  EXPECT_EQ(title(7, -1), "");
  char t[8];
  track_short(3, t, sizeof t);
  EXPECT_STREQ(t, "T03");
}

TEST(TrknameNames, TrimmingDropsOuterSpacesAndCutsAtACharacter) {
  EXPECT_EQ(trimmed("  Bass  "), "Bass");
  EXPECT_EQ(trimmed("Sub Bass"), "Sub Bass");
  EXPECT_EQ(trimmed("   "), "");
  EXPECT_EQ(trimmed(nullptr), "");
  // Five bytes less the terminator leave four: three letters and only half of the two-byte
  // character, which is dropped whole.
  EXPECT_EQ(trimmed("Caf\xc3\xa9", 5), "Caf") << "the two bytes of the last character do not fit";
}

TEST(TrknameNames, ANameAnotherTrackCarriesGetsASuffix) {
  const char names[3][128] = {"Bass", "Drums", "Bass-2"};
  char out[64];
  // The 1 after the count is the index of the track being renamed, here Drums, whose own entry is
  // no clash.
  EXPECT_EQ(trkname_free_name("Keys", names, 3, 1, out, sizeof out), 1);
  EXPECT_STREQ(out, "Keys");
  EXPECT_EQ(trkname_free_name("Drums", names, 3, 1, out, sizeof out), 1) << "its own name";
  EXPECT_STREQ(out, "Drums");
  EXPECT_EQ(trkname_free_name("Bass", names, 3, 1, out, sizeof out), 1);
  EXPECT_STREQ(out, "Bass-3") << "Bass-2 is taken too";
  // 63 characters and the terminator fill out exactly, so a two-character suffix leaves 61 for the
  // base.
  std::string long_name(63, 'x');
  char same[2][128];
  snprintf(same[0], 128, "%s", long_name.c_str());
  snprintf(same[1], 128, "Other");
  EXPECT_EQ(trkname_free_name(long_name.c_str(), same, 2, 1, out, sizeof out), 1);
  EXPECT_EQ(std::string(out), std::string(61, 'x') + "-2") << "the base is cut so the suffix fits";
}

TEST(TrknameNames, RekeyMovesRenamedTracksAndKeepsSwappedNamesApart) {
  keys = {{"Bass", "bass pads"}, {"Drums", "drum pads"}, {"Keys", "key pads"}};
  trkname_seen_entry seen[] = {entry(0x100, "Bass"), entry(0x200, "Drums"), entry(0x300, "Keys")};
  // Bass and Drums swap names; Keys becomes Sub
  trkname_seen_entry now[] = {entry(0x100, "Drums"), entry(0x200, "Bass"), entry(0x300, "Sub")};
  // Moving Bass straight onto Drums would erase the drum pads before their own move, so a swap
  // needs a detour through another key. The result counts renamed tracks, not callback calls.
  EXPECT_EQ(trkname_rekey(seen, 3, now, 3, rekey), 3);
  EXPECT_EQ(keys, (std::map<std::string, std::string>{{"Drums", "bass pads"}, {"Bass", "drum pads"}, {"Sub", "key pads"}}));
  // a track whose program changed is another track: nothing moves
  trkname_seen_entry other = entry(0x100, "Drums");
  // entry() gave both sides program 0x101; changing one leaves the track equal and the program
  // different.
  other.program = 0x999;
  trkname_seen_entry renamed = entry(0x100, "Loop");
  EXPECT_EQ(trkname_rekey(&other, 1, &renamed, 1, rekey), 0);
}

TEST(TrknamePresets, ListsRowsAndHiddenPresets) {
  EXPECT_EQ(trkname_presets(kNameTrack).count, 11);
  EXPECT_STREQ(trkname_presets(kNameTrack).abbreviated[7], "Vox");
  EXPECT_EQ(trkname_presets(kNameSubmix).count, 10);
  EXPECT_EQ(trkname_presets(kNameSequence).count, 12);
  EXPECT_STREQ(trkname_presets(kNameSequence).abbreviated[3], "Pre-Chorus") << "sequences have full names only";
  EXPECT_EQ(trkname_presets(kNamePad).count, 26);
  EXPECT_EQ(trkname_presets(kNameText).count, 0);
  int v[32];
  EXPECT_EQ(trkname_visible(kNamePad, nullptr, v), 26);
  EXPECT_EQ(trkname_visible(kNameTrack, hidden_evens, v), 5);
  EXPECT_EQ(v[0], 1);
  EXPECT_EQ(trkname_visible(kNameTrack, all_hidden, v), 0);
  // This call refills v, which the all-hidden call left with no valid rows. Preset 7 sits at index
  // 3 of 1, 3, 5, 7, 9, and the next two checks reuse that list.
  EXPECT_EQ(trkname_first_row(v, trkname_visible(kNameTrack, hidden_evens, v), 7), 3) << "the last pick";
  EXPECT_EQ(trkname_first_row(v, 5, 6), 0) << "a hidden last pick";
  EXPECT_EQ(trkname_first_row(v, 5, -1), 0);
  EXPECT_EQ(trkname_first_shown(0, 26), 0);
  // Seven rows show, with the selection in the middle where possible: 10 - 3 is 7. Near the end
  // the window stops at 26 - 7 = 19, and a list shorter than seven starts at 0.
  EXPECT_EQ(trkname_first_shown(10, 26), 7);
  EXPECT_EQ(trkname_first_shown(25, 26), 19);
  EXPECT_EQ(trkname_first_shown(4, 5), 0);
}

TEST(TrknamePresets, K1StepsAfterTheGestureIsArmed) {
  trkname_k1_state st;
  EXPECT_EQ(trkname_k1_step(&st, 40, 1000), 0) << "the first value arms";
  EXPECT_EQ(trkname_k1_step(&st, 41, 1100), 1);
  EXPECT_EQ(trkname_k1_step(&st, 41, 1200), 0);
  // The time runs from the value at 1200, though that one did not move; from 1100 it would be 1099
  // ms. A change of two still gives one step, as only the direction counts.
  EXPECT_EQ(trkname_k1_step(&st, 39, 2199), -1) << "999 ms is still the gesture";
  EXPECT_EQ(trkname_k1_step(&st, 45, 3199), 0) << "after more than 999 ms it arms again";
  EXPECT_EQ(trkname_k1_step(&st, 46, 3300), 1);
  // colour index steps, modulo 24
  EXPECT_EQ(trkname_colour_after(-1, 1), 0) << "first step up: Fire";
  // No colour is -1, and a step down from it lands on the last index; plain arithmetic modulo 24
  // would give 22.
  EXPECT_EQ(trkname_colour_after(-1, -1), 23) << "first step down: Coral";
  EXPECT_EQ(trkname_colour_after(-1, 3), 2);
  EXPECT_EQ(trkname_colour_after(23, 1), 0);
  // 0 - 25 wraps more than once around: -25 + 48 is 23.
  EXPECT_EQ(trkname_colour_after(0, -25), 23);
  EXPECT_EQ(trkname_colour_after(5, 0), 5);
}

TEST(TrknameDrawing, TheSelectedRowSitsOnABarAndTheSwatchShowsTheColour) {
  static uint32_t rows[320 * kListRowsH];
  const char* names[10] = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"};
  trkname_paint_rows(rows, names, 10, 9);  // rows 3 to 9 shown: the selection is the 7th
  // Rows are 26 pixels high from y = 4, and the selection has six rows above it, so its bar covers
  // y 160 to 185.
  int top = 4 + 26 * 6;
  // Pixels are indexed y * 320 + x. The bar's corners have half its colour, and it spans x 4 to
  // 295.
  EXPECT_EQ(rows[top * 320 + 4], 0x17171au);
  EXPECT_EQ(rows[(top + 25) * 320 + 5], 0x2e2e33u);
  EXPECT_EQ(rows[top * 320 + 295], 0x17171au);
  EXPECT_EQ(rows[top * 320 + 296], 0u);
  EXPECT_EQ(rows[(4 + 26 * 5) * 320 + 5], 0u) << "other rows have no bar";
  static uint32_t cell[kSwatchW * kSwatchH];
  trkname_paint_swatch(cell, 0xff0077);
  // The samples at y 24 and 27 lie inside the swatch, while y 28 is just below it.
  EXPECT_EQ(cell[24 * kSwatchW + 15], 0xff0077u);
  EXPECT_EQ(cell[27 * kSwatchW + 88], 0xff0077u);
  EXPECT_EQ(cell[28 * kSwatchW + 15], 0u);
  // Colour 0 stands for none and is drawn grey, over the same cell as before.
  trkname_paint_swatch(cell, 0);
  EXPECT_EQ(cell[24 * kSwatchW + 15], 0x45454du) << "no colour yet";
}
