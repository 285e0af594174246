// The Tail page's rules: the knob times and texts, a tail's render time, where the marker and
// the shade go (a tail at the region's end, or from its start), and how they paint a frame.
#include "sample/tail.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/builds/build.h"
#include "ui/text.h"

namespace {

std::string text(int knob, float v) {
  char t[24];
  tail_value_text(knob, v, t, sizeof t);
  return t;
}

// A 2 s sample at 44.1 kHz under a 288-pixel view at (16, 82), 114 high, in the content
// area 14..306.
tail_geometry geometry(int relative, int64_t start = 0, int64_t end = 88200) {
  return {88200, 44100, start, end, relative, 16, 82, 288, 114, 14, 306};
}

uint32_t blend(uint32_t c, uint32_t t, uint32_t a) {
  uint32_t out = 0;
  for (int s = 0; s <= 16; s += 8) out |= ((((c >> s) & 255) * (256 - a) + ((t >> s) & 255) * a) >> 8) << s;
  return out;
}

}  // namespace

TEST(Tail, KnobTexts) {
  struct row {
    int knob;
    float v;
    const char* want;
  } rows[] = {
      {kTailLength, 0, "Off"},        {kTailStart, 0, "4 ms"},       {kTailLength, -1, ""},
      {kTailStart, -1, ""},           {kTailStart, 0.5f, "253 ms"},  {kTailStart, 1, "1.00 s"},
      {kTailLength, 0.5f, "1.25 s"},  {kTailLength, 1, "5.00 s"},    {kTailLength, 0.4f, "803 ms"},
      {kTailLength, 0.44f, "971 ms"}, {kTailLength, 0.45f, "1.02 s"},
  };
  for (const row& r : rows) EXPECT_EQ(text(r.knob, r.v), r.want) << r.knob << " " << r.v;
}

// ERASE with a knob erases once a second: a turn within the second renews the time, so a knob
// turned on and on erases only after a second's pause.
TEST(Tail, EraseOncePerSecondEachTurnRenewingTheTime) {
  std::atomic<int64_t> last{-kTailEraseMs};
  struct {
    int64_t at;
    int erases;
  } turns[] = {{0, 1}, {500, 0}, {1400, 0}, {2399, 0}, {3400, 1}, {4399, 0}};
  for (auto t : turns) EXPECT_EQ(tail_erase_take(&last, t.at), t.erases) << t.at;
}

TEST(Tail, RenderSecondsTakeTheLongestTailUpToWholeSeconds) {
  struct row {
    std::vector<float> lengths;
    unsigned want;
  } rows[] = {
      {{0.5f}, 2},  // 1253 ms
      {{1.0f}, 5},
      {{}, 0},
      {{0, 0}, 0},
      {{0.2f, 1.0f, 0.5f}, 5},
      {{0.0001f}, 1},  // 4 ms is a tail too
      {{-1.0f, 0.5f}, 2},
  };
  for (const row& r : rows) EXPECT_EQ(tail_seconds_of(r.lengths.data(), int(r.lengths.size())), r.want);
}

// Start 0.5 is 253 ms, 11,157 frames: at the end the shade runs from x 16 + 288 x 77043 / 88200
// to the view's end, the marker 2 px left of its start; start-relative, from the view's start
// to the tail's end, the marker there.
TEST(Tail, MarkerAtTheTailsStartOrEnd) {
  tail_marker end = tail_marker_of(geometry(0), 0.5f, 0.3f);
  EXPECT_EQ(end.shade_from, 16 + 252);
  EXPECT_EQ(end.shade_to, 16 + 288);
  EXPECT_EQ(end.x, 16 + 252 - 2);
  EXPECT_EQ(end.top, 82);
  EXPECT_EQ(end.height, 114);
  EXPECT_EQ(end.area, 14 * 1000 + 306);
  tail_marker from = tail_marker_of(geometry(1), 0.5f, 0.3f);
  EXPECT_EQ(from.shade_from, 16);
  EXPECT_EQ(from.shade_to, 16 + 36);
  EXPECT_EQ(from.x, 16 + 36 - 2);
}

TEST(Tail, MarkerLimitsAndOff) {
  // a second's tail on a half-second region covers the region, either way
  tail_marker whole = tail_marker_of(geometry(0, 22050, 44100), 1.0f, 0.5f);
  EXPECT_EQ(whole.shade_from, 16 + 72);
  EXPECT_EQ(whole.shade_to, 16 + 144);
  tail_marker whole_rel = tail_marker_of(geometry(1, 22050, 44100), 1.0f, 0.5f);
  EXPECT_EQ(whole_rel.shade_to, 16 + 144);
  EXPECT_EQ(whole_rel.x, 16 + 142);
  // Length 0 (Off), no region, no sample, an empty region, no Start value: no marker
  EXPECT_EQ(tail_marker_of(geometry(0), 0.5f, 0).x, -1);
  EXPECT_EQ(tail_marker_of(geometry(0), -1, 0.5f).x, -1);
  EXPECT_EQ(tail_marker_of(geometry(0, 100, 100), 0.5f, 0.5f).x, -1);
  tail_geometry none = geometry(0);
  none.frames = 0;
  EXPECT_EQ(tail_marker_of(none, 0.5f, 0.5f).x, -1);
  none = geometry(0);
  none.rate = 0;
  EXPECT_EQ(tail_marker_of(none, 0.5f, 0.5f).x, -1);
}

// On a grey frame: the ticks solid, the line 189/256 and the shade 36/256 of the way to their
// colours; nothing outside the content area, the rows 82 to 195 or with the marker off.
TEST(Tail, PaintBlendsTheFrame) {
  constexpr int kStride = 320, kRows = 240;
  constexpr uint32_t kGrey = 0x203040;
  std::vector<uint32_t> frame(kStride * kRows, kGrey);
  tail_marker m{100, 102, 200, 82, 114, 14 * 1000 + 306};
  tail_paint(frame.data(), kStride, kRows, m);
  auto at = [&](int x, int y) { return frame[y * kStride + x]; };
  for (int x = 100; x <= 103; x++) {
    EXPECT_EQ(at(x, 82 + 3), 0x36B2FFu) << x;         // top tick
    EXPECT_EQ(at(x, 82 + 114 - 4), 0x36B2FFu) << x;   // bottom tick
  }
  EXPECT_EQ(at(104, 85), kGrey);
  EXPECT_EQ(at(101, 82 + 50), blend(kGrey, 0x36B2FF, 189));
  EXPECT_EQ(at(102, 82 + 50), blend(kGrey, 0x36B2FF, 189));
  EXPECT_EQ(at(100, 82 + 50), kGrey);                        // left of the line, outside the shade
  EXPECT_EQ(at(150, 82 + 50), blend(kGrey, 0xFFBB00, 36));  // the shade
  EXPECT_EQ(at(150, 82 + 6), blend(kGrey, 0xFFBB00, 36));
  EXPECT_EQ(at(150, 82 + 5), kGrey);
  EXPECT_EQ(at(201, 82 + 50), kGrey);
  EXPECT_EQ(at(150, 81), kGrey);
  EXPECT_EQ(at(150, 196), kGrey);
  // the area's edges cut it
  std::vector<uint32_t> cut(kStride * kRows, kGrey);
  tail_paint(cut.data(), kStride, kRows, {10, 10, 300, 82, 114, 20 * 1000 + 120});
  EXPECT_EQ(cut[100 * kStride + 19], kGrey);
  EXPECT_NE(cut[100 * kStride + 20], kGrey);
  EXPECT_EQ(cut[100 * kStride + 120], kGrey);
  // a short frame, and the marker off
  std::vector<uint32_t> short_frame(kStride * 90, kGrey);
  tail_paint(short_frame.data(), kStride, 90, m);
  EXPECT_EQ(short_frame[85 * kStride + 100], 0x36B2FFu);
  std::vector<uint32_t> off(kStride * kRows, kGrey);
  tail_paint(off.data(), kStride, kRows, {-1, 102, 200, 82, 114, 14 * 1000 + 306});
  EXPECT_EQ(off, std::vector<uint32_t>(kStride * kRows, kGrey));
}

// The value bars: 74 px, round(73 v) + 1 lit above 0.
TEST(Tail, KnobRowBars) {
  std::vector<uint32_t> row(320 * 40);
  const float values[2] = {0, 0.5f};
  const char* texts[2] = {"4 ms", "1.25 s"};
  const int recent[2] = {0, 0};
  const float arrows[2] = {0, 0};
  tail_draw_row(row.data(), 1, values, texts, recent, arrows);
  auto at = [&](int x, int y) { return row[y * 320 + x]; };
  EXPECT_EQ(at(15, 31), 0x45454Du);  // Start at 0: no fill
  EXPECT_EQ(at(121, 31), 0xFFFFFFu);
  EXPECT_EQ(at(121 + 37, 31), 0xFFFFFFu);  // 38 lit
  EXPECT_EQ(at(121 + 38, 31), 0x45454Du);
  EXPECT_EQ(at(121 + 73, 33), 0x45454Du);
}

// A knob turned a moment ago shows its time where its name stands; without a time, or once the
// moment is over, the name is back.
TEST(Tail, ARecentKnobShowsItsTimeInPlaceOfItsName) {
  static std::vector<unsigned char> font = [] {
    std::ifstream in(FONT_FILE, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
  }();
  FT_Library library;
  ASSERT_EQ(FT_Init_FreeType(&library), 0);
  ASSERT_EQ(text_init(uintptr_t(font.data()) - this_build.off[SYM_stock_font]), 0);
  // the Length column's text cell, above its bar
  auto cell = [](const std::vector<uint32_t>& px) {
    std::vector<uint32_t> c;
    for (int y = 0; y < 29; y++)
      for (int x = 121; x < 200; x++) c.push_back(px[size_t(y) * 320 + size_t(x)]);
    return c;
  };
  auto row = [&](const char* length_text, int recent) {
    std::vector<uint32_t> px(320 * 40);
    const float values[2] = {0.2f, 0.5f}, arrows[2] = {0, 0};
    const char* texts[2] = {"44 ms", length_text};
    const int recents[2] = {0, recent};
    tail_draw_row(px.data(), 0, values, texts, recents, arrows);
    return cell(px);
  };
  auto alone = [&](const char* text) {
    std::vector<uint32_t> px(320 * 40);
    text_draw_quiet(px.data(), 320, 40, 121, 22, text, 0xFFFFFF, 768);
    return cell(px);
  };
  EXPECT_EQ(row("1.25 s", 1), alone("1.25 s"));
  EXPECT_EQ(row("1.25 s", 0), alone("Length"));
  EXPECT_EQ(row("", 1), alone("Length"));
  EXPECT_NE(alone("1.25 s"), alone("Length"));
  FT_Done_FreeType(library);
}
