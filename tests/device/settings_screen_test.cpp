// The settings screen in the device: opened over the stock MIDI Config screen, stepped through
// with the buttons and the encoder, a change on the screen, on the card and at the backlight, a
// restart notice, and a project on the card offered as the default template.
#include <png.h>

#include <regex>

#include "tests/device/device.h"

namespace {

// A line of the page text with that label and value; "> " marks what the text model takes for
// the selected line, which these checks leave aside.
bool has_line(const std::string& text, const std::string& label, const std::string& value) {
  return std::regex_search(text, std::regex("(^|\n)(> )?" + label + "  (> )?" + value + "\n"));
}

uint32_t pixel(const device_run& r, const std::string& rel, int x, int y) {
  png_image png = {};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, (r.keep + "/" + rel).c_str())) return 0xFFFFFFFF;
  png.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(png));
  png_image_finish_read(&png, nullptr, rgb.data(), 0, nullptr);
  size_t i = (size_t(y) * png.width + x) * 3;
  return uint32_t(rgb[i]) << 16 | rgb[i + 1] << 8 | rgb[i + 2];
}

// SHIFT+PAD 8 opens the stock MIDI Config screen; B2 there opens the Settings page.
const std::vector<std::string> kOpenSettings = {
    "wait-log context: MIDI Config screen @", "note 49 127", "pad 7 100", "pad 7 0", "note 49 0", "idle",
    "note 13 127", "note 13 0"};

std::vector<std::string> with(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace

TEST(DeviceSettingsScreen, PagesAndAChangeOnScreenCardAndBacklight) {
  device_run r = run_device(
      with(kOpenSettings,
           {"mod-page-text PROJECT",
            // SYSTEM opens; Shortcuts and back
            "cc 100 5", "note 111 127", "note 111 0", "cc 100 1", "note 111 127", "note 111 0",
            "mod-page-text SHIFT + PAD", "note 12 127", "note 12 0",
            // Screen Brightness from 100 % to 50 %
            "cc 100 5", "note 111 127", "note 111 0", "cc 100 127", "note 111 127", "note 111 0",
            "mod-page-text 50%", "flips 3", "frame /tmp/page.png",
            "wait-log settings: backlight", "cat /sys/class/backlight/backlight/brightness", "quit"}));
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(std::regex_search(page_text(r, 0), std::regex("PROJECT\nSAMPLE BROWSER\nSAMPLE\n"))) << page_text(r, 0);
  EXPECT_TRUE(has_line(page_text(r, 1), "Shift\\+Pad 1", "Stock")) << page_text(r, 1);
  EXPECT_TRUE(has_line(page_text(r, 2), "Screen Brightness", "50%")) << page_text(r, 2);
  EXPECT_EQ(pixel(r, "tmp/page.png", 10, 220), 0x2E2E33u) << "the cursor's bar on the seventh line";
  EXPECT_TRUE(contains(r.out, "page text end\n5\n")) << "the backlight file: " << r.out;
  EXPECT_TRUE(contains(r.file("card/brakmod.conf"), "\nscreenlevel=2\n"));
  std::string log = r.log();
  EXPECT_TRUE(contains(log, "settings: SYSTEM opens\n")) << log;
  EXPECT_TRUE(contains(log, "settings: Screen Brightness = 50%\n")) << log;
  EXPECT_TRUE(contains(log, "settings: backlight 6 -> 5\n")) << log;
}

TEST(DeviceSettingsScreen, SixteenUsbOutputsOnShowsItsRestartNotice) {
  device_run r = run_device(with(kOpenSettings, {"cc 100 5", "note 111 127", "note 111 0", "cc 100 14", "note 111 127",
                                                 "note 111 0", "cc 100 1", "note 111 127", "note 111 0",
                                                 "mod-page-text takes a few seconds more.", "quit"}));
  ASSERT_EQ(r.status, 0) << r.out;
  // the dialog's lines in order, whatever the page text puts between them
  std::string text = page_text(r, 0);
  size_t at = 0;
  for (const char* line : {"16 USB OUTPUTS\n", "Restart the VAZ to apply.\n", "While On, every boot-up\n",
                           "takes a few seconds more.\n"}) {
    at = text.find(line, at);
    ASSERT_NE(at, std::string::npos) << line << " in\n" << text;
  }
  EXPECT_TRUE(contains(text, "  OK\n")) << text;
  EXPECT_TRUE(contains(r.file("card/brakmod.conf"), "\nusb16outs=1\n"));
}

TEST(DeviceSettingsScreen, ATemplateOnTheCardIsOfferedAndKept) {
  device_options o;
  o.pre = {"mkdir -p /media/VAZSD/VAZ-Sample/Projects/Beat && touch /media/VAZSD/VAZ-Sample/Projects/Beat/Beat.xpj"};
  device_run r = run_device(with(kOpenSettings, {"note 111 127", "note 111 0", "cc 100 1", "note 111 127", "note 111 0",
                                                 "mod-page-text Beat  External", "cc 100 1", "note 111 127",
                                                 "note 111 0", "mod-page-text Default Template", "quit"}),
                            o);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(has_line(page_text(r, 0), "None", "Default")) << page_text(r, 0);
  EXPECT_TRUE(has_line(page_text(r, 0), "Beat", "External")) << page_text(r, 0);
  EXPECT_TRUE(has_line(page_text(r, 1), "Default Template", "Beat")) << page_text(r, 1);
  EXPECT_TRUE(contains(r.file("card/brakmod.conf"), "\ntemplate=/media/VAZSD/VAZ-Sample/Projects/Beat/Beat.xpj\n"));
}
