// The To Seq label of the Sample Record screen as a user sees it, against its reference images:
// on (a white box, black text), then off after B2 (a white border, white text).
#include "tests/device/device.h"
#include "tests/frame_check.h"

namespace {

constexpr frame_rect kBox = {115, 15, 88, 18};

frame_image box_of(const device_run& r, const std::string& file) {
  frame_image panel = frame_read(r.keep + "/tmp/" + file);
  if (panel.w != 320 || panel.h != 240) {
    ADD_FAILURE() << "no frame " << file << "\n" << r.out;
    return {};
  }
  return frame_crop(panel.px.data(), panel.w, kBox);
}

}  // namespace

TEST(ToSeqLabelFrame, OnThenOffByB2) {
  device_options opt;
  opt.pre = {"printf 'toseq=1\\n' > /media/VAZSD/brakmod.conf"};
  device_run r = run_device({"wait-log tseq: init (To Seq on)", "wait-log settings: loaded",
                             "wait-log context: 32 of 32 stock screens found", "go SampleRecordScreen",
                             "until call context_sample_record_active ~ -> 1", "until call tseq_label_shown ~ -> 1",
                             "flips 3", "frame /tmp/on.png", "note 13 127", "note 13 0", "idle",
                             "until cat /media/VAZSD/brakmod.conf ~ toseq=0", "flips 3", "frame /tmp/off.png",
                             "trace", "quit"},
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out << r.log();
  EXPECT_FALSE(contains(r.out, "note 13 127\n")) << "B2 is To Seq's on this screen\n" << r.out;
  expect_frame(box_of(r, "on.png"), "toseq_label_on");
  expect_frame(box_of(r, "off.png"), "toseq_label_off");
}
