// Which browser entries are hidden.
#include "files/hideauto.h"

#include <gtest/gtest.h>

TEST(Hideauto, AutorunFoldersAndKitSampleFolders) {
  struct {
    const char* path;
    int autorun, kit;
  } cases[] = {
      {"/media/VAZSD/autorun", 1, 0},
      {"/media/X/AutoRun", 1, 0},
      {"/media//autorun", 0, 0},           // no drive name
      {"/media/VAZSD/Kits/autorun", 0, 0},  // not at a drive's top
      {"/data/UserContent/autorun", 0, 0},
      {"/media/VAZSD/autorun2", 0, 0},
      {"/media/VAZSD/Kits/Kit_[ProgramData]", 0, 1},
      {"/media/VAZSD/Kits/kit_[programdata]", 0, 1},
      {"/media/VAZSD/Kits/_[ProgramData]", 0, 0},  // nothing before the ending
      {"/media/VAZSD/Kit_[ProgramData]/a.wav", 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hideauto_is_autorun(c.path), c.autorun) << c.path;
    EXPECT_EQ(hideauto_is_kit_folder(c.path), c.kit) << c.path;
  }
}
