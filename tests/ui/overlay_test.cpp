// The compositor against the simulated display's libdrm in this process, with a clock the test
// moves. The overlay's state lives for the process, so every test runs in a process of its own.
#include "ui/overlay.h"

#include <drm_fourcc.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xf86drm.h>

#include <fstream>
#include <vector>

#include "sim/drm/simdrm.h"
#include "tests/ui/screen_fixture.h"

namespace {

int64_t clock_ms = 1000000;
int64_t test_clock() { return clock_ms; }

constexpr uint32_t kFbIdProp = 17, kCrtcIdProp = 18;

// The stock side of the display, driven by hand: three framebuffers with distinct pixels.
struct stock_display : stock_pattern {
  int fd;
  uint32_t fb[3];

  stock_display() {
    overlay_use_clock(test_clock);
    fd = open_simulated_display();
    for (int i = 0; i < 3; i++) {
      stock_framebuffer b = add_stock_framebuffer(fd);
      fb[i] = b.fb, pitch = b.pitch;
      px.push_back(b.px);
      draw(i);
    }
  }
  int commit(int i, uint32_t flags = 0) {
    drmModeAtomicReqPtr req = drmModeAtomicAlloc();
    overlay_add_property(req, kPlaneId, kCrtcIdProp, kCrtcId);
    overlay_add_property(req, kPlaneId, kFbIdProp, fb[i]);
    int ret = overlay_commit(fd, req, flags, nullptr);
    drmModeAtomicFree(req);
    return ret;
  }
};

uint32_t panel_at(int x, int y) { return panel()[y * kPanelWidth + x]; }

// A region's size from its rectangle, filled with one colour.
std::vector<uint32_t> filled(int w, int h, uint32_t colour) { return std::vector<uint32_t>(size_t(w) * h, colour); }

struct rect {
  int x, y, w, h;
};
// Regions used below, with their rectangles: 3 lies under 61 and they overlap in rows 51-71.
constexpr rect kR1 = {0, 13, 320, 227}, kR3 = {0, 46, 320, 26}, kR13 = {118, 15, 84, 18}, kR22 = {309, 230, 8, 8},
               kR61 = {6, 51, 308, 146};

bool inside(const rect& r, int x, int y) { return x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h; }

void later(int ms) { clock_ms += ms; }

int live_value;
int live() { return live_value; }

int message_shown;

}  // namespace

// The stock Message popup as the test sets it; in the library the object locator answers.
int context_message_active() { return message_shown; }

TEST(Overlay, CommitCarriesShownRegionsAndHandsBackCleanBuffers) {
  stock_display d;
  ASSERT_EQ(d.commit(0), 0);  // learns FB_ID; region updates need a frame on display
  auto a = filled(kR3.w, kR3.h, 0xaa0000), b = filled(kR61.w, kR61.h, 0x00bb00), c = filled(kR22.w, kR22.h, 0x0000cc);
  overlay_update(3, a.data(), 1);
  overlay_update(61, b.data(), 1);
  overlay_update(22, c.data(), 1);
  later(200);
  ASSERT_EQ(d.commit(1), 0);
  EXPECT_TRUE(d.clean(0)) << "the buffer shown before must come back with the stock's pixels only";
  for (int y = 0; y < kPanelHeight; y++)
    for (int x = 0; x < kPanelWidth; x++) {
      uint32_t want = inside(kR61, x, y)   ? 0x00bb00
                      : inside(kR3, x, y)  ? 0xaa0000
                      : inside(kR22, x, y) ? 0x0000cc
                                           : stock_display::stock_pixel(1, x, y);
      ASSERT_EQ(d.at(1, x, y), want) << x << "," << y;
    }
  EXPECT_EQ(panel(), std::vector<uint32_t>(d.px[1], d.px[1] + kPanelWidth * kPanelHeight));
  // the stock draws the next frame into a clean buffer; the region follows it there
  d.draw(2);
  ASSERT_EQ(d.commit(2), 0);
  EXPECT_TRUE(d.clean(1));
  EXPECT_EQ(panel_at(kR22.x, kR22.y), 0x0000ccu);
  // the same buffer twice: the second commit paints over clean pixels, not over itself
  ASSERT_EQ(d.commit(2), 0);
  overlay_update(22, nullptr, 0);
  overlay_update(3, nullptr, 0);
  overlay_update(61, nullptr, 0);
  EXPECT_TRUE(d.clean(2));
}

// Every region that copies its content shown at once, each with a pattern of its own: each pixel
// shows the topmost region over it, whatever part of the others lies under it.
TEST(Overlay, EveryPixelShowsTheTopmostOfManyOverlappingRegions) {
  stock_display d;
  ASSERT_EQ(d.commit(0), 0);
  struct row {
    int x, y, w, h;
    bool copies;
  };
  constexpr row rows[] = {
#define X(name, x, y, w, h, paint) {x, y, w, h, #paint[0] == 'c' && #paint[1] == 'o'},
      OVERLAY_REGIONS(X)
#undef X
  };
  constexpr int stack[] = {OVERLAY_STACK};
  std::vector<std::vector<uint32_t>> content(std::size(rows));
  for (int id : stack) {
    const row& r = rows[id];
    if (!r.copies) continue;
    content[size_t(id)].resize(size_t(r.w) * r.h);
    for (int y = 0; y < r.h; y++)
      for (int x = 0; x < r.w; x++) content[size_t(id)][size_t(y) * r.w + x] = uint32_t(id) << 18 | uint32_t(x * 7 + y * 3);
    overlay_update(id, content[size_t(id)].data(), 1);
  }
  later(200);
  ASSERT_EQ(d.commit(1), 0);
  EXPECT_TRUE(d.clean(0));
  for (int y = 0; y < kPanelHeight; y++)
    for (int x = 0; x < kPanelWidth; x++) {
      uint32_t want = stock_display::stock_pixel(1, x, y);
      for (int id : stack) {
        const row& r = rows[id];
        if (r.copies && x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h)
          want = content[size_t(id)][size_t(y - r.y) * r.w + (x - r.x)];
      }
      ASSERT_EQ(d.at(1, x, y), want) << x << "," << y;
    }
  ASSERT_EQ(d.commit(2), 0);
  EXPECT_TRUE(d.clean(1)) << "the buffer comes back with the stock's pixels only";
}

TEST(Overlay, UpdatesDrawOnlyChangedRows) {
  stock_display d;
  ASSERT_EQ(d.commit(0), 0);
  auto px = filled(kR13.w, kR13.h, 0x123456);
  overlay_update(13, px.data(), 1);
  ASSERT_EQ(panel_at(kR13.x, kR13.y), 0x123456u) << "a shown region reaches the panel without a commit";
  later(200);
  int rects = simdrm_dirty_rects();
  uint32_t version = overlay_screen_version();
  overlay_update(13, px.data(), 1);
  EXPECT_EQ(simdrm_dirty_rects(), rects) << "identical pixels send no rectangle";
  EXPECT_EQ(overlay_screen_version(), version);

  for (int row = 4; row <= 6; row++)
    for (int x = 0; x < kR13.w; x++) px[row * kR13.w + x] = 0xfedcba;
  overlay_update(13, px.data(), 1);
  ASSERT_EQ(simdrm_dirty_rects(), rects + 1);
  drmModeClip r = simdrm_dirty_at(rects);
  EXPECT_EQ((std::vector<int>{r.x1, r.y1, r.x2, r.y2}), (std::vector<int>{118, 15 + 4, 118 + 84, 15 + 7}));
  EXPECT_EQ(panel_at(kR13.x, kR13.y + 5), 0xfedcbau);

  // right after a flip a changed region waits for the next one
  d.draw(1);
  ASSERT_EQ(d.commit(1), 0);
  later(20);
  px.assign(px.size(), 0x777777);
  rects = simdrm_dirty_rects();
  overlay_update(13, px.data(), 1);
  EXPECT_EQ(simdrm_dirty_rects(), rects);
  ASSERT_EQ(d.commit(2), 0);
  EXPECT_EQ(panel_at(kR13.x, kR13.y), 0x777777u);
}

TEST(Overlay, LowerOfTwoOverlappingRegionsChangesAndHidesUnderTheUpper) {
  stock_display d;
  ASSERT_EQ(d.commit(0), 0);
  later(200);
  auto low = filled(kR3.w, kR3.h, 0xaa0000), high = filled(kR61.w, kR61.h, 0x00bb00);
  overlay_update(3, low.data(), 1);
  overlay_update(61, high.data(), 1);
  // a changed rectangle of the lower region under the upper one still reaches the screen
  low[(52 - kR3.y) * kR3.w] = 0x0000dd;
  overlay_update_rect(3, low.data(), 0, 50, 320, 5);
  EXPECT_EQ(panel_at(0, 52), 0x0000ddu);
  EXPECT_EQ(panel_at(10, 52), 0x00bb00u);
  overlay_update(3, nullptr, 0);
  auto p = panel();
  for (int y = 0; y < kPanelHeight; y++)
    for (int x = 0; x < kPanelWidth; x++)
      ASSERT_EQ(p[y * kPanelWidth + x], inside(kR61, x, y) ? 0x00bb00 : stock_display::stock_pixel(0, x, y))
          << x << "," << y;
  overlay_update(61, nullptr, 0);
  EXPECT_TRUE(d.clean(0));
}

TEST(Overlay, NinthRectangleOfABatchMergesIntoTheFirst) {
  stock_display d;
  ASSERT_EQ(d.commit(0), 0);
  auto px = filled(kR1.w, kR1.h, 0x202020);
  overlay_update(1, px.data(), 1);
  later(200);
  int rects = simdrm_dirty_rects();
  overlay_batch_begin();
  // single rows 20 apart: too far apart to merge by area
  for (int k = 0; k < 9; k++) {
    int y = 20 + 20 * k;
    px[(y - kR1.y) * kR1.w] = 0xff0000 + k;
    overlay_update_rect(1, px.data(), 0, y, kR1.w, 1);
  }
  EXPECT_EQ(simdrm_dirty_rects(), rects) << "a batch sends nothing before it ends";
  overlay_batch_end();
  ASSERT_EQ(simdrm_dirty_rects(), rects + 8);
  drmModeClip first = simdrm_dirty_at(rects), second = simdrm_dirty_at(rects + 1);
  EXPECT_EQ((std::vector<int>{first.x1, first.y1, first.x2, first.y2}), (std::vector<int>{0, 20, 320, 181}));
  EXPECT_EQ((std::vector<int>{second.x1, second.y1, second.x2, second.y2}), (std::vector<int>{0, 40, 320, 41}));
  EXPECT_EQ(panel_at(0, 180), 0xff0008u);
}

TEST(Overlay, LivePredicateDefersDrawingUntilItHolds) {
  stock_display d;
  ASSERT_EQ(d.commit(0), 0);
  later(200);
  live_value = 0;
  overlay_set_live(13, live);
  auto px = filled(kR13.w, kR13.h, 0x00ff00);
  int rects = simdrm_dirty_rects();
  overlay_update(13, px.data(), 1);
  EXPECT_EQ(simdrm_dirty_rects(), rects);
  EXPECT_EQ(overlay_on_screen(13), 0);
  EXPECT_EQ(overlay_region_shown(13, 0, 0), 0);
  overlay_cycle();
  EXPECT_EQ(overlay_on_screen(13), 0) << "not restored while its predicate says no";
  live_value = 1;
  overlay_cycle();  // a shown live region missing from the frame is restored
  EXPECT_EQ(overlay_on_screen(13), 1);
  EXPECT_EQ(panel_at(kR13.x, kR13.y), 0x00ff00u);

  // a region without the wait flag is hidden at once whatever its predicate says
  live_value = 0;
  overlay_update(13, nullptr, 0);
  EXPECT_EQ(panel_at(kR13.x, kR13.y), stock_display::stock_pixel(0, kR13.x, kR13.y));
}

TEST(Overlay, WaitFlagLeavesPixelsUntilTheNextFlipOrTheThread) {
  stock_display d;
  ASSERT_EQ(d.commit(0), 0);
  later(200);
  live_value = 1;
  overlay_set_live(13, live);
  overlay_set_wait(13);
  auto px = filled(kR13.w, kR13.h, 0x00ff00);
  overlay_update(13, px.data(), 1);
  live_value = 0;
  overlay_update(13, nullptr, 0);
  EXPECT_EQ(panel_at(kR13.x, kR13.y), 0x00ff00u) << "a hide while the predicate is false is deferred";
  later(299);
  overlay_cycle();
  EXPECT_EQ(panel_at(kR13.x, kR13.y), 0x00ff00u);
  later(1);
  overlay_cycle();
  EXPECT_EQ(panel_at(kR13.x, kR13.y), stock_display::stock_pixel(0, kR13.x, kR13.y));
  EXPECT_TRUE(d.clean(0));

  // again, and this time a flip takes them away
  live_value = 1;
  overlay_update(13, px.data(), 1);
  live_value = 0;
  overlay_update(13, nullptr, 0);
  d.draw(1);
  ASSERT_EQ(d.commit(1), 0);
  EXPECT_TRUE(d.clean(0));
  EXPECT_TRUE(d.clean(1));
}

TEST(Overlay, ShowWaitLeavesANewRegionToTheNextFlipOrTheThread) {
  stock_display d;
  ASSERT_EQ(d.commit(0), 0);
  overlay_set_show_wait(13);
  auto px = filled(kR13.w, kR13.h, 0x0000ff);
  // a flip more than 39 ms ago: pending, drawn 100 ms later by the thread if no flip came
  later(40);
  overlay_update(13, px.data(), 1);
  EXPECT_EQ(overlay_on_screen(13), 0);
  later(99);
  overlay_cycle();
  EXPECT_EQ(overlay_on_screen(13), 0);
  later(1);
  overlay_cycle();
  EXPECT_EQ(panel_at(kR13.x, kR13.y), 0x0000ffu);

  // within 39 ms of a flip it is drawn at once
  overlay_update(13, nullptr, 0);
  d.draw(1);
  ASSERT_EQ(d.commit(1), 0);
  later(39);
  overlay_update(13, px.data(), 1);
  EXPECT_EQ(panel_at(kR13.x, kR13.y), 0x0000ffu);
}

TEST(Overlay, MessagePopupTakesEveryRegionOffUntilItCloses) {
  stock_display d;
  ASSERT_EQ(d.commit(0), 0);
  later(200);
  auto low = filled(kR3.w, kR3.h, 0xaa0000), high = filled(kR61.w, kR61.h, 0x00bb00);
  overlay_update(3, low.data(), 1);
  overlay_update(61, high.data(), 1);
  message_shown = 1;
  overlay_cycle();
  EXPECT_TRUE(d.clean(0)) << "the thread takes them off the shown frame";
  EXPECT_EQ(panel(), std::vector<uint32_t>(d.px[0], d.px[0] + kPanelWidth * kPanelHeight));
  EXPECT_EQ(overlay_covers(10, 60), 0);
  d.draw(1);
  ASSERT_EQ(d.commit(1), 0);
  EXPECT_TRUE(d.clean(1)) << "frames committed under the popup carry no region";
  message_shown = 0;
  overlay_cycle();
  EXPECT_EQ(panel_at(2, 50), 0xaa0000u);
  EXPECT_EQ(panel_at(10, 60), 0x00bb00u);
}

TEST(Overlay, TestOnlyCommitComposesNothingAndTakesTheRequest) {
  stock_display d;
  ASSERT_EQ(d.commit(0), 0);
  auto px = filled(kR22.w, kR22.h, 0x0000cc);
  overlay_update(22, px.data(), 1);
  ASSERT_EQ(d.commit(1, DRM_MODE_ATOMIC_TEST_ONLY), 0);
  EXPECT_TRUE(d.clean(1));
  EXPECT_EQ(simdrm_commit_at(simdrm_commits() - 1).sum, simdrm_checksum(d.px[1], int(d.pitch / 4)));

  // the test-only commit took the remembered request: committing it again passes through
  drmModeAtomicReqPtr req = drmModeAtomicAlloc();
  overlay_add_property(req, kPlaneId, kFbIdProp, d.fb[1]);
  ASSERT_EQ(overlay_commit(d.fd, req, DRM_MODE_ATOMIC_TEST_ONLY, nullptr), 0);
  ASSERT_EQ(overlay_commit(d.fd, req, 0, nullptr), 0);
  drmModeAtomicFree(req);
  EXPECT_TRUE(d.clean(1));
  // a request whose FB_ID names no tracked framebuffer passes through too
  req = drmModeAtomicAlloc();
  overlay_add_property(req, kPlaneId, kFbIdProp, 999);
  EXPECT_NE(overlay_commit(d.fd, req, 0, nullptr), 0);
  drmModeAtomicFree(req);
}

TEST(Overlay, FailedCommitKeepsDrawingIntoTheShownFrame) {
  stock_display d;
  ASSERT_EQ(d.commit(0), 0);
  auto px = filled(kR22.w, kR22.h, 0x0000cc);
  overlay_update(22, px.data(), 1);
  simdrm_fail(kFailCommit, 1);
  EXPECT_NE(d.commit(1), 0);
  EXPECT_TRUE(d.clean(1)) << "the buffer that did not reach the display comes back clean";
  EXPECT_EQ(overlay_on_screen(22), 1);
  later(200);
  px.assign(px.size(), 0x00cc00);
  overlay_update(22, px.data(), 1);
  EXPECT_EQ(panel_at(kR22.x, kR22.y), 0x00cc00u) << "changes still reach the frame on display";
}

TEST(Overlay, FifthFramebufferAndMappingFailures) {
  stock_display d;
  uint32_t ids[2];
  std::vector<uint32_t*> px;
  for (uint32_t& id : ids) {
    drm_mode_create_dumb c = {};
    c.width = kPanelWidth, c.height = kPanelHeight, c.bpp = 32;
    ASSERT_EQ(drmIoctl(d.fd, DRM_IOCTL_MODE_CREATE_DUMB, &c), 0);
    uint32_t handles[4] = {c.handle}, pitches[4] = {c.pitch}, offsets[4] = {};
    ASSERT_EQ(overlay_add_fb2(d.fd, kPanelWidth, kPanelHeight, DRM_FORMAT_XRGB8888, handles, pitches, offsets, &id, 0),
              0);
    drm_mode_map_dumb m = {};
    m.handle = c.handle;
    ASSERT_EQ(drmIoctl(d.fd, DRM_IOCTL_MODE_MAP_DUMB, &m), 0);
    px.push_back(
        static_cast<uint32_t*>(mmap(nullptr, c.size, PROT_READ | PROT_WRITE, MAP_SHARED, d.fd, off_t(m.offset))));
  }
  auto region = filled(kR22.w, kR22.h, 0x0000cc);
  overlay_update(22, region.data(), 1);
  // a framebuffer that cannot be mapped is committed uncomposed, and mapped at its next commit
  simdrm_fail(kFailMap, 1);
  ASSERT_EQ(d.commit(0), 0);
  EXPECT_TRUE(d.clean(0));
  ASSERT_EQ(d.commit(0), 0);
  EXPECT_EQ(panel_at(kR22.x, kR22.y), 0x0000ccu);
  auto commit_fb = [&](uint32_t fb) {
    drmModeAtomicReqPtr req = drmModeAtomicAlloc();
    overlay_add_property(req, kPlaneId, kFbIdProp, fb);
    EXPECT_EQ(overlay_commit(d.fd, req, 0, nullptr), 0);
    drmModeAtomicFree(req);
  };
  commit_fb(ids[0]);  // the fourth is tracked
  EXPECT_EQ(px[0][kR22.y * (d.pitch / 4) + kR22.x], 0x0000ccu);
  commit_fb(ids[1]);  // the fifth is not: shown as the stock drew it
  EXPECT_EQ(px[1][kR22.y * (d.pitch / 4) + kR22.x], 0u);
}

TEST(Overlay, FlipHoldDelaysTheNextComposedCommit) {
  stock_display d;
  overlay_hold_flips(200);
  // the clock moves 1 ms per reading, so the commit waits out the hold on it
  overlay_use_clock([] { return ++clock_ms; });
  int64_t before = clock_ms;
  ASSERT_EQ(d.commit(0), 0);
  EXPECT_GE(clock_ms - before, 200);
  before = clock_ms;
  ASSERT_EQ(d.commit(1), 0);
  EXPECT_LT(clock_ms - before, 20) << "the hold released itself";
}

TEST(Overlay, ScreenshotReplacesAPlantedLinkInsteadOfFollowingIt) {
  stock_display d;
  ASSERT_EQ(d.commit(0), 0);
  std::ofstream("/tmp/victim") << "keep";
  ASSERT_EQ(symlink("/tmp/victim", "/tmp/screen.raw"), 0);
  std::ofstream("/tmp/brakmod.shot");
  overlay_cycle();
  EXPECT_NE(access("/tmp/brakmod.shot", F_OK), 0);
  struct stat st;
  ASSERT_EQ(lstat("/tmp/screen.raw", &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_size, 307200);
  std::ifstream victim("/tmp/victim");
  std::string kept;
  victim >> kept;
  EXPECT_EQ(kept, "keep");

  // a request that others could have planted is no request
  unlink("/tmp/screen.raw");
  std::ofstream("/tmp/brakmod.shot");
  chmod("/tmp/brakmod.shot", 0666);
  overlay_cycle();
  EXPECT_NE(access("/tmp/screen.raw", F_OK), 0);
}

TEST(Overlay, QueriesOfTheShownFrame) {
  stock_display d;
  std::vector<uint32_t> frame(kPanelWidth * kPanelHeight);
  EXPECT_EQ(overlay_copy_shown(frame.data(), kPanelWidth, kPanelHeight), -1) << "no frame yet";
  EXPECT_EQ(overlay_peek(0, 0), -1);
  ASSERT_EQ(d.commit(0), 0);
  later(200);
  auto px = filled(kR22.w, kR22.h, 0x0000cc);
  overlay_update(22, px.data(), 1);
  EXPECT_EQ(overlay_copy_shown(frame.data(), kPanelWidth, kPanelHeight - 1), -1);
  ASSERT_EQ(overlay_copy_shown(frame.data(), kPanelWidth, kPanelHeight), 0);
  EXPECT_EQ(frame[kR22.y * kPanelWidth + kR22.x], 0x0000ccu);
  uint32_t part[4];
  EXPECT_EQ(overlay_copy_rect(part, 315, 237, 2, 2), 0);
  EXPECT_EQ(part[0], 0x0000ccu);
  EXPECT_EQ(overlay_copy_rect(part, 319, 238, 2, 2), -1);
  EXPECT_EQ(overlay_peek(kR22.x, kR22.y), 0x0000cc);
  EXPECT_EQ(overlay_covers(kR22.x, kR22.y), 1);
  EXPECT_EQ(overlay_covers(0, 0), 0);
  EXPECT_EQ(overlay_update(64, px.data(), 1), -1);
  EXPECT_EQ(overlay_on_screen(64), 0);

  std::vector<uint32_t> arrow(8 * 8, 0x123456);
  overlay_shift_arrow(arrow.data(), 8, 8, -2, 0);
  // only the glyph's right six columns land in the buffer
  EXPECT_EQ((std::vector<uint32_t>(arrow.begin(), arrow.begin() + 8)),
            (std::vector<uint32_t>{0, 0x808080, 0x808080, 0, 0, 0, 0x123456, 0x123456}));
  EXPECT_EQ(arrow[3 * 8], 0xffffffu);
}

// The step grid's side of region 23: a band of rows left to the stock screen and a playhead line.
namespace {
int grid_line = -1;
constexpr int kBandStart = 100, kBandEnd = 120, kGridFirst = 30;
[[maybe_unused]] const bool grid_joined = [] {
  overlay_upper& up = overlay_up();
  up.stepscr_band.fill([](int* start, int* end, int* first) {
    *start = kBandStart, *end = kBandEnd, *first = kGridFirst;
  });
  up.stepscr_line_x.fill([](int) { return grid_line; });
  up.stepscr_line_paint.fill([](uint32_t* pixels, int stride, int x) {
    for (int y = 48; x >= 0 && y < 239; y++)
      if (y < kBandStart || y >= kBandEnd) pixels[y * stride + x - 1] = pixels[y * stride + x] = 0xffffff;
  });
  up.stepscr_line_commit.fill([] {});
  return true;
}();
}  // namespace

TEST(Overlay, StepGridLeavesItsBandToTheStockAndMovesItsLine) {
  stock_display d;
  ASSERT_EQ(d.commit(0), 0);
  later(200);
  grid_line = 60;
  auto grid = filled(320, 236, 0x404040);
  overlay_update(23, grid.data(), 1);
  auto stock = [&](int i, int x, int y) { return stock_display::stock_pixel(i, x, y); };
  EXPECT_EQ(panel_at(10, 20), stock(0, 10, 20)) << "above the grid's first row";
  EXPECT_EQ(panel_at(10, 110), stock(0, 10, 110)) << "inside the stock band";
  EXPECT_EQ(panel_at(10, 50), 0x404040u);
  EXPECT_EQ(panel_at(60, 50), 0xffffffu);
  EXPECT_EQ(overlay_covers(10, 110), 0);
  EXPECT_EQ(overlay_covers(10, 50), 1);
  EXPECT_EQ(overlay_region_shown(23, 10, 110), 0);
  EXPECT_EQ(overlay_region_shown(23, 10, 50), 1);

  grid_line = 90;
  EXPECT_EQ(overlay_step_line(), 1);
  EXPECT_EQ(panel_at(60, 50), 0x404040u) << "the old line is gone";
  EXPECT_EQ(panel_at(90, 50), 0xffffffu);
  EXPECT_EQ(overlay_step_line(), 1) << "nothing to move";

  // a commit that moves the line sends the two columns
  grid_line = 150;
  d.draw(1);
  int rects = simdrm_dirty_rects();
  ASSERT_EQ(d.commit(1), 0);
  std::vector<std::vector<int>> sent;
  for (int i = rects; i < simdrm_dirty_rects(); i++) {
    drmModeClip c = simdrm_dirty_at(i);
    sent.push_back({c.x1, c.y1, c.x2, c.y2});
  }
  EXPECT_EQ(sent, (std::vector<std::vector<int>>{{89, 4, 91, 240}, {149, 4, 151, 240}}));
  EXPECT_EQ(panel_at(150, 50), 0xffffffu);
  later(10);
  grid_line = 40;
  EXPECT_EQ(overlay_step_line(), 2) << "right after a flip the line waits for the next one";
}

// Stock 1.3.0's step grid lies at rows 13..239: placed before its first use, its buffer is the
// placed size and the rows above it stay the stock's.
TEST(Overlay, StepGridPlacedByItsBuild) {
  EXPECT_EQ(overlay_place_region(23, 0, 0, 320, 240), -1) << "more than the table's area";
  ASSERT_EQ(overlay_place_region(23, 0, 13, 320, 227), 0);
  int x = -1, y = -1, w = -1, h = -1;
  ASSERT_EQ(overlay_region_rect(23, &x, &y, &w, &h), 0);
  EXPECT_EQ((std::vector<int>{x, y, w, h}), (std::vector<int>{0, 13, 320, 227}));
  stock_display d;
  ASSERT_EQ(d.commit(0), 0);
  later(200);
  auto grid = filled(320, 227, 0x404040);
  overlay_update(23, grid.data(), 1);
  EXPECT_EQ(panel_at(10, 12), stock_display::stock_pixel(0, 10, 12));
  EXPECT_EQ(panel_at(10, 50), 0x404040u);
  EXPECT_EQ(panel_at(10, 239), 0x404040u);
  EXPECT_EQ(overlay_place_region(23, 0, 4, 320, 236), -1) << "not while shown";
}

// The step grid with its band, a plain copy over part of it, a painter of its own drawing every
// other pixel over both, and the topmost region: each pixel shows the topmost region that draws
// there (the band rows the stock's), and both buffers come back clean.
TEST(Overlay, GridBandCopyAndOwnPainterStackPixelByPixel) {
  stock_display d;
  ASSERT_EQ(d.commit(0), 0);
  later(200);
  grid_line = 200;
  static constexpr rect kR19 = {14, 82, 292, 114}, kR24 = {115, 15, 88, 18}, kGrid = {0, 4, 320, 236};
  overlay_set_painter(19, [](uint32_t* pixels, int stride, int) {
    for (int y = kR19.y; y < kR19.y + kR19.h; y++)
      for (int x = kR19.x; x < kR19.x + kR19.w; x++)
        if ((x + y) % 2 == 0) pixels[y * stride + x] = 0xcc00cc;
  });
  auto grid = filled(kGrid.w, kGrid.h, 0x404040), copy = filled(kR3.w, kR3.h, 0xaa0000),
       top = filled(kR24.w, kR24.h, 0x00bb00);
  overlay_update(23, grid.data(), 1);
  overlay_update(3, copy.data(), 1);
  overlay_update(19, nullptr, 1);
  overlay_update(24, top.data(), 1);
  later(200);
  d.draw(1);
  ASSERT_EQ(d.commit(1), 0);
  EXPECT_TRUE(d.clean(0));
  for (int y = 0; y < kPanelHeight; y++)
    for (int x = 0; x < kPanelWidth; x++) {
      uint32_t want = stock_display::stock_pixel(1, x, y);
      if (inside(kGrid, x, y) && y >= kGridFirst && (y < kBandStart || y >= kBandEnd))
        want = (x == grid_line - 1 || x == grid_line) && y >= 48 && y < 239 ? 0xffffff : 0x404040;
      if (inside(kR3, x, y)) want = 0xaa0000;
      if (inside(kR19, x, y) && (x + y) % 2 == 0) want = 0xcc00cc;
      if (inside(kR24, x, y)) want = 0x00bb00;
      ASSERT_EQ(d.at(1, x, y), want) << x << "," << y;
    }
  for (int id : {24, 19, 3, 23}) overlay_update(id, nullptr, 0);
  d.draw(0);
  ASSERT_EQ(d.commit(0), 0);
  EXPECT_TRUE(d.clean(1));
  EXPECT_TRUE(d.clean(0));
}
