// Pad Mix's drawn texts and pixels on region-sized buffers, with a TrueType font as the stock's.
#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/builds/build.h"
#include "mixer/padmix/padmix_screen.h"
#include "mixer/padmix/padmix_state.h"
#include "ui/text.h"

namespace {

std::vector<unsigned char> font_bytes() {
  std::ifstream in(FONT_FILE, std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

class PadmixDraw : public testing::Test {
 protected:
  void SetUp() override {
    static std::vector<unsigned char> font = font_bytes();
    static FT_Library library;  // FreeType kept in the process, where the renderer looks
    if (!library) {
      ASSERT_EQ(FT_Init_FreeType(&library), 0);
    }
    ASSERT_EQ(text_init(uintptr_t(font.data()) - this_build.off[SYM_stock_font]), 0);
  }
  static padmix_view track_view() {
    padmix_view v{};
    v.level = PM_TRACK, v.slot_count = 4, v.gain = 1.0f, v.volume = 0.7f, v.out_zone = 0.5f;
    v.midi_channel = 3, v.group = 2, v.group_count = 8, v.eq_row = 0, v.inputs_on = -1;
    snprintf(v.title, sizeof v.title, "Track 03");
    snprintf(v.out_name, sizeof v.out_name, "Track 2");
    v.slots[0] = {1, 1, 0x464c4250, "LP Filter"};
    v.slots[1] = {1, 0, 0x44454c59, "Delay"};
    return v;
  }
  static int lit(const std::vector<uint32_t>& px, int w, int x0, int y0, int x1, int y1, uint32_t colour) {
    int n = 0;
    for (int y = y0; y <= y1; y++)
      for (int x = x0; x <= x1; x++) n += px[size_t(y) * size_t(w) + size_t(x)] == colour;
    return n;
  }
};

}  // namespace

TEST_F(PadmixDraw, ValueTexts) {
  struct {
    float gain;
    const char* text;
  } vols[] = {{1.0f, "+0.0"}, {0.5f, "-6.0"}, {2.0f, "+6.0"}, {0.0f, "-inf"}, {-1.0f, ""}};
  char out[24];
  for (const auto& c : vols) {
    padmix_vol_text(c.gain, out, sizeof out);
    EXPECT_STREQ(out, c.text) << c.gain;
  }
  padmix_group_text(0, out, sizeof out);
  EXPECT_STREQ(out, "-");
  padmix_group_text(7, out, sizeof out);
  EXPECT_STREQ(out, "7");
  padmix_out_text("Track 12", out, sizeof out);
  EXPECT_STREQ(out, "Trk 12");
  padmix_out_text("Submix 1", out, sizeof out);
  EXPECT_STREQ(out, "Submix 1");
  padmix_a11y_title(PM_SUBMIX, 1, out, sizeof out);
  EXPECT_STREQ(out, "Pad FX, Submix");
  padmix_a11y_title(PM_INPUT, 1, out, sizeof out);
  EXPECT_STREQ(out, "Input FX");
  padmix_a11y_title(PM_CHMIXER, 1, out, sizeof out);
  EXPECT_STREQ(out, "");
}

// The B1 title is cut by whole characters until narrower than 80 px, without trailing blanks.
TEST_F(PadmixDraw, TitleCutBelow80Px) {
  char out[48];
  padmix_title_cut("Track 03", 80, 704, out, sizeof out);
  EXPECT_STREQ(out, "Track 03");
  padmix_title_cut("A very long submix name here", 80, 704, out, sizeof out);
  EXPECT_LT(text_width(out, 704), 80);
  EXPECT_GT(strlen(out), 3u);
  EXPECT_NE(out[strlen(out) - 1], ' ');
  padmix_title_cut("Kick \xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", 80, 704, out,
                   sizeof out);
  EXPECT_LT(text_width(out, 704), 80);
  EXPECT_NE(static_cast<unsigned char>(out[strlen(out) - 1]), 0xc3);  // no half character
  padmix_title_cut("Snare    x", 45, 704, out, sizeof out);
  EXPECT_NE(out[strlen(out) - 1], ' ');
}

// The hidden text moves to a second line at ", " boundaries of the first; the second line is
// left as it is.
TEST_F(PadmixDraw, HiddenTextTwoLines) {
  char first[96], second[96];
  padmix_hidden_lines("Hidden: Delay", 288, 679, first, second, sizeof first);
  EXPECT_STREQ(first, "Hidden: Delay");
  EXPECT_STREQ(second, "");
  const char* text = "Hidden: Reverb Plate, Delay Tape, (Knob FX) Chorus Ensemble, Bus Compressor";
  padmix_hidden_lines(text, 288, 679, first, second, sizeof first);
  EXPECT_LE(text_width(first, 679), 288);
  EXPECT_EQ(std::string(first) + ", " + second, text);
  EXPECT_GT(strlen(second), 0u);
  padmix_hidden_lines("Hidden: Averyveryveryveryverylongnamewithoutanybreakatallanywhere", 288, 679, first, second,
                      sizeof first);
  EXPECT_STREQ(second, "");
}

// The strip's rows: focused highlight, enabled square filled, disabled only outlined, empty rows
// dark; the knob row draws the three cells.
TEST_F(PadmixDraw, StripRowsAndKnobs) {
  padmix_view v = track_view();
  padmix_draw_in in{};
  in.row = 1, in.knobfx_slot = -1;
  std::vector<uint32_t> body(320 * 160), top(320 * 31), knobs(320 * 40);
  padmix_draw_body(body.data(), v, in);
  // row 1 spans y 76..101 (buffer 36..61): highlighted
  EXPECT_GT(lit(body, 320, 10, 36, 40, 61, 0x2e2e33), 500);
  EXPECT_EQ(lit(body, 320, 10, 10, 40, 35, 0x2e2e33), 0);
  // slot 0's square at x 280, y 57 filled; slot 1's at y 83 only outlined
  EXPECT_EQ(lit(body, 320, 280, 17, 290, 27, 0xffffff), 121);
  EXPECT_EQ(lit(body, 320, 280, 43, 290, 53, 0xffffff), 40);
  EXPECT_GT(lit(body, 320, 52, 62, 140, 80, 0x45454d), 0);  // "Empty" in row 2
  padmix_draw_top(top.data(), v, in);
  EXPECT_GT(lit(top, 320, 10, 0, 97, 19, 0xffffff), 800);  // the title box
  EXPECT_GT(lit(top, 320, 220, 0, 310, 20, 0x36b2ff) + lit(top, 320, 220, 0, 310, 20, 0xffffff), 0);
  in.shift = 1;
  std::vector<uint32_t> shifted(320 * 31);
  padmix_draw_top(shifted.data(), v, in);
  EXPECT_LT(lit(shifted, 320, 10, 0, 97, 19, 0xffffff), 400);  // "Rename" without the box
  padmix_draw_knobs(knobs.data(), v, in);
  int drawn = 0;
  for (uint32_t p : knobs) drawn += p != 0;
  EXPECT_GT(drawn, 100);
}

// Input level: the B2 toggle box is filled while the inputs are on.
TEST_F(PadmixDraw, InputFxToggle) {
  padmix_view v{};
  v.level = PM_INPUT, v.slot_count = 3, v.gain = 1.0f, v.volume = 0.5f, v.inputs_on = 1;
  padmix_draw_in in{};
  std::vector<uint32_t> on(320 * 31), off(320 * 31);
  padmix_draw_top(on.data(), v, in);
  v.inputs_on = 0;
  padmix_draw_top(off.data(), v, in);
  EXPECT_GT(lit(on, 320, 117, 1, 202, 18, 0xffffff), 1000);
  EXPECT_LT(lit(off, 320, 117, 1, 202, 18, 0xffffff), 600);
}

// The B2 label over the stock screens: the shown screen's mark white and wide.
TEST_F(PadmixDraw, StockScreenMarks) {
  std::vector<uint32_t> px(107 * 28);
  padmix_draw_in in{};
  in.fx_state = 2;
  padmix_draw_b2_label(px.data(), in);
  // marks at y 33..35 (buffer 24..26): Flex Beat 148..154 dark, Pad FX 159..171 white
  EXPECT_EQ(lit(px, 107, 42, 24, 48, 26, 0x45454d), 21);
  EXPECT_EQ(lit(px, 107, 53, 24, 65, 26, 0xffffff), 39);
  in.fx_state = 1;
  padmix_draw_b2_label(px.data(), in);
  EXPECT_EQ(lit(px, 107, 42, 24, 54, 26, 0xffffff), 39);
  EXPECT_EQ(lit(px, 107, 59, 24, 65, 26, 0x45454d), 21);
}

// The effect list: seven rows from the cursor - 3, headers with their triangle, entries of the
// open group indented without an icon; the title shortened below 137 px.
TEST_F(PadmixDraw, EffectListWindowAndHeaders) {
  static const char* const kNames[] = {"Delay", "Reverb", "Chorus", "Flanger", "Phaser", "Drive",
                                       "Crusher", "Gate", "Comp", "Limiter", "EQ", "Filter"};
  // headers of groups 1 and 2, then group 2's entries 0..9
  int rows[12] = {-1, -2, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  padmix_list_draw_in in{rows, 12, 9, 2, 2, "A very long strip title for the list", [](int e) { return kNames[e]; },
                    [](int) { return 2; }};
  std::vector<uint32_t> top(320 * 31), body(320 * 160), knobs(320 * 40);
  padmix_draw_list(top.data(), body.data(), knobs.data(), in);
  // first shown row = min(9 - 3, 12 - 7) = 5: the cursor (row 9) is the fifth shown, y 148..173
  EXPECT_GT(lit(body, 320, 10, 108, 40, 133, 0x2e2e33), 500);
  EXPECT_EQ(lit(body, 320, 10, 4, 40, 29, 0x2e2e33), 0);
  // no header is shown: no triangles; the entries are indented (nothing drawn left of x 60)
  EXPECT_EQ(lit(body, 320, 275, 4, 281, 159, 0x808080), 0);
  int left = 0;
  for (int y = 4; y < 160; y++)
    for (int x = 10; x < 60; x++) left += body[size_t(y) * 320 + size_t(x)] != 0 && body[size_t(y) * 320 + size_t(x)] != 0x2e2e33 &&
                                          body[size_t(y) * 320 + size_t(x)] != 0x17171a;
  EXPECT_EQ(left, 0);
  // the cursor on the first row: both headers shown, group 2's triangle points down
  in.cursor = 0;
  padmix_draw_list(top.data(), body.data(), knobs.data(), in);
  EXPECT_GT(lit(body, 320, 275, 4, 281, 29, 0x808080), 0);   // group 1: right
  EXPECT_GT(lit(body, 320, 275, 30, 281, 55, 0x808080), 0);  // group 2: down
  // both triangles span x 275 to 281: the right one across its middle row, the down one at its top
  EXPECT_EQ(lit(body, 320, 275, 4 + 12, 281, 4 + 12, 0x808080), 7);
  EXPECT_EQ(lit(body, 320, 275, 4 + 9, 281, 4 + 9, 0x808080), 2);
  EXPECT_EQ(lit(body, 320, 275, 30 + 10, 281, 30 + 10, 0x808080), 7);
  EXPECT_EQ(lit(body, 320, 282, 4, 290, 55, 0x808080) + lit(body, 320, 268, 4, 274, 55, 0x808080), 0);
  // the title: grey, shortened
  int grey_right = lit(top, 320, 90, 0, 230, 30, 0x808080);
  EXPECT_GT(grey_right, 0);
  EXPECT_EQ(lit(top, 320, 0, 0, 89, 30, 0x808080) + lit(top, 320, 231, 0, 319, 30, 0x808080), 0);
}

// The Back label's arrow: 3 px strokes with the point at x 14 on rows 22 and 23, rows 17 to 28,
// x 14 to 21 and nothing beside it.
TEST_F(PadmixDraw, BackArrowSize) {
  std::vector<uint32_t> px(106 * 28);
  padmix_draw_back(px.data(), 106, 28, 0, 9);
  auto row = [&](int y) {  // the white columns of screen row y, left of the text
    int first = -1, last = -1;
    for (int x = 0; x < 40; x++)
      if (px[size_t(y - 9) * 106 + size_t(x)] == 0xffffff) last = x, first = first < 0 ? x : first;
    return std::make_pair(first, last);
  };
  EXPECT_EQ(row(22), std::make_pair(14, 16));
  EXPECT_EQ(row(23), std::make_pair(14, 16));
  EXPECT_EQ(row(17), std::make_pair(19, 21));
  EXPECT_EQ(row(28), std::make_pair(19, 21));
  EXPECT_EQ(row(16), std::make_pair(-1, -1));
  EXPECT_EQ(row(29), std::make_pair(-1, -1));
  EXPECT_EQ(lit(px, 106, 22, 0, 40, 27, 0xffffff), 0);
}
