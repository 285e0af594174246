// The browsers hide a drive's autorun folder and the sample folders of kits, and the card's
// autorun.sh is not asked about (the build for stock 1.3.0 keeps the stock question).
#include <filesystem>

#include "tests/device/device.h"

namespace {

TEST(Folders, TheAutorunFolderAndKitSampleFoldersAreHidden) {
  device_options opt;
  opt.pre = {"mkdir -p '/media/VAZSD/autorun' '/media/VAZSD/Kits/Kit_[ProgramData]' '/media/VAZSD/Kits/_[ProgramData]' "
             "/media/VAZSD/Kits/Drums"};
  device_run r = run_device({"wait-log context: Sample Select object @", "wait-log hideauto: autorun folder hidden",
                             "browser-open sample /media/VAZSD", "browser-rows", "browser-open sample /media/VAZSD/Kits",
                             "browser-rows", "quit"},
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  EXPECT_TRUE(contains(r.out, " Kits/ ") && contains(r.out, " VAZ-Sample/ ")) << r.out;
  EXPECT_FALSE(contains(r.out, " autorun/ ")) << r.out;
  EXPECT_TRUE(contains(r.out, " _[ProgramData]/ ") && contains(r.out, " Drums/ ")) << r.out;
  EXPECT_FALSE(contains(r.out, "Kit_[ProgramData]/")) << r.out;
  EXPECT_TRUE(contains(r.log(), "hideauto: kit folder hidden\n")) << r.log();
}

TEST(Folders, TheAutorunQuestionIsAskedOnlyByTheOlderStock) {
  device_options opt;
  opt.pre = {"touch /media/VAZSD/autorun.sh"};
#ifdef DEVICE_STOCK_130
  device_run r = run_device({kScreensFound, "until autorun-asked ~ autorun-asked 1", "quit"}, opt);
  EXPECT_FALSE(contains(r.log(), "askonce:")) << r.log();
#else
  device_run r = run_device({kScreensFound, "wait-log askonce: autorun question skipped", "autorun-asked", "quit"}, opt);
  EXPECT_TRUE(contains(r.out, "autorun-asked 0\n")) << r.out;
#endif
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
}

const char kInstalled[] = "wait-log newfolder: installed";
// the stock B3 press reaches the library once the Sample Select object is found
const char kFselFound[] = "wait-log context: Sample Select object @";
const std::vector<std::string> kB3 = {"note 14 127", "note 14 0", "idle"};
const std::vector<std::string> kShiftB3 = {"note 49 127", "note 14 127", "note 14 0", "note 49 0", "idle"};

std::vector<std::string> steps(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// B3 reads "New Folder" on the card, and the name entry makes the folder.
TEST(Folders, NewFolderMakesTheFolder) {
  device_options opt;
  opt.pre = {"mkdir -p /media/VAZSD/Samples/Old /data/UserContent/Here"};
  device_run r = run_device(
      steps({{kScreensFound, kInstalled, kFselFound, "browser-open sample /data/UserContent", "browser-rows",
              "browser-open sample /media/VAZSD/Samples", "browser-rows"},
             kB3,
             {"until name-entry ~ name-entry shown=1", "name-entry", "type Drums"},
             kB3,
             // the name entry leaves the browser behind it: the user opens it again
             {"wait-log newfolder: made", "browser-open sample /media/VAZSD/Samples", "browser-rows", "quit"}}),
      opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  // the internal drive keeps "Preview"
  size_t first = r.out.find("browser-rows end ");
  ASSERT_NE(first, std::string::npos) << r.out;
  EXPECT_EQ(r.out.compare(first, 36, "browser-rows end B1=Back B3=Preview\n"), 0) << r.out;
  EXPECT_TRUE(contains(r.out, "B3=New Folder\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "title=\"Folder Name\"")) << r.out;
  EXPECT_TRUE(contains(r.out, " Drums/ ")) << r.out;
  EXPECT_TRUE(std::filesystem::is_directory(r.keep + "/card/Samples/Drums"));
}

// A name the rules refuse, and one already taken, make nothing; the browser says why once it is back.
TEST(Folders, NewFolderRefusesAnUnfitOrTakenName) {
  struct {
    const char* name;
    const char* log;
    const char* notice;
  } cases[] = {
      {"..", "newfolder: name \"..\" refused", "This name cannot be|a folder name."},
      {"Old", "newfolder: mkdir \"/media/VAZSD/Samples/Old\" failed", "A folder with this name|already exists."},
  };
  for (const auto& c : cases) {
    device_options opt;
    opt.pre = {"mkdir -p /media/VAZSD/Samples/Old"};
    device_run r = run_device(
        steps({{kScreensFound, kInstalled, kFselFound, "browser-open sample /media/VAZSD/Samples",
                "until browser-rows ~ B3=New Folder"},
               kB3,
               {"until name-entry ~ name-entry shown=1", std::string("type ") + c.name},
               kB3,
               {std::string("wait-log ") + c.log, "browser-open sample /media/VAZSD/Samples",
                std::string("mod-page-text NEW FOLDER|") + c.notice, "quit"}}),
        opt);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_FALSE(contains(r.out, "timeout")) << c.name << "\n" << r.out << r.log();
    size_t entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(r.keep + "/card/Samples")) entries += e.is_directory();
    EXPECT_EQ(entries, 1u) << c.name << ": only Old is there";
  }
}

// A kit file selected reads "Load Kit" on the internal drive too.
TEST(Folders, AKitFileReadsLoadKit) {
  device_options opt;
  opt.pre = {"mkdir -p /data/UserContent/Kits && touch /data/UserContent/Kits/A.xpm"};
  device_run r = run_device({kScreensFound, kInstalled, kFselFound, "browser-open sample /data/UserContent/Kits", "browser-rows",
                             "quit"},
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  EXPECT_TRUE(contains(r.out, "B3=Load Kit\n")) << r.out;
}

// SHIFT+B3 on a sub-folder asks, then deletes it all; on a slow card the delete runs for
// seconds, and its notice counts the files deleted.
TEST(Folders, DeleteFolderAsksAndDeletesItAllCountingTheFiles) {
  device_options opt;
  opt.env = {"SIM_CARD_UNLINK_MS=2"};
  opt.pre = {"mkdir -p /media/VAZSD/Big/inner && cd /media/VAZSD/Big && for i in $(seq 1 3000); do : > f$i; done"};
  device_run r = run_device(steps({{kScreensFound, kInstalled, kFselFound, "browser-open sample /media/VAZSD", "browser-rows"},
                                   kShiftB3,
                                   {"mod-page-text and all files in it?"},
                                   kB3,
                                   {"mod-page-text DELETE FOLDER|Deleting... | files", "wait-log newfolder: deleted",
                                    "browser-rows", "quit"}}),
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  EXPECT_TRUE(contains(page_text(r, 0), "Big")) << page_text(r, 0);
  EXPECT_FALSE(std::filesystem::exists(r.keep + "/card/Big"));
  EXPECT_TRUE(contains(r.log(), "newfolder: 3000 files deleted in ")) << r.log();
}

// A delete that ends at once shows no progress notice: the question is the only DELETE FOLDER
// dialog opened.
TEST(Folders, AShortDeleteShowsNoProgress) {
  device_options opt;
  opt.pre = {"mkdir -p /media/VAZSD/Small && touch /media/VAZSD/Small/a.wav /media/VAZSD/Small/b.wav"};
  device_run r = run_device(steps({{kScreensFound, kInstalled, kFselFound, "browser-open sample /media/VAZSD", "browser-rows"},
                                   kShiftB3,
                                   {"mod-page-text and all files in it?"},
                                   kB3,
                                   {"wait-log newfolder: deleted", "idle", "quit"}}),
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  EXPECT_FALSE(std::filesystem::exists(r.keep + "/card/Small"));
  EXPECT_EQ(count_of(r.log(), "dialog: \"DELETE FOLDER\" open"), 1u) << r.log();
}

// SHIFT over a sub-folder of the card shows "Delete Folder" in its red over B3; releasing SHIFT
// takes it away again.
TEST(Folders, ShiftShowsTheDeleteFolderLabel) {
  device_options opt;
  opt.pre = {"mkdir -p /media/VAZSD/Samples/Old"};
  const char kRed[] = "panel-has 213 9 107 28 d31145";
  device_run r = run_device({kScreensFound, kInstalled, kFselFound, "browser-open sample /media/VAZSD/Samples",
                             "until browser-rows ~ B3=New Folder", std::string("until ") + kRed + " ~ panel-has no",
                             "note 49 127", std::string("until ") + kRed + " ~ panel-has yes", "note 49 0",
                             std::string("until ") + kRed + " ~ panel-has no", "quit"},
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  EXPECT_EQ(count_of(r.out, "panel-has yes\n"), 1u) << r.out;
}

// SHIFT over a file of the card offers nothing: no red label, and SHIFT+B3 is the stock's.
TEST(Folders, ShiftOverAFileOffersNothing) {
  device_options opt;
  opt.pre = {"mkdir -p /media/VAZSD/Samples && touch /media/VAZSD/Samples/a.wav"};
  const char kRed[] = "panel-has 213 9 107 28 d31145";
  // the quick-settings panel shows once the library's threads saw SHIFT
  device_run r = run_device({kScreensFound, kInstalled, kFselFound, "browser-open sample /media/VAZSD/Samples",
                             "until browser-rows ~ row=0", "trace", "note 49 127",
                             "until panel-has 6 200 210 40 45454d ~ panel-has yes", "idle", kRed, "note 14 127",
                             "note 14 0", "note 49 0", "idle", "trace", "quit"},
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  EXPECT_TRUE(contains(r.out, "browser-rows end B1=Back B3=Preview\n")) << r.out;
  EXPECT_EQ(count_of(r.out, "panel-has yes\n"), 1u) << "only the quick-settings panel\n" << r.out;
  std::vector<std::string> t = traces(r.out);
  ASSERT_EQ(t.size(), 2u) << r.out;
  EXPECT_TRUE(contains(t[1], "note 14 127\n") && contains(t[1], "note 14 0\n")) << t[1];
  EXPECT_FALSE(contains(r.log(), "newfolder: delete question")) << r.log();
}

// The folder that holds the loaded project, and the autorun kit, are not deleted. The browsers
// hide the autorun folder, so its case runs without the module that hides it.
TEST(Folders, TheLoadedProjectsFolderAndTheAutorunKitAreRefused) {
  struct {
    const char* only;  // BRAKMOD_ONLY, or none
    const char* before, *after;  // what the user does before and after opening the card
    const char* notice;
    const char* log;
    const char* kept;
  } cases[] = {
      {nullptr, "project-load /media/VAZSD/Songs/S.xpj", "idle", "the loaded project.",
       "newfolder: \"/media/VAZSD/Songs\" holds the loaded project -- refused", "Songs"},
      // rows: Songs/, VAZ-Sample/, autorun/
      {"context,overlay,a11y,settings,dialog,newfolder", "idle", "cc 100 2", "Brakken OS.",
       "newfolder: \"/media/VAZSD/autorun\" is the autorun kit -- refused", "autorun"},
  };
  for (const auto& c : cases) {
    device_options opt;
    if (c.only) opt.env = {std::string("BRAKMOD_ONLY=") + c.only};
    opt.pre = {"mkdir -p /media/VAZSD/Songs /media/VAZSD/autorun && printf 'vaz-project 1\\ntrack drum S\\n' > "
               "/media/VAZSD/Songs/S.xpj"};
    device_run r = run_device(steps({{kScreensFound, kInstalled, kFselFound, c.before, "browser-open sample /media/VAZSD",
                                      c.after, "idle", "browser-rows"},
                                     kShiftB3,
                                     {std::string("mod-page-text DELETE FOLDER|This folder holds|") + c.notice, "quit"}}),
                              opt);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_FALSE(contains(r.out, "timeout")) << c.kept << "\n" << r.out << r.log();
    EXPECT_TRUE(std::filesystem::is_directory(r.keep + "/card/" + c.kept)) << c.kept;
    EXPECT_TRUE(contains(r.log(), c.log)) << r.log();
  }
}

}  // namespace
