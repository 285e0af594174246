// The shared interaction pieces in the device: the library's dialog on the screen and answered
// by a button, a setting changed on its screen kept on the card across a restart, and values
// under the stock knobs.
#include <png.h>

#include <regex>

#include "tests/device/device.h"

namespace {

// The panel's pixel colours, row-major.
std::vector<uint32_t> frame(const device_run& r, const std::string& rel) {
  png_image png = {};
  png.version = PNG_IMAGE_VERSION;
  std::vector<uint32_t> px;
  if (!png_image_begin_read_from_file(&png, (r.keep + "/" + rel).c_str())) {
    ADD_FAILURE() << "no image " << rel << "\n" << r.out;
    return px;
  }
  png.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(png));
  EXPECT_TRUE(png_image_finish_read(&png, nullptr, rgb.data(), 0, nullptr));
  for (size_t i = 0; i + 2 < rgb.size(); i += 3) px.push_back(uint32_t(rgb[i]) << 16 | rgb[i + 1] << 8 | rgb[i + 2]);
  return px;
}

constexpr uint32_t kWhite = 0xFFFFFF;
uint32_t at(const std::vector<uint32_t>& px, int x, int y) { return px.size() == 320 * 240 ? px[y * 320 + x] : 0; }

const char* const kCard = "/media/VAZSD/brakmod.conf";

}  // namespace

TEST(DeviceDialog, DrawnInRegion15AndAnsweredByB3) {
  // a pixel of the dialog's frame on the panel, then gone
  const char* const framed = "until panel-count 6 100 1 1 ffffff ~ panel-count 1 of";
  const char* const unframed = "until panel-count 6 100 1 1 ffffff ~ panel-count 0 of";
  device_run r = run_device({"flips 3", "mod-dialog", framed, "frame /tmp/open.png", "note 14 127", "note 14 0", "idle",
                             "mod-dialog-answer", unframed, "frame /tmp/closed.png", "quit"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "dialog ask 0\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "dialog answer 3\n")) << r.out;
  auto open = frame(r, "tmp/open.png"), closed = frame(r, "tmp/closed.png");
  // the frame (rows 47 and 192, columns 6 and 313 of the region, 4 rows down the screen)
  for (auto [x, y] : {std::pair{6, 100}, {313, 120}, {160, 51}, {160, 196}, {100, 104}})
    EXPECT_EQ(at(open, x, y), kWhite) << x << "," << y;
  EXPECT_NE(at(closed, 6, 100), kWhite);
  EXPECT_NE(at(closed, 160, 51), kWhite);
  std::string log = r.log();
  EXPECT_TRUE(contains(log, "dialog: \"Test\" open\n")) << log;
  EXPECT_TRUE(contains(log, "dialog: \"Test\" answer 3\n")) << log;
}

// Once the dialog is gone from the panel, the page text no longer reads it: the same reading as
// the frame.
TEST(DeviceDialog, ThePageTextForgetsTheDialogWithTheFrame) {
  const char* const framed = "until panel-count 6 100 1 1 ffffff ~ panel-count 1 of";
  const char* const unframed = "until panel-count 6 100 1 1 ffffff ~ panel-count 0 of";
  device_run r = run_device({"flips 3", "mod-dialog", framed, "mod-page-text Maybe", "note 14 127", "note 14 0",
                             "idle", unframed, "mod-page-text", "quit"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  EXPECT_TRUE(contains(page_text(r, 0), "Test")) << page_text(r, 0);
  std::string closed = page_text(r, 1);
  for (const char* gone : {"Test", "Maybe", "Yes"}) EXPECT_FALSE(contains(closed, gone)) << closed;
}

// Screen Brightness set to 50 % on the settings screen (SHIFT+PAD 8 opens the stock MIDI Config
// screen, B2 there the settings; SYSTEM, Shortcuts and back, then its seventh line) is on the
// card, and after a restart the display comes up at that level.
TEST(DeviceSettings, AChangeLandsOnTheCardAndSurvivesARestart) {
  device_run first = run_device(
      {"wait-log context: MIDI Config screen @", "note 49 127", "pad 7 100", "pad 7 0", "note 49 0", "idle",
       "note 13 127", "note 13 0", "mod-page-text PROJECT", "cc 100 5", "note 111 127", "note 111 0", "cc 100 1",
       "note 111 127", "note 111 0", "mod-page-text SHIFT + PAD", "note 12 127", "note 12 0", "cc 100 5",
       "note 111 127", "note 111 0", "cc 100 127", "note 111 127", "note 111 0", "mod-page-text 50%",
       "wait-log settings: saved", "quit"});
  ASSERT_EQ(first.status, 0) << first.out;
  std::string conf = first.file("card/brakmod.conf");
  EXPECT_TRUE(contains(conf, "\nscreenlevel=2\n")) << conf;
  EXPECT_TRUE(contains(first.log(), "settings: no /media/VAZSD/brakmod.conf, defaults\n")) << first.log();

  std::string saved = test_dir() + "/brakmod.conf";
  std::ofstream(saved) << conf;
  device_options again;
  again.pre = {"cp " + shell_quote(saved) + " " + kCard};
  device_run second =
      run_device({"wait-log settings: backlight", "cat /sys/class/backlight/backlight/brightness", "quit"}, again);
  ASSERT_EQ(second.status, 0) << second.out;
  EXPECT_TRUE(contains(second.out, "\n5\n") || second.out.rfind("5\n", 0) == 0) << "the backlight file: " << second.out;
  EXPECT_TRUE(contains(second.log(), "settings: loaded /media/VAZSD/brakmod.conf (")) << second.log();
}

TEST(DeviceKnobLabels, StockKnobsShowValuesWithShortNamesWhenAsked) {
  device_options always;
  always.env = {"BRAKMOD_DEBUG=1"};
  always.pre = {std::string("printf 'knobvalues=1\\n' > ") + kCard};
  device_run r = run_device({"flips 3", "quit"}, always);
  ASSERT_EQ(r.status, 0) << r.out;
  std::string log = r.log();
  EXPECT_TRUE(std::regex_search(log, std::regex(R"(knobval: abbr "Feedback" = "45\.0%" box=74 label=\d+ value=\d+ room=\d+\n)")))
      << log;
  EXPECT_TRUE(std::regex_search(log, std::regex(R"(knobval: full "Swing" = "54%")"))) << log;

  device_options stock;
  stock.env = {"BRAKMOD_DEBUG=1"};
  device_run plain = run_device({"flips 3", "quit"}, stock);
  ASSERT_EQ(plain.status, 0) << plain.out;
  EXPECT_FALSE(contains(plain.log(), "knobval: abbr")) << "Show Knob Values on Stock: the stock labels stay";
}
