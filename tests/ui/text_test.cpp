// The text renderer against FreeType's own rendering of the stand-in's font, and the knob cell
// widgets pixel by pixel.
#include "ui/text.h"

#include <ft2build.h>
#include <gtest/gtest.h>
#include FT_FREETYPE_H

#include <string>
#include <vector>

#include "core/builds/build.h"
#include "tests/ui/screen_fixture.h"

// The font lies at offset 0 from the "stock base" the tests pass: the font file's bytes. The
// tests stand for the simulated build, so the mirror listens on their port.
const stock_build this_build = [] {
  stock_build b{};
  b.simulated = 1;
  return b;
}();

namespace {

// FreeType itself, with the same font, as the reference.
FT_Face reference_face(int size) {
  // The library and face are opened on the first call and kept for the whole run. FreeType reads a
  // memory face in place, so the bytes from font_file() must stay where they are as long as the
  // face is used.
  static FT_Library lib;
  static FT_Face face;
  if (!face) {
    EXPECT_EQ(FT_Init_FreeType(&lib), 0);
    EXPECT_EQ(FT_New_Memory_Face(lib, font_file().data(), FT_Long(font_file().size()), 0, &face), 0);
  }
  // Sizes are in 1/64 point, and at 72 dpi a point is a pixel: 768 is 12 pixels, 704 is 11, 1056
  // is 16.5. The one face is resized on each call, so load glyphs only after asking for the size
  // they need.
  FT_Set_Char_Size(face, 0, size, 72, 72);
  return face;
}

// A buffer of 0xRRGGBB pixels, row after row without padding, so a drawing call gets w as its row
// length. at() checks no bounds.
struct image {
  int w, h;
  std::vector<uint32_t> px;
  image(int w_, int h_, uint32_t fill = 0) : w(w_), h(h_), px(size_t(w_) * h_, fill) {}
  uint32_t at(int x, int y) const { return px[size_t(y) * w + x]; }
};

class Text : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(text_init(uintptr_t(font_file().data())), 0); }
};

constexpr int kCell0 = 15;  // left edge of knob cell 0

}  // namespace

// This must run before any test that loads the font in the same process: the face then stays, and
// the junk would be answered with 0 instead of -2. It stands first because gtest runs suites in
// the order they are defined.
TEST(TextInit, RefusesWhatIsNoTrueTypeFontThenLoadsOnce) {
  std::vector<unsigned char> junk(64, 0x4f);
  EXPECT_EQ(text_init(uintptr_t(junk.data())), -2);
  EXPECT_EQ(text_width("A", 768), 0) << "no face: measuring gives 0";
  image img(20, 20);
  // Without a face the pen comes back where it started, at 3.
  EXPECT_EQ(text_draw(img.px.data(), 20, 20, 3, 15, "A", 0xffffff, 768), 3);
  ASSERT_EQ(text_init(uintptr_t(font_file().data())), 0);
  EXPECT_EQ(text_init(uintptr_t(junk.data())), 0) << "once loaded it stays";
  EXPECT_GT(text_width("A", 768), 0);
}

TEST_F(Text, GlyphMatchesFreeTypeCoverageAndBlends) {
  FT_Face ref = reference_face(768);
  // Light rendering gives one coverage byte per pixel, 0 to 255, which is the t of the blend
  // below.
  ASSERT_EQ(FT_Load_Char(ref, 'g', FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT), 0);
  const FT_GlyphSlot g = ref->glyph;
  const int x = 5, y = 20;
  image white(40, 30), tinted(40, 30, 0x808080);
  EXPECT_EQ(text_draw(white.px.data(), 40, 30, x, y, "g", 0xffffff, 768), x + int(g->advance.x >> 6));
  text_draw(tinted.px.data(), 40, 30, x, y, "g", 0x3060c0, 768);
  image want_white(40, 30), want_tinted(40, 30, 0x808080);
  for (unsigned i = 0; i < g->bitmap.rows; i++)
    for (unsigned j = 0; j < g->bitmap.width; j++) {
      // Rows are pitch bytes apart, which may be more than the width.
      int t = g->bitmap.buffer[i * g->bitmap.pitch + j];
      // bitmap_top counts upward from the baseline to the glyph's top row while image rows count
      // downward, hence the minus.
      int tx = x + g->bitmap_left + int(j), ty = y - g->bitmap_top + int(i);
      want_white.px[ty * 40 + tx] = uint32_t(t) * 0x010101;
      // each channel old + t x (new - old) / 255, truncated toward zero
      int r = 0x80 + t * (0x30 - 0x80) / 255, gr = 0x80 + t * (0x60 - 0x80) / 255, b = 0x80 + t * (0xc0 - 0x80) / 255;
      // With t = 128 red is 128 - 40 = 88, green 128 - 16 = 112 and blue 128 + 32 = 160, so the
      // pixel is 0x5870a0.
      want_tinted.px[ty * 40 + tx] = uint32_t(r << 16 | gr << 8 | b);
    }
  EXPECT_EQ(white.px, want_white.px);
  EXPECT_EQ(tinted.px, want_tinted.px);
}

TEST_F(Text, SkipsWhatIsNotUtf8) {
  // The literals are split after a hex escape because the escape would otherwise swallow a
  // following B, itself a hex digit. The bad input is a byte UTF-8 never uses, a lone continuation
  // byte, a sequence cut short, an overlong form, a lead byte at the end of the string and a code
  // point above U+10FFFF.
  struct {
    const char* text;
    const char* same_as;
  } cases[] = {
      {"A\xFF"
       "B",
       "AB"},
      {"\x80"
       "AB",
       "AB"},
      {"A\xE2\x82"
       "B",
       "AB"},
      {"\xC0\xAF"
       "AB",
       "AB"},
      {"A\xC3", "A"},
      {"A\xF5\x80\x80\x80"
       "B",
       "AB"},
      {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
    image got(120, 24), want(120, 24);
    int pen = text_draw(got.px.data(), 120, 24, 2, 18, c.text, 0xffffff, 768);
    EXPECT_EQ(pen, text_draw(want.px.data(), 120, 24, 2, 18, c.same_as, 0xffffff, 768));
    EXPECT_EQ(got.px, want.px);
    EXPECT_EQ(text_width(c.text, 768), text_width(c.same_as, 768));
  }
  // The last case compares a string with itself and would hold even if the letter were dropped, so
  // the pen must also be seen to move.
  image img(120, 24);
  EXPECT_GT(text_draw(img.px.data(), 120, 24, 2, 18, "\xC3\xA9", 0xffffff, 768), 2) << "a two-byte letter is drawn";
}

TEST_F(Text, TextLeftOfTheBufferDrawsItsVisibleColumns) {
  image clipped(60, 24), wide(80, 24);
  // The returned pen counts the hidden columns too. The second drawing starts 20 pixels further
  // right, at 13 instead of -7, so column 0 here must equal column 20 there.
  int pen = text_draw(clipped.px.data(), 60, 24, -7, 18, "Hello", 0xffffff, 768);
  EXPECT_EQ(pen, -7 + text_width("Hello", 768));
  text_draw(wide.px.data(), 80, 24, 13, 18, "Hello", 0xffffff, 768);
  for (int y = 0; y < 24; y++)
    for (int x = 0; x < 60; x++) ASSERT_EQ(clipped.at(x, y), wide.at(x + 20, y)) << x << "," << y;
}

TEST_F(Text, WidthIsFreeTypesAdvanceSum) {
  const char* text = "Tempo 120.0 BPM \xE2\x82\xAC \xC3\xBC";
  // The same characters as in text, in the same order; the euro sign takes three bytes there and
  // the u umlaut two.
  const uint32_t code_points[] = {'T', 'e', 'm', 'p', 'o', ' ', '1',    '2', '0', '.',
                                  '0', ' ', 'B', 'P', 'M', ' ', 0x20AC, ' ', 0xFC};
  for (int size : {704, 768, 1056}) {
    FT_Face ref = reference_face(size);
    int sum = 0;
    for (uint32_t cp : code_points) {
      ASSERT_EQ(FT_Load_Char(ref, cp, FT_LOAD_TARGET_LIGHT), 0);
      // Each advance is cut to whole pixels before it is added, so fractions never build up over
      // the text, and no kerning enters the sum.
      sum += int(ref->glyph->advance.x >> 6);
    }
    EXPECT_EQ(text_width(text, size), sum) << size;
  }
}

TEST_F(Text, KnobBars) {
  // A bipolar bar runs from the middle column 37 towards the level, a plain one from column 0.
  // Levels above 1 count as 1, a plain level of 0 still lights column 0, and a negative one leaves
  // the cell without a bar.
  struct {
    int bipolar;
    float level;
    int lit_from, lit_to;  // columns from the cell's left edge; -1: no bar
  } cases[] = {
      {1, 0.5f, 37, 37}, {1, 0.0f, 0, 37}, {1, 1.0f, 37, 73}, {1, 2.0f, 37, 73},
      {0, 1.0f, 0, 73},  {0, 0.5f, 0, 37}, {0, 0.0f, 0, 0},   {0, -1.0f, -1, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "bipolar " << c.bipolar << " level " << c.level);
    image img(320, 40, 0x010203);  // the bottom band: screen rows 200 to 239
    text_knob(img.px.data(), 320, 40, 200, 0, "", "", c.bipolar, c.level, 0xff8000, 0x00ff00);
    // Columns -1 and 74 lie just outside the bar and must keep the fill.
    for (int k = -1; k <= 74; k++)
      for (int row = 230; row <= 233; row++) {
        uint32_t want = c.lit_from < 0 || k < 0 || k > 73  ? 0x010203
                        : k >= c.lit_from && k <= c.lit_to ? 0xff8000
                                                           : 0x45454d;
        ASSERT_EQ(img.at(kCell0 + k, row - 200), want) << "column " << k << " row " << row;
      }
    // The tick marks the middle of a bipolar bar, on screen rows 228 and 229, right above it.
    uint32_t tick = c.bipolar && c.lit_from >= 0 ? 0x00ff00 : 0x010203;
    EXPECT_EQ(img.at(kCell0 + 37, 28), tick);
    EXPECT_EQ(img.at(kCell0 + 37, 29), tick);
  }
}

TEST_F(Text, KnobArrowIsTheTabledGlyph) {
  // Coverage of the arrow pointing right; the left one is its mirror image, read with 6 - col.
  static const uint8_t kArrow[10][7] = {
      {171, 5, 0, 0, 0, 0, 0},          {255, 221, 56, 0, 0, 0, 0},         {255, 255, 255, 126, 0, 0, 0},
      {255, 255, 255, 255, 195, 31, 0}, {255, 255, 255, 255, 255, 246, 82}, {255, 255, 255, 255, 255, 246, 82},
      {255, 255, 255, 255, 195, 31, 0}, {255, 255, 255, 126, 0, 0, 0},      {255, 221, 56, 0, 0, 0, 0},
      {171, 5, 0, 0, 0, 0, 0}};
  image left(320, 40), right(320, 40), none(320, 40), grey(320, 40);
  // The sign of the level picks the side, and 0 draws nothing. Colour 0 means a grey that grows
  // with the level, 92 + 163 = 255 at full level, while any other colour is used as given,
  // whatever the level.
  text_knob_arrow(left.px.data(), 320, 40, 200, 1, 0, -1.0f);
  text_knob_arrow(right.px.data(), 320, 40, 200, 1, 0x00ff00, 0.25f);
  text_knob_arrow(none.px.data(), 320, 40, 200, 1, 0, 0.0f);
  text_knob_arrow(grey.px.data(), 320, 40, 200, 1, 0, 0.5f);
  // Left edge of cell 1. The cells start at 15, 121 and 228, so the steps are 106 and 107 pixels.
  const int x = 121;
  for (int row = 0; row < 10; row++)
    for (int col = 0; col < 7; col++) {
      ASSERT_EQ(left.at(x - 11 + col, 16 + row), kArrow[row][6 - col] * 0x010101u) << row << "," << col;
      ASSERT_EQ(right.at(x + 78 + col, 16 + row), uint32_t(kArrow[row][col]) << 8) << row << "," << col;
    }
  EXPECT_EQ(none.px, image(320, 40).px);
  // The table has 255 at this pixel, so the grey shows unblended: 92 + 81 = 173, or 0xad.
  EXPECT_EQ(grey.at(x + 78, 17), 0xadadadu) << "grey 92 + int(0.5 x 163)";
}

TEST_F(Text, KnobCellNameAndValueOrTheValueAlone) {
  struct {
    const char* name;
    const char* value;
    bool both;
  } cases[] = {{"Cut", "50", true}, {"Resonance Long", "12345.678 Hz", false}, {"", "-3.0 dB", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(text_knob_fits(c.name, c.value), c.both);
    image got(320, 40), want(320, 40);
    // The level of -1 keeps the bar out, leaving only text to compare.
    text_knob_info(got.px.data(), 320, 40, 200, 2, c.name, c.value, 0, -1.0f, 0xffffff, 0x80ff80);
    const int x = 228;
    if (c.both) {
      text_draw_quiet(want.px.data(), 320, 40, x + 1, 22, c.name, 0xffffff, 768);
      text_draw_quiet(want.px.data(), 320, 40, x + 73 - text_width(c.value, 768), 22, c.value, 0x80ff80, 768);
    } else {
      // When both do not fit, the value takes over the name's place and colour.
      text_draw_quiet(want.px.data(), 320, 40, x + 1, 22, c.value, 0xffffff, 768);
    }
    EXPECT_EQ(got.px, want.px);
  }
}

TEST_F(Text, FitDropsWholeCharactersUntilTheTextFits) {
  std::string e = "\xC3\xA9";  // two bytes
  std::string text;
  for (int i = 0; i < 11; i++) text += e;
  char out[64];
  // The limit is exactly the width of the expected result, so a text as wide as the limit still
  // fits.
  text_fit(out, sizeof out, text.c_str(), text_width((e + e + e + "..").c_str(), 679), 679);
  EXPECT_EQ(std::string(out), e + e + e + "..");
  text_fit(out, sizeof out, text.c_str(), 10000, 679);
  EXPECT_EQ(std::string(out), text) << "what fits stays whole";
  // Even the two dots are wider than 1 pixel; they are the least that remains.
  text_fit(out, sizeof out, text.c_str(), 1, 679);
  EXPECT_EQ(std::string(out), "..");
  text_fit(out, 8, text.c_str(), 10000, 679);  // 7 bytes of room: three characters
  // A fourth letter would need 8 bytes plus the terminator. A cut forced by the buffer gets no
  // dots.
  EXPECT_EQ(std::string(out), e + e + e);
}
