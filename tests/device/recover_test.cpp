// Recovery at boot: the newest pending recovery project is asked about once the Sample screen
// is idle, and Delete, Load and Cancel do what they say across a restart of the device.
#include <filesystem>

#include "tests/device/device.h"

namespace {

const char kUser[] = "/data/UserContent/Projects/User";
const char kMay[] = "BKN-Recovery-2024-05-01";
// Its date makes this project the newer of the two; recovery() also creates it after the May one
// when a test lists both.
const char kJune[] = "BKN-Recovery-2024-06-01";
const char kPathFile[] = "/data/TempProjects/original_project_data.txt";

// A recovery project with one track named TRACK, and its marker.
std::string recovery(const std::string& name, const std::string& track) {
  // The steps are chained with &&, so the marker appears only once the project file is written.
  // The name goes to the shell unquoted, so it must hold no spaces or shell characters.
  return std::string("mkdir -p ") + kUser + " /data/bkn-snap && printf 'vaz-project 1\\ntrack drum " + track + "\\n' > " +
         kUser + "/" + name + ".xpj && touch /data/bkn-snap/pending-" + name;
}

// SAMPLE shows the stock Sample screen, where the question may come.
const std::vector<std::string> kToSample = {kScreensFound, kSetterFound, "note 6 127", "note 6 0"};

// Takes the first list by value, so appending leaves the shared kToSample as it was for the next
// test.
std::vector<std::string> then(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Maps a device path to its place among the kept files by replacing the first five characters:
// /data/bkn-snap becomes data/bkn-snap. The path must therefore start with /data.
std::string in_keep(const std::string& path) { return "data" + path.substr(5); }

TEST(Recover, TheNewestIsAskedAndLoadKeepsThePathFile) {
  device_options opt;
  // With its newline this makes 100 bytes, which the load has to leave exactly as they are.
  std::string hundred(99, 'x');
  opt.pre = {recovery(kMay, "May"), recovery(kJune, "June"),
             std::string("mkdir -p /data/TempProjects && printf '") + hundred + "\\n' > " + kPathFile};
  // Note 14 is Load here; the tests below press 13 for Delete and 12 for Cancel. The track list
  // showing June proves that the project itself came in, not just that the page closed.
  device_run r = run_device(then(kToSample, {"mod-page-text RECOVERY", "note 14 127", "note 14 0",
                                             "until tracks ~ \"June\"", "wait-log recover: load", "quit"}),
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  // The bare word catches a timeout of wait-log and of mod-page-text alike.
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  std::string page = page_text(r, 0);
  EXPECT_TRUE(contains(page, "Stock changed your project.") && contains(page, kJune)) << page;
  // May was never asked about, yet its marker goes too; only its project file stays.
  EXPECT_FALSE(r.has_file(in_keep("/data/bkn-snap/pending-") + kMay));
  EXPECT_TRUE(r.has_file(in_keep(kUser) + "/" + kMay + ".xpj"));
  EXPECT_FALSE(r.has_file(in_keep("/data/bkn-snap/pending-") + kJune));
  EXPECT_EQ(r.file(in_keep(kPathFile)), hundred + "\n");
}

// Counterpart of the test above: where no path file existed before, the load must not leave one
// behind.
TEST(Recover, WithoutAPathFileTheLoadLeavesNone) {
  device_options opt;
  opt.pre = {recovery(kJune, "June")};
  device_run r = run_device(then(kToSample, {"mod-page-text RECOVERY", "note 14 127", "note 14 0",
                                             "until tracks ~ \"June\"", "quit"}),
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  EXPECT_FALSE(r.has_file(in_keep(kPathFile))) << r.file(in_keep(kPathFile));
}

TEST(Recover, CancelTakesTheMarkerAndTheNextStartAsksNothing) {
  device_options opt;
  opt.pre = {recovery(kJune, "June")};
  // The cat fails once the marker is gone. Waiting for that before the reboot keeps the restart
  // from finding a marker that Cancel had yet to remove.
  device_run r = run_device(then(kToSample, {"mod-page-text RECOVERY", "note 12 127", "note 12 0",
                                             std::string("until cat /data/bkn-snap/pending-") + kJune + " ~ error: cannot open", "reboot", kScreensFound,
                                             "note 6 127", "note 6 0", "wait-log context: Sample screen @", "quit"}),
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  EXPECT_FALSE(r.has_file(in_keep("/data/bkn-snap/pending-") + kJune));
  EXPECT_TRUE(r.has_file(in_keep(kUser) + "/" + kJune + ".xpj"));
  EXPECT_FALSE(contains(r.log(), "is pending")) << r.log();
}

TEST(Recover, AStockQuestionClosesItAndTheNextStartAsksAgain) {
  device_options opt;
  opt.pre = {recovery(kJune, "June")};
  // The second wait for RECOVERY can succeed only if the marker outlived both the covered question
  // and the reboot.
  device_run r = run_device(then(kToSample, {"mod-page-text RECOVERY", "cover on",
                                             "wait-log recover: closed by a stock question -- the marker stays",
                                             "reboot", kScreensFound, kSetterFound, "note 6 127", "note 6 0",
                                             "mod-page-text RECOVERY", "quit"}),
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  EXPECT_TRUE(contains(r.log(), std::string("recover: ") + kJune + " is pending")) << r.log();
  EXPECT_TRUE(r.has_file(in_keep("/data/bkn-snap/pending-") + kJune));
}

TEST(Recover, DeleteLeavesASubFolderAndStillTakesTheFileAndMarker) {
  device_options opt;
  std::string folder = std::string(kUser) + "/" + kJune + "_[ProjectData]";
  // The quotes keep the shell from reading the brackets in the folder name as a pattern.
  opt.pre = {recovery(kJune, "June"), "mkdir -p '" + folder + "/sub' && touch '" + folder + "/a.wav'"};
  device_run r = run_device(then(kToSample, {"mod-page-text RECOVERY", "note 13 127", "note 13 0",
                                             std::string("wait-log recover: ") + kJune + " deleted", "quit"}),
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  std::string log = r.log();
  // Delete does not descend into sub, so sub stays, and the folder, no longer empty, cannot go
  // either. Both failures are logged, while a.wav, the project file and the marker are still
  // removed.
  EXPECT_TRUE(contains(log, "recover: cannot delete " + folder + "/sub (errno ")) << log;
  EXPECT_TRUE(contains(log, "recover: cannot delete " + folder + " (errno ")) << log;
  EXPECT_FALSE(r.has_file(in_keep(folder) + "/a.wav"));
  EXPECT_TRUE(std::filesystem::is_directory(r.keep + "/" + in_keep(folder) + "/sub"));
  EXPECT_FALSE(r.has_file(in_keep(kUser) + "/" + kJune + ".xpj"));
  EXPECT_FALSE(r.has_file(in_keep("/data/bkn-snap/pending-") + kJune));
}

TEST(Recover, ALoadTheLoadGuardRefusesKeepsTheMarker) {
  device_options opt;
  opt.pre = {recovery(kJune, "June")};
  // The low meminfo figure is set only after the question is up and before Load is pressed, so it
  // is the load that gets refused. The closing tracks command prints the list checked below.
  device_run r = run_device(then(kToSample, {kPopupsReady, "mod-page-text RECOVERY", "meminfo 100", "note 14 127",
                                             "note 14 0", std::string("wait-log recover: ") + kJune + " did not load",
                                             "tracks", "quit"}),
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  // The track list prints names in quotes, so this looks for the track and not for the project's
  // name.
  EXPECT_FALSE(contains(r.out, "\"June\"")) << r.out;
  // The marker has to survive a refused load, or the next start would have nothing to ask about.
  EXPECT_TRUE(r.has_file(in_keep("/data/bkn-snap/pending-") + kJune));
}

}  // namespace
