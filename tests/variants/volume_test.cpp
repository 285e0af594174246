// The volume overlay: its rules as tables, then the overlay thread's step on the legacy display
// with the stock's Sample Select as the test sets it.
#include "variants/volume.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

#include "core/builds/layout.h"
#include "tests/frame_check.h"
#include "tests/variants/legacy_display.h"
#include "tests/variants/stock_state.h"
#include "ui/text.h"

// Checks the volume overlay in two layers. The VolumeRules cases call its rule functions directly
// with plain values. The sample_select fixture then plays the stock's part: it sets the stock's
// state, runs one overlay step, draws a fresh stock frame and flips it, so a corner pixel that
// differs from corner_pixel afterwards came from the overlay. The last test draws the label with a
// font and compares a crop of the frame with a saved one.
TEST(VolumeRules, BarColumnsStayInsideTheRegion) {
  const struct {
    float volume;
    int columns;
  } cases[] = {{0, 0}, {0.5f, 37}, {64.0f / 127, 37}, {1, 74}, {NAN, 0}, {1.5f, 74}, {-0.25f, 0}};
  for (const auto& c : cases) EXPECT_EQ(volume_columns(c.volume), c.columns) << c.volume;
}

TEST(VolumeRules, LabelBlendsWhiteByItsAlpha) {
  const struct {
    uint32_t under;
    int alpha;
    uint32_t out;
  } cases[] = {{0x000000, 0, 0x000000}, {0x000000, 255, 0xFFFFFF}, {0x000000, 128, 0x808080},
               {0x808080, 128, 0xBFBFBF}, {0x102030, 255, 0xFFFFFF}, {0xFF0000, 51, 0xFF3333}};
  // The blend truncates: 0x80 under alpha 128 gives 128 + 127 * 128 / 255 = 191.75, expected as
  // 191 (0xBF).
  for (const auto& c : cases) EXPECT_EQ(volume_blend(c.under, c.alpha), c.out) << std::hex << c.under << " " << c.alpha;
}

TEST(VolumeRules, CornerCountsAsCoveredFromThreeBrightPixels) {
  std::vector<uint32_t> corner(kVolumeW * kVolumeH, 0x3F3F3F);  // dark everywhere: no channel reaches 64
  EXPECT_FALSE(volume_covered(corner.data(), int(corner.size())));
  corner[0] = corner[100] = 0x400000;
  EXPECT_FALSE(volume_covered(corner.data(), int(corner.size()))) << "two bright pixels are noise";
  // Only the blue channel reaches 64 here, so one bright channel is enough for a pixel to count.
  corner[500] = 0x000040;
  EXPECT_TRUE(volume_covered(corner.data(), int(corner.size())));
}

TEST(VolumeRules, OverStockPixelsItShowsWithShiftOrForASecondAfterK3) {
  const int64_t k3 = 5000;
  EXPECT_TRUE(volume_show(1, 0, 0, k3 + 60000, k3)) << "an uncovered corner always shows it";
  EXPECT_TRUE(volume_show(1, 1, 0, k3 + 999, k3));
  EXPECT_FALSE(volume_show(1, 1, 0, k3 + 1000, k3));
  EXPECT_TRUE(volume_show(1, 1, 1, k3 + 60000, k3));
  EXPECT_FALSE(volume_show(0, 0, 1, k3, k3)) << "never without an audio row on Sample Select";
}

namespace {

// The stock's SampleFileAudition as far as the overlay reads and writes it.
struct alignas(8) audition {
  unsigned char bytes[stock_layout::sfa_size];
  float volume() const {
    float v;
    // The volume is a float at a byte offset inside a raw array, so it is copied out instead of
    // read through a cast pointer.
    memcpy(&v, bytes + stock_layout::sfa_volume, sizeof v);
    return v;
  }
  void set_volume(float v) { memcpy(bytes + stock_layout::sfa_volume, &v, sizeof v); }
};

struct sample_select : testing::Test {
  legacy_display d;
  audition sfa{};
  sample_select() {
    volume_use_clock([] { return legacy_clock_ms; });
    stock = {};
    stock.sample_select = 1, stock.audio = 1, stock.fsel = 0x1000, stock.sfa = uintptr_t(&sfa);
    sfa.set_volume(0.25f);
    volume_init();
    // SHIFT outlives a test: the ones that press it end without releasing it, so each fixture
    // starts by letting it go.
    overlay_shift(0);
    stock_draw(0);
    d.flip(0);
  }
  // The stock's frame: dark in the corner, or with something of its own drawn there.
  uint32_t corner_pixel(int x, int y) const {
    // The patch is 10 by 6 white pixels, well over the three that count as covered; 0x20 per
    // channel elsewhere stays below the bright limit of 64.
    return stock_in_corner && x >= 280 && x < 290 && y >= 220 && y < 226 ? 0xFFFFFF : 0x202020;
  }
  void stock_draw(int i) {
    d.draw(i);
    for (int y = kVolumeY; y < kVolumeY + kVolumeH; y++)
      for (int x = kVolumeX; x < kVolumeX + kVolumeW; x++) d.px[i][y * (d.pitch / 4) + x] = corner_pixel(x, y);
  }
  bool corner_is_stock(int i) const {
    for (int y = kVolumeY; y < kVolumeY + kVolumeH; y++)
      for (int x = kVolumeX; x < kVolumeX + kVolumeW; x++)
        if (d.at(i, x, y) != corner_pixel(x, y)) return false;
    return true;
  }
  // One overlay thread cycle, then the next frame.
  void cycle_and_flip(int i) {
    // The step decides before the new frame exists. The drawing below then overwrites the whole
    // corner, so the overlay can only appear in it through the flip.
    volume_step();
    legacy_clock_ms += 50;
    stock_draw(i);
    ASSERT_EQ(d.flip(i), 0);
  }
  int white_columns(int i) {
    // Counts from the left edge to the first pixel that is not white, one row below the bar's top.
    int n = 0;
    while (n < kVolumeW && d.at(i, kVolumeX + n, kVolumeY + kVolumeBarTop + 1) == 0xFFFFFF) n++;
    return n;
  }
  bool stock_in_corner = false;
};

}  // namespace

TEST_F(sample_select, K3StoresThePreviewVolumeOnlyOnAnAudioRow) {
  stock.audio = 0;
  volume_k3_turned(100);
  EXPECT_EQ(sfa.volume(), 0.25f) << "a folder row keeps the stock's volume";
  stock.audio = 1;
  stock.other_screen = 1;
  volume_k3_turned(100);
  EXPECT_EQ(sfa.volume(), 0.25f) << "nor with a screen over Sample Select";
  stock.other_screen = 0;
  volume_k3_turned(64);
  EXPECT_FLOAT_EQ(sfa.volume(), 64.0f / 127);
  EXPECT_FLOAT_EQ(bkn_current_volume(), 64.0f / 127);
  // Reading limits what the stock holds: NaN gives 0 and 3.0 gives 1, while -1 is kept for having
  // no audition object at all.
  sfa.set_volume(NAN);
  EXPECT_EQ(bkn_current_volume(), 0.0f);
  sfa.set_volume(3.0f);
  EXPECT_EQ(bkn_current_volume(), 1.0f);
  stock.sfa = 0;
  EXPECT_EQ(bkn_current_volume(), -1.0f);
}

TEST_F(sample_select, BarFollowsTheStockVolumeAndAFolderRowHidesIt) {
  cycle_and_flip(1);
  EXPECT_EQ(white_columns(1), 19) << "a quarter of 74, rounded";
  volume_k3_turned(64);
  cycle_and_flip(0);
  EXPECT_EQ(white_columns(0), 37);
  // Buffer 1 was not drawn again since it showed the bar, so its stock pixels must have been put
  // back.
  EXPECT_TRUE(corner_is_stock(1)) << "the buffer shown before comes back clean";
  stock.audio = 0;
  cycle_and_flip(1);
  EXPECT_TRUE(corner_is_stock(1)) << "a folder row hides it at the next cycle";
  // with SHIFT held the last decision stands
  stock.audio = 1;
  // This cycle shows the bar again first, so that "shown" is the decision SHIFT then holds.
  cycle_and_flip(0);
  overlay_shift(1);
  stock.audio = 0;
  cycle_and_flip(1);
  EXPECT_EQ(white_columns(1), 37);
}

TEST_F(sample_select, StockPixelsInTheCornerHideItUnlessShiftOrARecentK3) {
  stock_in_corner = true;
  // The constructor's frame was dark, so the patch first reaches the display with this flip; only
  // the second cycle can find the corner covered.
  cycle_and_flip(1);
  cycle_and_flip(0);
  EXPECT_TRUE(corner_is_stock(0)) << "covered: the stock's own corner stays";
  volume_k3_turned(127);
  cycle_and_flip(1);
  EXPECT_EQ(white_columns(1), 74);
  // With the 50 ms of the cycle before, the next step runs 1050 ms after the turn, past the
  // one-second limit.
  legacy_clock_ms += 1000;
  cycle_and_flip(0);
  EXPECT_TRUE(corner_is_stock(0)) << "a second after K3 the stock's corner is back";
  overlay_shift(1);
  cycle_and_flip(1);
  EXPECT_EQ(white_columns(1), 74);
}

TEST(VolumeFrame, PrevVolLabelAndHalfBar) {
  // Static, because text_init gets only the address of these bytes and they must outlive the test.
  static std::vector<unsigned char> font = [] {
    std::ifstream in(FONT_FILE, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
  }();
  ASSERT_EQ(text_init(uintptr_t(font.data())), 0);
  legacy_display d;
  stock = {};
  stock.sample_select = 1, stock.audio = 1, stock.fsel = 0x1000;
  volume_use_clock([] { return legacy_clock_ms; });
  volume_init();
  ASSERT_EQ(d.flip(0), 0);
  volume_k3_turned(64);
  volume_step();
  d.draw(1);
  ASSERT_EQ(d.flip(1), 0);
  // The crop adds 4 pixels on the left, right and top; the height grows by 4 only, so it ends at
  // the corner's lower edge.
  expect_frame(frame_crop(d.px[1], int(d.pitch / 4), {kVolumeX - 4, kVolumeY - 4, kVolumeW + 8, kVolumeH + 4}),
               "volume_prev_vol_half");
}
