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
// the screen stays ours while no other recorded screen covers MIDI Config: the screens are all
// recorded before the keys, or one recorded meanwhile may take a key to the stock
const std::vector<std::string> kOpenSettings = {
    kScreensFound, "wait-log context: MIDI Config screen @", "note 49 127", "pad 7 100", "pad 7 0", "note 49 0", "idle",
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

#ifdef DEVICE_STOCK_130
// stock 1.3.0 has no "USB 48 kHz (Beta)" row: the step after "USB Click Repair (Beta)" lands on
// "16 USB Outputs"
const char kAfterClickRepair[] = "16 USB OUTPUTS";
#else
const char kAfterClickRepair[] = "USB 48 KHZ";
#endif

// The cursor one step past "USB Click Repair (Beta)", turned On: the question shown is the row's.
TEST(DeviceSettingsScreen, TheRowAfterUsbClickRepairIsTheBuildsOwn) {
  device_run r = run_device(with(kOpenSettings, {"cc 100 5", "note 111 127", "note 111 0", "cc 100 12",
                                                 "mod-page-text USB Click Repair (Beta)", "cc 100 1", "note 111 127",
                                                 "note 111 0", "cc 100 1", "note 111 127", "note 111 0",
                                                 std::string("mod-page-text ") + kAfterClickRepair, "quit"}));
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  EXPECT_TRUE(contains(page_text(r, 1), kAfterClickRepair)) << page_text(r, 1);
#ifdef DEVICE_STOCK_130
  EXPECT_FALSE(contains(r.out, "USB 48 kHz")) << r.out;
  EXPECT_TRUE(contains(r.file("card/brakmod.conf"), "\nusb16outs=1\n"));
#endif
}

// A change of "Time Sig" brings its restart notice where the value is latched at start-up;
// stock 1.3.0 latches nothing there: no notice, and the cursor moves on, two rows.
TEST(DeviceSettingsScreen, TimeSigNoticeWhereTheBuildLatchesIt) {
  std::vector<std::string> script =
      with(kOpenSettings, {"cc 100 3", "note 111 127", "note 111 0", "cc 100 13", "mod-page-text Time Sig",
                           "note 111 127", "note 111 0", "cc 100 1", "note 111 127", "note 111 0",
                           "until cat /media/VAZSD/brakmod.conf ~ timesig=1"});
#ifdef DEVICE_STOCK_130
  script.insert(script.end(), {"cc 100 1", "mod-page-text Track Grid on Screen", "cc 100 1",
                               "mod-page-text Seq Grid on Screen", "quit"});
#else
  script.insert(script.end(), {"mod-page-text TIME SIG|Restart the VAZ to apply.", "quit"});
#endif
  device_run r = run_device(script);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
#ifdef DEVICE_STOCK_130
  EXPECT_FALSE(contains(r.out, "TIME SIG")) << r.out;
  EXPECT_TRUE(contains(page_text(r, 2), "Time Sig  Per Seq\n")) << page_text(r, 2);
  EXPECT_FALSE(contains(r.log(), "dialog: ")) << r.log();
#else
  EXPECT_TRUE(contains(page_text(r, 1), "TIME SIG\n")) << page_text(r, 1);
  EXPECT_TRUE(contains(r.log(), "dialog: \"TIME SIG\" open")) << r.log();
#endif
}
