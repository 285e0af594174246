// The stock knob row as a user sees it, against its reference images: the stock's own labels,
// and names with values (short names where the box is tight) once "Show Knob Values" is Always.
#include "tests/device/device.h"
#include "tests/frame_check.h"

namespace {

constexpr frame_rect kKnobRow = {0, 206, 320, 24};

frame_image knob_row(const device_run& r) {
  frame_image panel = frame_read(r.keep + "/tmp/knobs.png");
  if (panel.w != 320 || panel.h != 240) {
    ADD_FAILURE() << "no frame\n" << r.out;
    return {};
  }
  return frame_crop(panel.px.data(), panel.w, kKnobRow);
}

}  // namespace

TEST(StockKnobLabelFrame, StockLabelsAndLabelsWithValues) {
  const std::vector<std::string> script = {"wait-log knobval: call hook installed", "wait-log settings: ", "flips 3",
                                           "frame /tmp/knobs.png", "quit"};
  device_run stock = run_device(script);
  ASSERT_EQ(stock.status, 0) << stock.out;
  EXPECT_FALSE(contains(stock.out, "timeout")) << stock.out;
  expect_frame(knob_row(stock), "stock_knob_labels");

  device_options always;
  always.pre = {"printf 'knobvalues=1\\n' > /media/VAZSD/brakmod.conf"};
  device_run values = run_device(script, always);
  ASSERT_EQ(values.status, 0) << values.out;
  EXPECT_TRUE(contains(values.log(), "knobvalues=1")) << values.log();
  expect_frame(knob_row(values), "stock_knob_labels_with_values");
}
