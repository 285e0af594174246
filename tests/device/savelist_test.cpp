// A saved project lists the pool's samples without the ones the next purge deletes, unless a
// used sample shares their file; the references the list held come out even.
#include "tests/device/device.h"

TEST(Savelist, ASavedProjectLeavesOutAnUnusedSampleAndKeepsOneSharingAFile) {
  device_options opt;
  const std::string sox = std::string(SOX_PATH) + " -D -n -r 44100 -c 1 -b 16 /media/VAZSD/";
  opt.pre = {"printf 'vaz-project 1\\ntrack drum Kit\\n' > /data/Song.xpj",
             sox + "Kick.wav synth 0.02 sine 100", sox + "Snare.wav synth 0.02 sine 200", sox + "Hat.wav synth 0.02 sine 300"};
  device_run r = run_device({"wait-log savelist: xpj sample list without purge-bound samples", kScreensFound,
                             "project-load /data/Song.xpj", "current-pad 0", "sample-load /media/VAZSD/Kick.wav",
                             "current-pad 1", "sample-load /media/VAZSD/Snare.wav", "current-pad 2",
                             "sample-load /media/VAZSD/Hat.wav", "current-pad 3", "sample-load /media/VAZSD/Kick.wav",
                             "pad-erase 1", "pad-erase 3", "pool", "project-save /data/Out.xpj", "pool", "quit"},
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  std::string xpj = r.file("data/Out.xpj");
  EXPECT_EQ(count_of(xpj, "pool /media/VAZSD/Kick.wav\n"), 2) << "the unused Kick shares the used one's file\n" << xpj;
  EXPECT_TRUE(contains(xpj, "pool /media/VAZSD/Hat.wav\n")) << xpj;
  EXPECT_FALSE(contains(xpj, "Snare")) << xpj;
  EXPECT_TRUE(contains(r.log(), "savelist: not in the xpj: 'Snare' (unused, the next purge deletes it)\n")) << r.log();
  EXPECT_TRUE(contains(r.log(), "savelist: 1 unused sample(s) left out, 1 kept (name/file of a used one)\n")) << r.log();
  // the pool's use counts come out of the save as they went in: one release per dropped entry
  size_t first = r.out.find("pool 4\n"), second = r.out.find("pool 4\n", first + 1);
  ASSERT_NE(second, std::string::npos) << r.out;
  size_t saved = r.out.find("project-save ok\n", first);
  ASSERT_NE(saved, std::string::npos) << r.out;
  EXPECT_EQ(r.out.substr(first, saved - first), r.out.substr(second, saved - first)) << r.out;
}
