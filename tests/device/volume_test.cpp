// Stock 1.3.0's Sample Select: the preview volume K3 sets, as "Prev. Vol." with a level bar in
// the lower right corner, and the stock's own corner when it draws there.
#ifdef DEVICE_STOCK_130
#include "tests/device/panel.h"
#include "tests/frame_check.h"

namespace {

constexpr rect kCorner = {228, 213, 74, 21};
constexpr rect kBar = {228, 230, 74, 4};  // rows 17 to 20 of the corner
constexpr uint32_t kBarOff = 0x45454D;

// Pixels of the rectangle with some channel of 64 or more: what the stock drew there, lit.
int bright(const panel_image& img, const rect& r) {
  int n = 0;
  for (int y = r.y; y < r.y + r.h; y++)
    for (int x = r.x; x < r.x + r.w; x++) n += (img.at(x, y) & 0xC0C0C0) != 0;
  return n;
}

const std::vector<std::string> kSampleSelect = {
    "wait-log context: Sample Select object @", "wait-log context: SampleFileAudition object @",
    "go SampleSelectScreen", "browser 3 1", "flips 3"};

std::vector<std::string> after_select(std::vector<std::string> more) {
  std::vector<std::string> script = kSampleSelect;
  script.insert(script.end(), more.begin(), more.end());
  script.push_back("quit");
  return script;
}

}  // namespace

TEST(VolumeFrame, K3SetsThePreviewVolumeAndTheBarShowsIt) {
  device_run r = run_device(after_select({"cc 18 64", "idle", "audition", "mod-page-text Prev. Vol.: 50%", "flips 3",
                                          "frame /tmp/vol.png", "browser 0 0", "flips 4", "frame /tmp/folder.png",
                                          "display"}));
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "playing=0 volume=0.5039\n")) << "K3 64 stores 64/127\n" << r.out;
  EXPECT_TRUE(contains(page_text(r, 0), "Prev. Vol.: 50%")) << r.out;
  panel_image vol = frame(r, "tmp/vol.png");
  EXPECT_EQ(count(vol, kBar, 0xFFFFFF), 37 * 4);
  EXPECT_EQ(count(vol, kBar, kBarOff), 37 * 4);
  frame_image panel = frame_read(r.keep + "/tmp/vol.png");
  ASSERT_EQ(panel.w, 320) << r.out;
  expect_frame(frame_crop(panel.px.data(), panel.w, {kCorner.x - 8, kCorner.y - 8, kCorner.w + 16, kCorner.h + 8}),
               "volume_sample_select_half");
  EXPECT_EQ(count(frame(r, "tmp/folder.png"), kBar, kBarOff), 0) << "a folder row hides it";
  EXPECT_TRUE(contains(r.out, " stale=0 ")) << r.out;
}

TEST(Volume, StockPixelsInTheCornerHideItUnlessShiftIsHeld) {
  // while a file plays the stock draws its play state into the corner
  device_run r = run_device(after_select({"audition /media/VAZSD/x.wav", "wait-log overlay: vol covered=1",
                                          "flips 3", "frame /tmp/covered.png", "note 49 127", "flips 4",
                                          "frame /tmp/shift.png", "note 49 0", "flips 4", "frame /tmp/released.png"}));
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  panel_image covered = frame(r, "tmp/covered.png"), shift = frame(r, "tmp/shift.png");
  EXPECT_EQ(count(covered, kBar, kBarOff), 0);
  EXPECT_GT(bright(covered, kCorner), 2) << "the stock's own corner shows";
  EXPECT_GT(count(shift, kBar, kBarOff) + count(shift, kBar, 0xFFFFFF), 0) << "SHIFT shows it over the stock's";
  EXPECT_EQ(count(frame(r, "tmp/released.png"), kBar, kBarOff), 0);
}

TEST(Volume, ALegacyFlipThatFailsKeepsTheShownFrame) {
  // the stock goes on to its next buffer after a failed flip: the frame on display stays, region
  // and all, until a flip succeeds
  device_run r = run_device({"flips 3", "region 13 ff0000", "flips 3", "drm-fail flip 2", "flips 1",
                             "frame /tmp/failed.png", "flips 3", "frame /tmp/shown.png", "display", "quit"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(count(frame(r, "tmp/failed.png"), {118, 15, 84, 18}, 0xff0000), 84 * 18);
  EXPECT_EQ(count(frame(r, "tmp/shown.png"), {118, 15, 84, 18}, 0xff0000), 84 * 18);
  EXPECT_TRUE(contains(r.out, " failed=2 ")) << r.out;
}
#endif
