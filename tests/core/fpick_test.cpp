// The drives and the folder picker over real folders in the test's own /media and /data.
#include "core/setscreen/fpick.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/core/card.h"
#include "tests/core/log_capture.h"

// These tests run the picker and its drive lookup over folders and mounts made for each case. The
// path functions are checked alone first: the card's mount point out of a mount table, then the
// drive root of a path. The Picker tests then open a folder with fpick_open, move with fpick_turn
// or fpick_run, and read the path, names, selection and notice back from the one folder_picker.
// Cards mounted and folders made in a test stay for its later steps, so the order of steps counts.
TEST(FpickMounts, FindsTheCardInMountTables) {
  struct {
    const char* mounts;
    const char* found;  // null: no card
  } cases[] = {
      {"/dev/mmcblk0p2 / ext4 rw 0 0\n/dev/mmcblk1p1 /media/VAZSD vfat rw 0 0\n", "/media/VAZSD"},
      {"/dev/sda1 /media/USB vfat rw 0 0\n/dev/mmcblk1p1 /media/SD\\040Card vfat rw 0 0\n", "/media/SD Card"},
      {"/dev/mmcblk1 /media/whole exfat rw 0 0", "/media/whole"},
      {"/dev/mmcblk10p1 /media/other vfat rw 0 0\n", nullptr},
      {"/dev/mmcblk1p1 /mnt/sd vfat rw 0 0\n", nullptr},
      {"/dev/sda1 /media/USB vfat rw 0 0\n", nullptr},
      {"", nullptr},
      {"/dev/mmcblk1p1\n", nullptr},
  };
  // The table rows cover near misses: mmcblk10p1 begins like mmcblk1 but is another device, a card
  // outside /media does not count, and \040 in a mount point is read as a space.
  for (const auto& c : cases) {
    char buf[64] = "";
    EXPECT_EQ(fpick_mount_in(c.mounts, buf, sizeof buf), c.found ? 1 : 0) << c.mounts;
    if (c.found) {
      EXPECT_STREQ(buf, c.found) << c.mounts;
    }
  }
  // "/media/VAZSD" needs 13 bytes with its terminator. The answer is 0, not a shortened path.
  char small[8];
  EXPECT_EQ(fpick_mount_in("/dev/mmcblk1p1 /media/VAZSD vfat rw 0 0\n", small, sizeof small), 0) << "does not fit";
}

// Under /media the root is the first folder below it, whatever follows. The other paths, even an
// empty one, give the internal root.
TEST(FpickRoots, DriveRootsOfPaths) {
  EXPECT_STREQ(fpick_root("/media/VAZSD/VAZ-Sample/Drums"), "/media/VAZSD");
  EXPECT_STREQ(fpick_root("/media/USB"), "/media/USB");
  EXPECT_STREQ(fpick_root("/data/UserContent/Samples"), "/data/UserContent");
  EXPECT_STREQ(fpick_root(""), "/data/UserContent");
  EXPECT_TRUE(fpick_is_ext("/media/x"));
  EXPECT_FALSE(fpick_is_ext("/mediax"));
}

namespace {

struct Picker : testing::Test {
  std::unique_ptr<folder_picker> p = std::make_unique<folder_picker>();
  void SetUp() override { mount_drives(); }
  // Only the first count entries of names belong to the current listing.
  std::vector<std::string> listed() const {
    return std::vector<std::string>(p->names, p->names + p->count.load());
  }
};

}  // namespace

// The USB disk is mounted first and alone, so a lookup that took any drive under /media would
// already fail at the first check.
TEST_F(Picker, TheCardIsTheSdSlotsDriveUnderMediaNeverAUsbDisk) {
  mount_card("USB", "/dev/sda1");
  EXPECT_STREQ(fpick_sd(), "") << "a USB disk is not the card";
  mount_card("SD Card");
  EXPECT_STREQ(fpick_sd(), "/media/SD Card/VAZ-Sample");
  char mount[16];
  EXPECT_EQ(fpick_sd_mount(mount, sizeof mount), 1);
  EXPECT_STREQ(mount, "/media/SD Card");
}

// The order ignores case: by byte value "AUTORUN2" would come before "Alpha". It also shows that a
// name merely starting like autorun is kept.
TEST_F(Picker, ListsFoldersOnlySortedWithoutHiddenOrAutorunAtTheCardRoot) {
  mount_card("VAZSD");
  for (const char* d : {"beta", "Alpha", "autorun", "AUTORUN2", ".hidden", "gamma"}) make_dir(std::string("/media/VAZSD/") + d);
  make_dir("/media/VAZSD/beta/autorun");
  make_dir("/media/VAZSD/" + std::string(64, 'x'));  // too long a name
  write_text("/media/VAZSD/file.wav", "");
  fpick_open(p.get(), "/media/VAZSD");
  EXPECT_EQ(listed(), (std::vector<std::string>{"Alpha", "AUTORUN2", "beta", "gamma"}));
  // Index 2 is "beta" in the sorted list. Enter answers 0 because the picker stays open.
  p->selection = 2;
  EXPECT_EQ(fpick_run(p.get(), kFpickEnter), 0);
  EXPECT_STREQ(p->path, "/media/VAZSD/beta");
  EXPECT_EQ(listed(), (std::vector<std::string>{"autorun"})) << "only the card's root hides it";
}

TEST_F(Picker, ListsAtMost256Folders) {
  make_dir("/data/UserContent/Many");
  for (int i = 0; i < 300; i++) make_dir("/data/UserContent/Many/f" + std::to_string(1000 + i));
  fpick_open(p.get(), "/data/UserContent/Many");
  EXPECT_EQ(p->count.load(), 256);
  // A turn past either end stops at the last or first folder and does not wrap.
  fpick_turn(p.get(), 1000);
  EXPECT_EQ(p->selection.load(), 255);
  fpick_turn(p.get(), -1000);
  EXPECT_EQ(p->selection.load(), 0);
}

TEST_F(Picker, OpensTheNearestFolderThatExists) {
  make_dir("/data/UserContent/Samples");
  struct {
    const char* path;
    bool card;
    const char* opened;
  } cases[] = {
      {"/data/UserContent/Samples/Deleted/Deeper", false, "/data/UserContent/Samples"},
      {"/media/GONE/VAZ-Sample/Drums", false, "/data/UserContent"},
      {"a-relative-name-longer-than-the-root", false, "/data/UserContent"},
      {"/media/GONE/VAZ-Sample/Drums", true, "/media/VAZSD/VAZ-Sample"},
      {"", true, "/media/VAZSD/VAZ-Sample"},
  };
  for (const auto& c : cases) {
    // The card is mounted at the first row that needs it, so the same missing path opens the
    // internal root before that and the card's folder after it. Rows without a card must therefore
    // come first.
    if (c.card && !fpick_exists("/media/VAZSD")) {
      mount_card("VAZSD");
      make_dir("/media/VAZSD/VAZ-Sample");
    }
    fpick_open(p.get(), c.path);
    EXPECT_STREQ(p->path, c.opened) << c.path;
  }
}

TEST_F(Picker, UpLeavesAtTheDriveRootAndSelectsTheFolderLeft) {
  for (const char* d : {"/data/UserContent/Alpha", "/data/UserContent/Samples", "/data/UserContent/Zed"}) make_dir(d);
  fpick_open(p.get(), "/data/UserContent/Samples");
  EXPECT_EQ(fpick_run(p.get(), kFpickUp), 0);
  EXPECT_STREQ(p->path, "/data/UserContent");
  // The parent lists Alpha, Samples, Zed, so the folder just left is index 1. A further Up at the
  // drive root answers kFpickLeave.
  EXPECT_EQ(p->selection.load(), 1);
  EXPECT_STREQ(p->names[1], "Samples");
  EXPECT_EQ(fpick_run(p.get(), kFpickUp), kFpickLeave);
  EXPECT_EQ(fpick_run(p.get(), kFpickUse), kFpickUse);
}

TEST_F(Picker, DriveSwitchesBetweenInternalAndTheCard) {
  make_dir("/data/UserContent/Samples");
  fpick_open(p.get(), "/data/UserContent");
  EXPECT_EQ(fpick_run(p.get(), kFpickDrive), 0);
  EXPECT_STREQ(p->notice, "No SD card");
  EXPECT_STREQ(p->path, "/data/UserContent") << "the list stays";
  EXPECT_EQ(p->count.load(), 1);
  EXPECT_NE(log_text().find("fpick: drive -> No SD card\n"), std::string::npos);

  mount_card("VAZSD");
  fpick_run(p.get(), kFpickDrive);
  EXPECT_STREQ(p->path, "/media/VAZSD") << "no SD folder: the card's root";
  EXPECT_STREQ(p->notice, "");
  fpick_run(p.get(), kFpickDrive);
  EXPECT_STREQ(p->path, "/data/UserContent");
  // The folder is made while the internal drive is shown. The next switch finds it, so the card's
  // start folder is looked up at each switch.
  make_dir("/media/VAZSD/VAZ-Sample");
  fpick_run(p.get(), kFpickDrive);
  EXPECT_STREQ(p->path, "/media/VAZSD/VAZ-Sample");
  EXPECT_NE(log_text().find("fpick: drive -> /media/VAZSD/VAZ-Sample\n"), std::string::npos);
}

TEST_F(Picker, SoftKeysBecomeActions) {
  const int cases[][2] = {{111, kFpickEnter}, {12, kFpickUp}, {13, kFpickDrive}, {14, kFpickUse}, {15, 0}, {49, 0}};
  for (const auto& c : cases) {
    // Without the reset, an action left by the key before could hide that 15 and 49 set none.
    p->action = 0;
    EXPECT_EQ(fpick_note(p.get(), c[0]), c[1] != 0) << c[0];
    EXPECT_EQ(p->action.load(), c[1]) << c[0];
  }
}

TEST_F(Picker, DrawingFollowsTheSelection) {
  make_dir("/data/UserContent/Many");
  for (int i = 0; i < 12; i++) make_dir("/data/UserContent/Many/f" + std::to_string(10 + i));
  fpick_open(p.get(), "/data/UserContent/Many");
  constexpr int y0 = 13, height = 227;
  std::vector<uint32_t> px(320 * height, 0x123456);
  auto at = [&](int x, int screen_y) { return px[size_t(screen_y - y0) * 320 + x]; };
  p->selection = 9;
  fpick_draw(p.get(), px.data(), height, y0, "Use Folder");
  // Six rows fit, so selection 9 needs top = 9 - 5 = 4. Selection 2 then lies above that window
  // and pulls top down to 2.
  EXPECT_EQ(p->top, 4) << "the selection is the last of six rows";
  EXPECT_EQ(at(4, 42 + 26 * 5), 0x17171Au) << "frame of row 5";
  EXPECT_EQ(at(200, 50 + 26 * 5), 0x2E2E33u);
  EXPECT_EQ(at(200, 50 + 26 * 4), 0u) << "other rows on black";
  EXPECT_EQ(at(125, 20), 0xFFFFFFu) << "the B2 box";
  EXPECT_EQ(at(151, 34), 0xFFFFFFu) << "internal: the left mark is the bright one";
  p->selection = 2;
  fpick_draw(p.get(), px.data(), height, y0, "Use Folder");
  EXPECT_EQ(p->top, 2);
  EXPECT_EQ(at(200, 50), 0x2E2E33u);
}
