// Free sample names on a saved project: a new sample named like a file of the project's
// "_[ProjectData]" folder takes the next number free in memory and on disk, at every edit site.
#include "tests/device/device.h"

namespace {

const char kFolder[] = "/media/VAZSD/VAZ-Sample/Projects/Song_[ProjectData]";

#ifdef DEVICE_STOCK_130
constexpr int kSites = 11;
#else
constexpr int kSites = 9;
#endif

}  // namespace

TEST(Namepick, ANewSampleSkipsTheNamesOfTheProjectsFiles) {
  device_options opt;
  opt.pre = {std::string("mkdir -p '") + kFolder + "' && printf 'vaz-project 1\\ntrack drum Kit\\n' > "
             "/media/VAZSD/VAZ-Sample/Projects/Song.xpj && touch '" + kFolder + "/KICK 12.wav' '" + kFolder + "/Snare.wav'"};
  std::string sites = std::to_string(kSites);
  std::vector<std::string> steps = {"wait-log namepick: " + sites + " of " + sites + " edit sites redirected",
                                    kScreensFound, "project-load /media/VAZSD/VAZ-Sample/Projects/Song.xpj", "idle",
                                    "new-sample 1 Kick 12",
                                    "new-sample 2 Kick 12",
                                    std::string("new-sample 3 Snare|") + kFolder + "/Snare.wav",
                                    "new-sample 4 Clap"};
  for (int site = 5; site <= kSites; site++) steps.push_back("new-sample " + std::to_string(site) + " Kick 12");
  steps.push_back("quit");
  device_run r = run_device(steps, opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  // 13 on disk-free but then in memory, so the next site's 12 goes to 14, and so on
  EXPECT_TRUE(contains(r.out, "new-sample 1 -> \"Kick 13\"\nnew-sample 2 -> \"Kick 14\"\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "new-sample 3 -> \"Snare\"\nnew-sample 4 -> \"Clap\"\n")) << "its own file does not count\n" << r.out;
  for (int site = 5; site <= kSites; site++)
    EXPECT_TRUE(contains(r.out, "new-sample " + std::to_string(site) + " -> \"Kick " + std::to_string(10 + site) + "\"\n"))
        << site << r.out;
  EXPECT_TRUE(contains(r.log(), "namepick: 'Kick 12' is on disk -> 'Kick 13'\n")) << r.log();
}
