// The Export screen on the simulated device: B3 on the project screen opens it over the stock
// screen with the current sequence selected, and B1 closes it again.
#include "tests/device/device.h"
#include "tests/frame_check.h"

namespace {

const char kSong[] = "printf 'vaz-project 1\\ntrack drum T1\\ntrack drum T2\\n' > /data/Song.xpj";
// The load ends on the main screen: the project screen opens after it.
const std::vector<std::string> kOnProjectScreen = {kScreensFound, "project-load /data/Song.xpj",
                                                   "event-add 1 1 note 36 0", "seq-bars 1 6",
                                                   "mod-page-text screen=Main", "go ProjectSaveLoadScreen",
                                                   "mod-page-text screen=Project Save Load"};

}  // namespace

TEST(Export, B3OnTheProjectScreenOpensTheExportScreen) {
  device_options opt;
  opt.pre = {kSong};
  std::vector<std::string> script = kOnProjectScreen;
  script.insert(script.end(), {"note 14 127", "note 14 0",
                               "mod-page-text screen=Export|Back  Export|Sequence  > S01 (6 bars)|Start  Bar 1|"
                               "End  Bar 6|Export Mixdown  On|Tail  Off",
                               "note 12 127", "note 12 0", "mod-page-text screen=Project Save Load|Export", "mod-page-text",
                               "quit"});
  device_run r = run_device(script, opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "mod-page-text timeout")) << r.out;
  size_t closed = r.out.rfind("screen=Project Save Load");
  ASSERT_NE(closed, std::string::npos) << r.out;
  EXPECT_FALSE(contains(r.out.substr(closed), "Export Mixdown")) << "B1 closes the screen\n" << r.out;
  EXPECT_TRUE(contains(r.out.substr(closed), "\nExport\n")) << "the soft-key label is back\n" << r.out;
  EXPECT_TRUE(contains(r.log(), " sequence(s) with events of 32 slots, current ")) << r.log();
}

// A stored export folder that is gone sends the Export press to the folder page, with its notice.
TEST(Export, AMissingFolderSendsExportToTheFolderPage) {
  device_options opt;
  opt.pre = {kSong, "printf 'xpdir=/media/VAZSD/Gone\\n' > /media/VAZSD/brakmod.conf"};
  std::vector<std::string> script = kOnProjectScreen;
  script.insert(script.end(), {"note 14 127", "note 14 0", "mod-page-text Sequence  > S01 (6 bars)", "note 14 127",
                               "note 14 0", "mod-page-text Folder not found: pick one|Use Folder", "quit"});
  device_run r = run_device(script, opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "mod-page-text timeout")) << r.out << r.log();
}

// The three pages as drawn: the rows, the folder page and the template page with its preview.
TEST(ExportFrame, RowsFolderAndTemplatePages) {
  device_options opt;
  opt.pre = {kSong};
  std::vector<std::string> script = kOnProjectScreen;
  script.insert(script.end(),
                {"note 14 127", "note 14 0", "mod-page-text screen=Export|Sequence  > S01 (6 bars)|Tail  Off", "idle",
                 "flips 2", "frame /tmp/rows.png", "cc 100 9", "note 111 127", "note 111 0",
                 "mod-page-text Block 1|Block 5|Song - S01.wav", "idle", "flips 2", "frame /tmp/template.png",
                 "note 12 127", "note 12 0", "mod-page-text screen=Export|File Name", "cc 100 126", "note 111 127",
                 "note 111 0", "mod-page-text Use Folder", "idle", "flips 2", "frame /tmp/folder.png", "quit"});
  device_run r = run_device(script, opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out << r.log();
  for (const char* page : {"rows", "template", "folder"}) {
    frame_image f = frame_read(r.keep + "/tmp/" + page + ".png");
    ASSERT_EQ(f.w, 320) << page << "\n" << r.out;
    expect_frame(frame_crop(f.px.data(), f.w, {0, 4, 320, 236}), std::string("export_") + page + "_page");
  }
}
