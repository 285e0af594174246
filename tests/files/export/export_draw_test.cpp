// The Export screen's pages and soft-key label as pixels: boxes, edges and where text lands.
#include "files/export/export_draw.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "core/builds/build.h"
#include "core/settings.h"
#include "ui/text.h"

namespace {

// Paints the Export pages and the soft-key label into plain pixel buffers and checks single pixels
// and counts of lit ones. The font file is read once into a static vector, and its address goes to
// text_init before each test of the fixture. The page buffer begins at screen row kExportBufTop,
// so at() and lit() take screen coordinates and shift them, while the label goes into a whole 320
// by 240 frame.
const std::vector<unsigned char>& font() {
  static std::vector<unsigned char> bytes = [] {
    std::ifstream in(FONT_FILE, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
  }();
  return bytes;
}

struct Draw : testing::Test {
  // The fill is a colour that no check expects from the painter, and its low byte 0x56 is below
  // the 0x80 limit in lit(), so untouched pixels never count as lit.
  std::vector<uint32_t> px = std::vector<uint32_t>(kExportBufWidth * kExportBufHeight, 0x123456);
  export_ui& s = export_state();
  export_draw_in in{"SD: Export", "Song", 0};
  void SetUp() override {
    ASSERT_EQ(text_init(uintptr_t(font().data())), 0);
    // Set for every test, so that values left by another one cannot change the rows.
    for (int n : {0, 1, 2}) settings_set_export(n, 1);
    for (int n : {3, 4, 5, 6, 7}) settings_set_export(n, 0);
    s.page = kPageMain, s.cursor = 0, s.first = 0, s.tcursor = 0, s.tedit = 0;
    s.loaded = 1, s.entries = 1, s.selected = 0, s.start = 1, s.end = 4;
    s.list[0] = {0, 4, 120, ""};
  }
  uint32_t at(int x, int screen_y) const { return px[(screen_y - kExportBufTop) * kExportBufWidth + x]; }
  // Lit pixels in a screen rectangle.
  int lit(int x0, int y0, int x1, int y1) const {
    // Both corners are included. The greys of the cursor box have low bytes 0x33 and 0x1A, so only
    // bright text is counted.
    int n = 0;
    for (int y = y0; y <= y1; y++)
      for (int x = x0; x <= x1; x++) n += (at(x, y) & 0xFF) > 0x80;
    return n;
  }
};

TEST_F(Draw, MainPage) {
  s.cursor = 1;
  export_draw_page(px.data(), &s, &in);
  // Rows are 26 pixels high from y 50, so row 1 starts at 76 and the probe is 2 below that.
  EXPECT_EQ(at(10, 50 + 26 + 2), 0x2E2E33u) << "the cursor row's box";
  // Half the box's colour over black: 0x2E is 46 and 0x17 is 23.
  EXPECT_EQ(at(4, 50 + 26 + 2), 0x17171Au);
  EXPECT_EQ(at(295, 50 + 26 + 2), 0x17171Au);
  EXPECT_EQ(at(10, 50 + 2), 0u) << "other rows on black";
  EXPECT_GT(lit(14, 17, 20, 28), 10) << "the back chevron";
  EXPECT_GT(lit(44, 15, 80, 27), 10) << "Back";
  EXPECT_GT(lit(240, 15, 290, 27), 10) << "Export";
  EXPECT_GT(lit(16, 55, 90, 67), 10) << "row 0's label";
  EXPECT_EQ(lit(287, 50, 319, 230), 0) << "values end at x 286";
  EXPECT_GT(lit(250, 55, 286, 67), 5) << "row 0's value, right-aligned";
  EXPECT_EQ(lit(16, 50 + 26 * 7, 300, 230), 0) << "seven rows";
}

TEST_F(Draw, TemplatePageEditBox) {
  s.page = kPageTemplate, s.tcursor = 1, s.tedit = 1;
  export_draw_page(px.data(), &s, &in);
  EXPECT_EQ(at(289, 52 + 26 + 1), 0xFFFFFFu) << "the edit box reaches x 289";
  EXPECT_NE(at(290, 52 + 26 + 1), 0xFFFFFFu);
  EXPECT_GT(lit(240, 15, 290, 27), 10) << "Done";
  EXPECT_GT(lit(16, 190, 200, 202), 10) << "the preview";
  EXPECT_EQ(lit(16, 208, 300, 222), 0) << "a saved project asks nothing";
  // The same buffer is painted again: the empty project name must light the line that was dark
  // just before.
  in.project = "";
  export_draw_page(px.data(), &s, &in);
  EXPECT_GT(lit(16, 208, 200, 220), 10) << "Save the project first";
}

TEST_F(Draw, SoftKeyLabel) {
  std::vector<uint32_t> frame(320 * 240, 0x123456);
  export_b3_paint(frame.data(), 320, 240);
  // The black box spans x 214 to 319 and y 9 to 29. Two opposite corners are probed, then one
  // pixel to the left and one below.
  EXPECT_EQ(frame[9 * 320 + 214], 0u);
  EXPECT_EQ(frame[29 * 320 + 319], 0u);
  EXPECT_EQ(frame[9 * 320 + 213], 0x123456u);
  EXPECT_EQ(frame[30 * 320 + 214], 0x123456u);
  int white = 0;
  for (int y = 15; y <= 27; y++)
    for (int x = 230; x <= 300; x++) white += (frame[y * 320 + x] & 0xFF) > 0x80;
  EXPECT_GT(white, 10);
}

}  // namespace

// The text renderer reads the per-build table; these tests give it the font directly.
const stock_build this_build{};
