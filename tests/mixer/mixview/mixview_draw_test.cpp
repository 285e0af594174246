// The mixer views drawn into their region buffers with a TrueType font as the stock's.
#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <vector>

#include "core/builds/build.h"
#include "core/regions.h"
#include "mixer/mixview/mixview.h"
#include "tests/mixer/mixmeter/mixmeter_world.h"
#include "ui/overlay.h"
#include "ui/text.h"

namespace {

using namespace mixmeter_world;

constexpr uint32_t kGrey = 0x808080, kDim = 0x45454D, kRed = 0xE02020, kWhite = 0xFFFFFF;

std::vector<unsigned char> font_bytes() {
  std::ifstream in(FONT_FILE, std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

struct MixviewDraw : ::testing::Test {
  world w;
  std::vector<track*> t;
  bool shown[3] = {};
  void SetUp() override {
    static std::vector<unsigned char> font = font_bytes();
    static FT_Library library;
    if (!library) ASSERT_EQ(FT_Init_FreeType(&library), 0);
    ASSERT_EQ(text_init(uintptr_t(font.data()) - this_build.off[SYM_stock_font]), 0);
    mixview_forget();
    w.master = &w.add_program(false);
    w.input = &w.add_program(false);
  }
  void TearDown() override { mixview_forget(); }
  void tracks(int n) {
    for (int i = 0; i < n; i++) {
      t.push_back(&w.add_track("Track " + std::to_string(i + 1)));
      w.note(*t.back(), 40);
    }
  }
  block& chan(size_t track) { return t[track]->prog->chan(); }
  void frame(int view, int shift = 0, int cover = 0) {
    w.refresh(view);
    mixview_frame(view, cover, "Pad", shift, 0, shown);
  }
  // pixel of a region's buffer at screen coordinates
  static uint32_t px(int region, int x, int y) {
    int rx, ry, rw, rh;
    overlay_region_rect(region, &rx, &ry, &rw, &rh);
    return mixview_pixels(region)[(y - ry) * 320 + x];
  }
};

TEST(MixviewScale, MeterRows) {
  const struct {
    float v;
    int y;
  } rows[] = {{-1, 171}, {0, 171}, {1.0f, 101}, {0.5f, 121}, {1.99526f, 72}, {4, 72}, {1e-6f, 171}};
  for (const auto& r : rows) EXPECT_EQ(mixview_meter_y(r.v), r.y) << r.v;
}

// Nine strips: the first page shows eight and a right arrow; the ninth alone sits at x 141 with
// a left arrow. Dividers mark each change of kind, 8 pixels more.
TEST_F(MixviewDraw, PagesArrowsAndDividers) {
  tracks(7);
  frame(1);
  mixer_snapshot s;
  mixmeter_snapshot(&s);
  ASSERT_EQ(s.count, 9);
  int x1 = mixview_strip_x(&s, 0, 1);
  EXPECT_EQ(x1 - mixview_strip_x(&s, 0, 0), 38 + 8) << "input, then a divider";
  EXPECT_EQ(px(REGION_mix_middle, x1 - 5, 100), kDim);
  EXPECT_EQ(px(REGION_mix_strips, 319, 120), kGrey) << "more strips to the right";
  EXPECT_EQ(px(REGION_mix_strips, 0, 120), 0u);
  for (int i = 0; i < 8; i++) mixview_cc(1, 100, 1, 0, 0);
  frame(1);
  EXPECT_EQ(mixview_strip_x(&s, 8, 0), 141);
  EXPECT_EQ(px(REGION_mix_strips, 0, 120), kGrey) << "strips to the left";
  EXPECT_EQ(px(REGION_mix_strips, 3, 117), kGrey);
  EXPECT_EQ(px(REGION_mix_strips, 319, 120), 0u);
}

// Meters: the trough, the bar, red above full scale, a red hold at 1.0 or more, the volume mark.
TEST_F(MixviewDraw, MeterBars) {
  tracks(1);
  program& p = *t[0]->prog;
  p.chan().put(kProgramChannel + kUsers + 4, 1.5f);   // peak L above full scale
  p.chan().put(kProgramChannel + kUsers + 12, 1.2f);  // hold L
  p.chan().put(kProgramChannel + kUsers + 8, 0.25f);  // peak R
  p.chan().put(kProgramChannel + kUsers + 16, 0.5f);  // hold R
  p.chan().put(kProgramChannel + kGain, 1.0f);
  // the first refresh takes the meter and the stock resets it: set the readings after
  w.refresh(1);
  p.chan().put(kProgramChannel + kUsers + 4, 1.5f);
  p.chan().put(kProgramChannel + kUsers + 12, 1.2f);
  p.chan().put(kProgramChannel + kUsers + 8, 0.25f);
  p.chan().put(kProgramChannel + kUsers + 16, 0.5f);
  frame(1);
  mixer_snapshot s;
  mixmeter_snapshot(&s);
  int x = mixview_strip_x(&s, 0, 1);  // T01
  int L = x + 15, R = x + 21;
  EXPECT_EQ(px(REGION_mix_strips, L, 95), kRed) << "above full scale";
  EXPECT_EQ(px(REGION_mix_strips, L, 150), kWhite);
  int hl = mixview_meter_y(1.2f), hr = mixview_meter_y(0.5f), pr = mixview_meter_y(0.25f);
  EXPECT_EQ(px(REGION_mix_strips, L, hl), kRed);
  EXPECT_EQ(px(REGION_mix_strips, L, hl + 1), kRed);
  EXPECT_EQ(px(REGION_mix_strips, R, hr), kWhite) << "a hold below full scale";
  EXPECT_EQ(px(REGION_mix_strips, R, pr - 3), kDim) << "the trough above the bar";
  EXPECT_EQ(px(REGION_mix_strips, x + 28, 101), kGrey) << "the full-scale tick";
  EXPECT_EQ(px(REGION_mix_strips, x + 10, 101), kWhite) << "the volume mark of gain 1";
}

// The knob row's values and the accessibility text of the focused strip.
TEST_F(MixviewDraw, KnobRowAndSummary) {
  tracks(1);
  program& p = *t[0]->prog;
  p.chan().put(kProgramChannel + kGain, 0.0f);
  p.chan().put(kProgramChannel + kPan, 0.38f);
  w.cur = t[0];
  frame(1);
  EXPECT_STREQ(mixview_a11y_text(), "T01, -inf dB");
  auto knob_row = [](const char* vol, const char* name2, const char* v2, int bipolar, float level2) {
    static uint32_t ref[320 * 40];
    memset(ref, 0, sizeof ref);
    text_knob(ref, 320, 40, 200, 0, "Vol", vol, 0, 0.7f, kWhite, kGrey);
    text_knob_arrow(ref, 320, 40, 200, 0, kWhite, 0);
    if (bipolar) text_knob(ref, 320, 40, 200, 1, name2, v2, 1, level2, kWhite, kGrey);
    else text_knob_info(ref, 320, 40, 200, 1, name2, v2, 0, level2, kWhite, kGrey);
    text_knob_arrow(ref, 320, 40, 200, 1, kWhite, 0);
    return std::vector<uint32_t>(ref, ref + 320 * 40);
  };
  std::vector<uint32_t> got(mixview_pixels(REGION_mix_bottom), mixview_pixels(REGION_mix_bottom) + 320 * 40);
  EXPECT_TRUE(got == knob_row("-inf", "Pan", "L12", 1, 0.38f)) << "Vol -inf, Pan L12";
  p.chan().put(kProgramChannel + kPan, 0.5f);
  frame(1);
  got.assign(mixview_pixels(REGION_mix_bottom), mixview_pixels(REGION_mix_bottom) + 320 * 40);
  EXPECT_TRUE(got == knob_row("-inf", "Pan", "C", 1, 0.5f)) << "Pan C";
  // SHIFT on a pad: its pad group
  w.selected = 0;
  w.s.strip_grp = [](int, int, uintptr_t, uintptr_t, int* count) {
    *count = 32;
    return 0;
  };
  mixmeter_use(&w.s);
  frame(2, 1);
  got.assign(mixview_pixels(REGION_mix_bottom), mixview_pixels(REGION_mix_bottom) + 320 * 40);
  EXPECT_TRUE(got == knob_row("+0.0", "Pad Grp", "-", 0, 0)) << "SHIFT on a pad: Vol and Pad Grp";
  // an output route labelled "Track 2" shows as "Trk 2"
  w.s.out_name = [](uintptr_t, int, char* out, size_t n) { snprintf(out, n, "Track 2"); };
  w.s.out_zone = [](int, uintptr_t) { return 0.25f; };
  mixmeter_use(&w.s);
  frame(2, 1);
  got.assign(mixview_pixels(REGION_mix_bottom), mixview_pixels(REGION_mix_bottom) + 320 * 40);
  std::vector<uint32_t> out = knob_row("+0.0", "Pad Grp", "-", 0, 0);
  text_knob_info(out.data(), 320, 40, 200, 2, "Out", "Trk 2", 0, 0.25f, kWhite, kGrey);
  text_knob_arrow(out.data(), 320, 40, 200, 2, kWhite, 0);
  EXPECT_TRUE(got == out) << "Out: Trk 2";
}

// A frame with nothing changed redraws no region (a mark left in each buffer stays); a meter
// that moves redraws its column.
TEST_F(MixviewDraw, UnchangedFrameRedrawsNothing) {
  tracks(2);
  frame(1);
  frame(1);
  mixer_snapshot s;
  mixmeter_snapshot(&s);
  int L = mixview_strip_x(&s, 0, 1) + 15;  // T01's left meter
  const int regions[] = {REGION_mix_top, REGION_mix_middle, REGION_mix_strips, REGION_mix_bottom};
  auto mark = [](int region, int x, int y) -> uint32_t& {
    int rx, ry, rw, rh;
    overlay_region_rect(region, &rx, &ry, &rw, &rh);
    return const_cast<uint32_t*>(mixview_pixels(region))[(y - ry) * 320 + x];
  };
  for (int r : regions) {
    int rx, ry, rw, rh;
    overlay_region_rect(r, &rx, &ry, &rw, &rh);
    mark(r, 2, ry + 1) = 0x123456;
  }
  mark(REGION_mix_strips, L, 150) = 0x123456;
  for (int i = 0; i < 3; i++) frame(1);
  for (int r : regions) {
    int rx, ry, rw, rh;
    overlay_region_rect(r, &rx, &ry, &rw, &rh);
    EXPECT_EQ(mark(r, 2, ry + 1), 0x123456u) << "region " << r << " redrawn";
  }
  t[0]->prog->chan().put(kProgramChannel + kUsers + 4, 0.5f);
  frame(1);
  EXPECT_NE(mark(REGION_mix_strips, L, 150), 0x123456u) << "the moved meter is drawn again";
}

// Once a frame stops early on an unchanged picture, every change it draws must still come
// through: each kind of strip field, the focus, a region the Pad Mix dropped and a hidden meter
// panel redraw the region that shows it.
TEST_F(MixviewDraw, EachDrawnChangeRedrawsItsRegion) {
  const struct {
    const char* what;
    int region;
    std::function<void(MixviewDraw&)> change;
  } cases[] = {
      {"mute", REGION_mix_middle, [](MixviewDraw& d) { d.t[0]->muted = true; }},
      {"solo", REGION_mix_middle, [](MixviewDraw& d) { d.chan(0).put(kProgramChannel + kSolo, uint8_t(1)); }},
      {"silent", REGION_mix_middle, [](MixviewDraw& d) { d.chan(0).put(kProgramChannel + kSilent, uint8_t(1)); }},
      {"name", REGION_mix_middle, [](MixviewDraw& d) { d.t[0]->name = "Kick"; }},
      {"colour", REGION_mix_middle, [](MixviewDraw& d) { d.t[0]->colour = 0x00FF00; }},
      {"peak", REGION_mix_strips, [](MixviewDraw& d) { d.chan(1).put(kProgramChannel + kUsers + 8, 0.5f); }},
      {"hold", REGION_mix_strips, [](MixviewDraw& d) { d.chan(1).put(kProgramChannel + kUsers + 12, 0.7f); }},
      {"volume", REGION_mix_bottom, [](MixviewDraw& d) { d.chan(0).put(kProgramChannel + kLevel, 0.2f); }},
      {"gain", REGION_mix_bottom, [](MixviewDraw& d) { d.chan(0).put(kProgramChannel + kGain, 0.5f); }},
      {"pan", REGION_mix_bottom, [](MixviewDraw& d) { d.chan(0).put(kProgramChannel + kPan, 0.1f); }},
      {"focus", REGION_mix_middle, [](MixviewDraw&) { mixview_cc(1, 100, 1, 0, 0); }},
      {"encoder on volume", REGION_mix_middle, [](MixviewDraw&) { mixview_note(1, 111, 0, 0); }},
      {"a region dropped", REGION_mix_bottom, [](MixviewDraw& d) { d.shown[2] = false; }},
      {"meters hidden", REGION_mix_strips, [](MixviewDraw&) { mixview_hide(); }},
  };
  tracks(2);
  w.cur = t[0];
  auto mark = [](int region) -> uint32_t& {
    int rx, ry, rw, rh;
    overlay_region_rect(region, &rx, &ry, &rw, &rh);
    return const_cast<uint32_t*>(mixview_pixels(region))[2];
  };
  for (const auto& c : cases) {
    frame(1);
    frame(1);
    mark(c.region) = 0x123456;
    frame(1);
    ASSERT_EQ(mark(c.region), 0x123456u) << c.what << ": nothing changed yet";
    c.change(*this);
    frame(1);
    EXPECT_NE(mark(c.region), 0x123456u) << c.what << " is not drawn";
  }
}

// A turn that lands while a frame draws is drawn by the next frame, which must not stop early
// nor leave out the panel and its summary of the focused strip.
TEST_F(MixviewDraw, ATurnDuringAFrameIsDrawnByTheNext) {
  tracks(2);
  w.cur = t[0];
  frame(1);
  frame(1);
  mixer_snapshot s;
  mixmeter_snapshot(&s);
  const std::string before = mixview_a11y_text();
  mixview_focus_begin(1, 0, &s);
  mixview_cc(1, 100, 1, 0, 0);
  mixview_focus_end(1, &s, 0);
  EXPECT_EQ(mixview_focus_still(1), 0);
  frame(1);  // the panel too, where the summary of the focused strip is written
  EXPECT_NE(mixview_a11y_text(), before);
}

// The top bar names the view in a white box over the view indicator; SHIFT on a strip puts its
// commands there instead. M and S boxes are outlines while off and filled while on.
TEST_F(MixviewDraw, TopBarAndBoxes) {
  tracks(1);
  frame(1);
  EXPECT_EQ(px(REGION_mix_top, 120, 12), kWhite) << "the view name's box";
  EXPECT_EQ(px(REGION_mix_top, 120, 29), 0xA6A6A6u) << "its rule";
  EXPECT_EQ(px(REGION_mix_top, 150, 34), kWhite) << "view 1 lit";
  EXPECT_EQ(px(REGION_mix_top, 167, 34), kDim);
  EXPECT_EQ(px(REGION_mix_top, 36, 34), kDim) << "a dash";
  mixer_snapshot s;
  mixmeter_snapshot(&s);
  int x = mixview_strip_x(&s, 0, 1);  // T01, focused
  EXPECT_EQ(px(REGION_mix_middle, x + 5, 180), kDim) << "M off: an outline";
  EXPECT_EQ(px(REGION_mix_middle, x + 6, 181), 0x2E2E33u) << "inside it the focused strip's background";
  EXPECT_EQ(px(REGION_mix_middle, x + 21, 193), kDim) << "S off";
  t[0]->muted = true;
  t[0]->prog->chan().put(kProgramChannel + kSolo, uint8_t(1));
  frame(1);
  EXPECT_EQ(px(REGION_mix_middle, x + 6, 181), kRed) << "M on";
  EXPECT_EQ(px(REGION_mix_middle, x + 22, 181), 0xFFC800u) << "S on";
  frame(1, 1);
  EXPECT_EQ(px(REGION_mix_top, 120, 12), 0u) << "SHIFT on a strip: no view box";
  EXPECT_EQ(px(REGION_mix_top, 36, 34), 0u) << "nor dashes";
  frame(2);
  EXPECT_EQ(px(REGION_mix_top, 150, 34), kDim) << "view 2's indicator";
  EXPECT_EQ(px(REGION_mix_top, 165, 34), kWhite);
}

// Note Repeat over the Pad Mix hides the top bar, Knob FX the knob row; the rest stays.
TEST_F(MixviewDraw, CoversHideTheirRegions) {
  tracks(1);
  frame(1);
  ASSERT_TRUE(shown[0] && shown[1] && shown[2]);
  frame(1, 0, 1);
  EXPECT_FALSE(shown[0]);
  EXPECT_TRUE(shown[1] && shown[2]);
  frame(1, 0, 2);
  EXPECT_TRUE(shown[0] && shown[1]);
  EXPECT_FALSE(shown[2]);
}

// While the model still publishes the other view the picture stays for up to 6 frames; then the
// view is drawn empty.
TEST_F(MixviewDraw, WaitsForTheModel) {
  tracks(1);
  frame(1);
  mixer_snapshot s;
  mixmeter_snapshot(&s);
  int x = mixview_strip_x(&s, 0, 1);
  uint32_t label = px(REGION_mix_middle, x + 4, 43);  // T01's colour bar
  ASSERT_NE(label, 0u);
  for (int i = 0; i < 6; i++) {
    mixview_frame(2, 0, "Pad", 0, 0, shown);  // no refresh: still view 1's snapshot
    EXPECT_EQ(px(REGION_mix_middle, x + 4, 43), label) << "frame " << i;
  }
  mixview_frame(2, 0, "Pad", 0, 0, shown);
  EXPECT_EQ(px(REGION_mix_middle, x + 4, 43), 0u) << "the seventh draws the view empty";
}

}  // namespace
