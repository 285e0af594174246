// The Sample screen's label and name field and the Main screen's sequence label, as a user sees
// them: their texts, their colours and their reference images.
#include "tests/device/device.h"
#include "tests/frame_check.h"

namespace {

const char kReady[] = "wait-log context: PadBankControls";
constexpr char kLongName[] = "Kick Snare Hats and the Long Tail of the Room Mic";
const std::string kProject = std::string("printf 'vaz-project 1\\ntrack drum ") + kLongName +
                             "\\ntrack drum T2\\n' > /data/long.xpj";
const char kTrackNames[] = "printf 'samplename=1\\n' > /media/VAZSD/brakmod.conf";

constexpr frame_rect kSampleTop = {0, 16, 320, 24};   // the pad label and the name field
constexpr frame_rect kLabelBox = {8, 20, 96, 16};
constexpr frame_rect kMainSequence = {0, 40, 320, 28};  // the Main screen's sequence label
constexpr frame_rect kAfterSequence = {124, 40, 96, 28};  // ... right of the stock's text

frame_image panel(const device_run& r, const std::string& file) {
  frame_image p = frame_read(r.keep + "/tmp/" + file);
  if (p.w != 320 || p.h != 240) ADD_FAILURE() << "no frame " << file << "\n" << r.out;
  return p;
}

// Pixels of the rectangle whose colour lies within a rasteriser's rounding of `rgb`.
int pixels_near(const frame_image& p, const frame_rect& r, uint32_t rgb) {
  if (p.w != 320) return -1;
  int n = 0;
  for (int y = r.y; y < r.y + r.h; y++)
    for (int x = r.x; x < r.x + r.w; x++) {
      bool near = true;
      for (int sh = 0; sh <= 16; sh += 8) {
        int d = int((p.at(x, y) >> sh) & 0xff) - int((rgb >> sh) & 0xff);
        near = near && d >= -12 && d <= 12;
      }
      n += near;
    }
  return n;
}

}  // namespace

// With "Sample Screen Name" on Track, the widened label holds "S01 T01 A01" at full size and
// the narrower name field shows the current track's long name cut with "..".
TEST(Labels, TheSampleLabelIsWidenedAndALongNameIsCut) {
  device_options opt;
  opt.pre = {kProject, kTrackNames};
  opt.env = {"BRAKMOD_DEBUG=1"};
  device_run r = run_device({kReady, "wait-log trksel_nbounds", "project-load /data/long.xpj", "note 6 127", "note 6 0",
                             "mod-page-text S01 T01 A01|Kick Snare Hats|..", "flips 3", "frame /tmp/sample.png", "quit"},
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  std::string page = page_text(r, 0);
  EXPECT_TRUE(contains(page, "S01 T01 A01")) << page;
  EXPECT_TRUE(contains(page, "Kick Snare Hats")) << page;
  EXPECT_TRUE(contains(page, "..")) << page;
  EXPECT_FALSE(contains(page, kLongName)) << page;
  frame_image p = panel(r, "sample.png");
  if (p.w == 320) expect_frame(frame_crop(p.px.data(), p.w, kSampleTop), "sample_label_and_cut_name");
}

// While PAD BANK is held the label's track part is red; released, the label is white again.
TEST(Labels, TheTrackPartIsRedWhilePadBankIsHeld) {
  device_options opt;
  opt.pre = {kProject};
  device_run r = run_device({kReady, "project-load /data/long.xpj", "note 6 127", "note 6 0", "mod-page-text S01 T01 A01",
                             "note 35 127", "idle", "flips 3", "frame /tmp/held.png", "note 35 0", "idle", "flips 3",
                             "frame /tmp/released.png", "quit"},
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_GT(pixels_near(panel(r, "held.png"), kLabelBox, 0xff0000), 10);
  EXPECT_EQ(pixels_near(panel(r, "released.png"), kLabelBox, 0xff0000), 0);
}

// A sequence the user named shows its name after the Main screen's label, smaller and grey; a
// sequence with its default name shows the label alone.
TEST(Labels, TheMainScreenShowsTheSequenceNameInGrey) {
  device_options opt;
  opt.pre = {kProject};
  device_run r = run_device({kReady, "project-load /data/long.xpj", "flips 3", "frame /tmp/default.png",
                             "seq-name 1 Verse", "mod-page-text Verse", "flips 3", "frame /tmp/named.png", "quit"},
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(page_text(r, 0), "Sequence 01")) << r.out;
  frame_image named = panel(r, "named.png"), plain = panel(r, "default.png");
  EXPECT_GT(pixels_near(named, kAfterSequence, 0xa6a6a6), 10);
  EXPECT_EQ(pixels_near(plain, kAfterSequence, 0xa6a6a6), 0);
  if (named.w == 320) expect_frame(frame_crop(named.px.data(), named.w, kMainSequence), "main_sequence_name");
}

// The stock builds the label only when the focus pad changes: after a sequence change the
// refresh has it built again, and the page shows the new sequence.
TEST(Labels, ASequenceChangeRebuildsTheLabel) {
  device_options opt;
  opt.pre = {kProject};
  opt.env = {"BRAKMOD_DEBUG=1"};
  device_run r = run_device({kReady, "project-load /data/long.xpj", "note 6 127", "note 6 0", "mod-page-text S01 T01 A01",
                             "sequence 3", "mod-page-text S03 T01 A01", "quit"},
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(page_text(r, 1), "S03 T01 A01")) << r.out;
  EXPECT_TRUE(contains(r.log(), "trksel: name field: (stock)\n")) << r.log();
}
