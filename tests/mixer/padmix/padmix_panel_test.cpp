// The effect detail panel: its filter response, cutoff and readout texts, the title's cut and
// what it draws for a filter, a compressor and the knob rows, with a TrueType font as the stock's.
#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/builds/build.h"
#include "mixer/padmix/padmix_page.h"
#include "mixer/padmix/padmix_panel.h"
#include "ui/text.h"

namespace {

constexpr uint32_t kOrange = 0xFF7F00;

std::vector<unsigned char> font_bytes() {
  std::ifstream in(FONT_FILE, std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

struct PadmixPanel : ::testing::Test {
  void SetUp() override {
    static std::vector<unsigned char> font = font_bytes();
    static FT_Library library;
    if (!library) {
      ASSERT_EQ(FT_Init_FreeType(&library), 0);
    }
    ASSERT_EQ(text_init(uintptr_t(font.data()) - this_build.off[SYM_stock_font]), 0);
  }
  // Pixels of that colour within screen rows y0..y1.
  static int lit(const std::vector<uint32_t>& px, int y0, int y1, uint32_t colour) {
    int n = 0;
    for (int y = y0 - 40; y <= y1 - 40; y++)
      for (int x = 0; x < 320; x++) n += px[size_t(y) * 320 + size_t(x)] == colour;
    return n;
  }
  static padmix_page_snapshot snapshot(const char* name) {
    padmix_page_snapshot p{};
    p.valid = 1, p.active = 1;
    snprintf(p.name, sizeof p.name, "%s", name);
    snprintf(p.location, sizeof p.location, "Track 01  Slot 2");
    return p;
  }
};

}  // namespace

TEST_F(PadmixPanel, FilterGains) {
  struct {
    const char* type;
    double w, gain;
  } cases[] = {
      {"LP2", 1, 0.49985}, {"LP4", 1, 0.24985}, {"BP2", 1, 1}, {"BR2", 1, 0}, {"HP2", 1, 0.49985},
      {"", 1, 1},          {"LP1", 1, 0.5},     {"XY2", 1, -1}, {"LP2_HP2", 1, 0.24985},
      {"LP2_", 1, 0.49985},  // the walk stops at the malformed section
  };
  for (const auto& c : cases) EXPECT_NEAR(padmix_filter_gain(c.type, c.w, 0.707), c.gain, 2e-5) << c.type;
  EXPECT_LT(padmix_filter_gain("LP2", 10, 0.707), 1e-3) << "a decade above: -40 dB";
}

TEST_F(PadmixPanel, CutoffTexts) {
  struct {
    const char* text;
    double hz;
  } cases[] = {{"800 Hz", 800}, {"1.2kHz", 1200}, {"1.20 kHz", 1200}, {"440", 440},  {"1.2 kH", 0},
               {"0 Hz", 0},     {"Hz", 0},        {"12 dB", 0},       {"inf Hz", 0}, {"nan", 0},
               {"1e9 Hz", 0},   {"-5 Hz", 0},     {".5 kHz", 500}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(padmix_cutoff_hz(c.text), c.hz) << c.text;
}

TEST_F(PadmixPanel, ReductionTexts) {
  struct {
    double reduction;
    const char* text;
  } cases[] = {{12.3, "GR -12"}, {0.04, "GR 0.0"}, {2.5, "GR -2.5"}, {9.95, "GR -10"}, {1500, "GR -999"}};
  char out[16];
  for (const auto& c : cases) {
    padmix_gr_text(c.reduction, out, sizeof out);
    EXPECT_STREQ(out, c.text) << c.reduction;
  }
}

// A title that does not fit loses its middle; "(Bypass)" and a "+N" stay whole after the "..".
TEST_F(PadmixPanel, TitleCutKeepsTheLastWord) {
  char out[64];
  for (const char* last : {"(Bypass)", "+3"}) {
    std::string title = std::string("Ducker: Track 12 Kick Drums Long ") + last;
    padmix_title_fit(title.c_str(), 150, 679, out, sizeof out);
    std::string got = out;
    EXPECT_NE(got.find(std::string(".. ") + last), std::string::npos) << got;
    EXPECT_LE(text_width(out, 679) + 15, 150) << got;
  }
  padmix_title_fit("Input: Master", 304, 679, out, sizeof out);
  EXPECT_STREQ(out, "Input: Master");
}

// An LP Filter draws its curve (orange, on) in the plot and no knob rows; a cutoff text it
// cannot read draws no curve.
TEST_F(PadmixPanel, FilterCurve) {
  std::vector<uint32_t> px(320 * 160), knobs(320 * 40);
  padmix_page_snapshot p = snapshot("LP Filter");
  p.cells[0].shown = p.cells[1].shown = 1;
  snprintf(p.cells[0].text, sizeof p.cells[0].text, "800 Hz");
  padmix_draw_page(&p, 0, px.data(), knobs.data());
  EXPECT_GT(lit(px, 100, 194, kOrange), 280) << "one curve point a column at least";
  EXPECT_EQ(lit(px, 44, 70, 0x2E2E33) > 0, true) << "the header";
  snprintf(p.cells[0].text, sizeof p.cells[0].text, "1.2 kH");
  padmix_draw_page(&p, 0, px.data(), knobs.data());
  EXPECT_EQ(lit(px, 100, 194, kOrange), 0);
}

// A compressor meter in the block's forms (a level v is (v - 1) x 100 dB, the reduction value
// x -100): the In and Out bars fill from the bottom, the GR bar from the top in orange; SHIFT rows
// in use show the knob rows instead.
TEST_F(PadmixPanel, CompressorBars) {
  std::vector<uint32_t> px(320 * 160);
  padmix_page_snapshot p = snapshot("VAZ Compressor");
  p.gr_meter = 1, p.levels[0] = 0.97f, p.levels[1] = 0.7f, p.gr = -0.125f;
  padmix_draw_page(&p, 0, px.data(), nullptr);
  int gr = lit(px, 104, 182, kOrange);
  EXPECT_EQ(gr, 24 * 41) << "41 of 79 rows for 12.5 of 24 dB";
  EXPECT_EQ(lit(px, 104, 182, 0xFFFFFF), 24 * (75 + 39)) << "In -3 dB: 75 of 79 rows; Out -30 dB: 39";
  p.cells[3].shown = 1;
  snprintf(p.cells[3].name, sizeof p.cells[3].name, "Knee");
  padmix_draw_page(&p, 1, px.data(), nullptr);
  EXPECT_EQ(lit(px, 104, 182, kOrange), 0);
  EXPECT_EQ(lit(px, 78, 82, kOrange), 5 * 20) << "the readout's bar: 12.5 of 24 dB";
}

// Nothing is drawn for a view that is not valid.
TEST_F(PadmixPanel, InvalidViewClears) {
  std::vector<uint32_t> px(320 * 160, 0x123456);
  padmix_page_snapshot p{};
  padmix_draw_page(&p, 0, px.data(), nullptr);
  EXPECT_EQ(lit(px, 40, 199, 0), 320 * 160);
}
