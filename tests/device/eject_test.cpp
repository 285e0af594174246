// Ejecting the SD card: the stock's unmount by the mount table's name reaches the real mount
// point, the empty folders the stock leaves go with their mount point, and a card the stock still
// holds a file of is retried, named in the log and explained to the user.
#include "tests/device/device.h"
#include "tests/frame_check.h"

TEST(Eject, ACardAtAPathWithASpaceGoesAndLeavesNoEmptyFolders) {
  device_options opt;
  opt.card = "VAZ SD";
  // a mount point left from an earlier card: its stock folders are empty, a file of the user's is not
  opt.pre = {"mkdir -p /media/OLD/VAZ-Sample/Samples /media/OLD/VAZ-Sample/Projects /media/EMPTY/VAZ-Sample/Samples && "
             "echo x > /media/OLD/notes.txt"};
  device_run r = run_device({"wait-log ejectfix: wrap installed", "ls /media", "eject", "ls /media", "ls /media/OLD", "quit"}, opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "ls /media: EMPTY OLD VAZ SD\neject 0 errno=0\nls /media: OLD\nls /media/OLD: notes.txt\n")) << r.out;
  EXPECT_TRUE(contains(r.log(), "sdaccess: umount /media/VAZ\\040SD as /media/VAZ SD -> ok\n")) << r.log();
  for (const char* line : {"ejectfix: removed the stock folders on the mount point /media/VAZ SD\n",
                           "ejectfix: removed the stock folders on the mount point /media/EMPTY\n",
                           "ejectfix: removed the stock folders on the mount point /media/OLD (mount point kept: not empty)\n"})
    EXPECT_TRUE(contains(r.log(), line)) << line << r.log();
}

TEST(Eject, ABusyCardStaysMountedNamesTheOpenFileAndSaysSo) {
  device_run r = run_device({"wait-log ejectfix: wrap installed", kPopupsReady, "card-busy on", "eject",
                             "mod-page-text SD CARD ACCESS|SD card is busy.|Do not copy files.|Press Exit, try again.",
                             "flips 2", "frame /tmp/busy.png", "ls /media/VAZSD", "trace", "quit"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  EXPECT_TRUE(contains(r.out, "eject -1 errno=16\n")) << "the real call's EBUSY\n" << r.out;
  EXPECT_EQ(count_of(r.out, "umount /media/VAZSD -> -1 errno=16\n"), 2u) << "tried, then once more\n" << r.out;
  EXPECT_EQ(count_of(r.out, "umount "), 2u) << r.out;
  EXPECT_TRUE(contains(r.out, "ls /media/VAZSD: VAZ-Sample\n")) << r.out;
  EXPECT_TRUE(contains(r.log(), "sdaccess: umount /media/VAZSD -> Device or resource busy\n")) << r.log();
  EXPECT_TRUE(contains(r.log(), " -> /media/VAZSD/VAZ-Sample/.busy\n")) << r.log();
  EXPECT_TRUE(contains(r.log(), "sdaccess: busy: fd ")) << r.log();
  EXPECT_FALSE(contains(r.log(), "ejectfix: removed")) << r.log();
  frame_image notice = frame_read(r.keep + "/tmp/busy.png");
  ASSERT_EQ(notice.w, 320) << r.out;
  expect_frame(frame_crop(notice.px.data(), notice.w, {0, 4, 320, 236}), "sdaccess_busy_notice");
}
