// Start-up on the simulated device: the build check, the development switches, the log and
// the crash report, as a developer sees them in the device's files.
#include <regex>

#include "tests/device/device.h"

TEST(Startup, RecognisesTheStockBuildAndLogs) {
  device_run r = run_device({"post-probe", "quit"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "post-probe ok"));
  std::string log = r.log();
  EXPECT_TRUE(std::regex_search(log, std::regex(R"(^=== brakmod 0\.5\.2 loaded pid=\d+ debug=0 ===\n)"))) << log;
  EXPECT_TRUE(contains(log, "init: build-id ok\n")) << log;
  EXPECT_TRUE(std::regex_search(log, std::regex(R"(\ninit: base=0x[0-9a-f]+\n)"))) << log;
  EXPECT_TRUE(std::regex_search(log, std::regex(R"(\nsfa: capture installed target=0x[0-9a-f]+ veneer=0x[0-9a-f]+\n)")))
      << log;
}

TEST(Startup, StockRunsAloneWithoutTheLibrary) {
  device_options opt;
  opt.mod = false;
  device_run r = run_device({"cc 16 3", "dump", "quit"}, opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "cc count=1 last=16 value=3")) << r.out;
  EXPECT_FALSE(r.has_file("tmp/brakmod.log"));
}

namespace {

std::string read_binary(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Where the GNU build-id note's 20 bytes begin in an ELF file, npos without one.
size_t build_id_at(const std::string& elf) {
  const std::string header("\x04\0\0\0\x14\0\0\0\x03\0\0\0GNU\0", 16);
  size_t note = elf.find(header);
  return note == std::string::npos ? note : note + 16;
}

std::string hex_id(const std::string& elf, size_t at) {
  char s[41];
  for (int i = 0; i < 20; i++) snprintf(s + 2 * i, 3, "%02x", (unsigned char)elf[at + i]);
  return std::string(s);
}

// The banner and the refusal, nothing else; the stock runs on unchanged.
void expect_refused(const std::string& stock, const std::string& found, const std::string& want) {
  device_options opt;
  opt.stock = stock;
  device_run r = run_device({"cc 16 9", "dump", "quit"}, opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "cc count=1 last=16 value=9")) << r.out;
  std::string log = r.log();
  std::string refusal = "init: stock build-id " + found + ", want " + want + " -- unknown stock build, mod off\n";
  EXPECT_TRUE(contains(log, refusal)) << log;
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2) << log;
}

}  // namespace

// A stand-in whose build-id differs in one nibble: refused, nothing installed, stock unchanged.
TEST(Startup, RefusesAnotherStockBuild) {
  std::string dir = test_dir();
  std::string elf = read_binary(STOCK_PATH);
  size_t id = build_id_at(elf);
  ASSERT_NE(id, std::string::npos);
  std::string want = hex_id(elf, id);
  elf[id + 7] ^= 0x01;
  std::string found = hex_id(elf, id);
  std::string copy_dir = dir + "/other";
  ASSERT_EQ(system(("mkdir -p " + shell_quote(copy_dir)).c_str()), 0);
  std::string copy = copy_dir + "/VAZ Edediv";
  std::ofstream(copy, std::ios::binary) << elf;
  ASSERT_EQ(system(("chmod +x " + shell_quote(copy)).c_str()), 0);
  expect_refused(copy, found, want);
}

// The current stock and stock 1.3.0 differ in their ids; each library refuses the other's.
TEST(Startup, RefusesTheOtherSupportedBuildsStandIn) {
  std::string own = read_binary(STOCK_PATH), other = read_binary(OTHER_STOCK_PATH);
  ASSERT_NE(build_id_at(own), std::string::npos);
  ASSERT_NE(build_id_at(other), std::string::npos);
  std::string want = hex_id(own, build_id_at(own)), found = hex_id(other, build_id_at(other));
  ASSERT_NE(want, found);
  expect_refused(OTHER_STOCK_PATH, found, want);
}

TEST(Startup, PeriodsSwitchChangesTheStockBufferWord) {
  struct {
    const char* value;
    const char* periods;
    bool logged;
  } cases[] = {{"5", "periods=5", true}, {"6", "periods=6", true}, {"7", "periods=3", false},
               {"55", "periods=3", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    device_options opt;
    opt.env = {std::string("BRAKMOD_PERIODS=") + c.value};
    device_run r = run_device({"dump", "quit"}, opt);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(contains(r.out, std::string("i2s frames=128 ") + c.periods)) << r.out;
    EXPECT_EQ(contains(r.log(), std::string("periods: I2S playback buffer 128 x ") + c.value + " (dev)\n"), c.logged)
        << r.log();
  }
}

// The crash report is the crashlog module's: BRAKMOD_ONLY decides whether it is installed.
TEST(Startup, OnlyListGatesTheModules) {
  struct {
    const char* only;  // nullptr: unset
    bool report;
  } cases[] = {{nullptr, true}, {"crashlog", true}, {"padroute,settings", false}, {"", false},
               {"crashlog,", true}, {"crash", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.only ? c.only : "(unset)");
    device_options opt;
    if (c.only) opt.env = {std::string("BRAKMOD_ONLY=") + c.only};
    device_run r = run_device({"crash"}, opt);
    EXPECT_EQ(r.status, 128 + 11) << r.out;
    // the ungated capture is there whatever the list says
    EXPECT_TRUE(contains(r.log(), "sfa: capture installed")) << r.log();
    EXPECT_EQ(r.has_file("tmp/brakmod-crash.txt"), c.report);
  }
}

TEST(Startup, CrashInStockCodeIsReportedWithStockOffsets) {
  device_run r = run_device({"crash"});
  EXPECT_EQ(r.status, 128 + 11);
  std::string report = r.file("tmp/brakmod-crash.txt");
  EXPECT_TRUE(std::regex_search(report, std::regex(R"(^signal 11 addr (0x0|\(nil\)) thread "[^"]*" tid \d+\n)"))) << report;
  EXPECT_TRUE(std::regex_search(report, std::regex(R"(\n  pc stock 0x[0-9a-f]+\n)"))) << report;
  EXPECT_TRUE(std::regex_search(report, std::regex(R"(\n  lr stock 0x[0-9a-f]+\n)"))) << report;
  // the log lines still in the ring reach the file before the report
  EXPECT_TRUE(contains(r.log(), "init: build-id ok")) << r.log();
}

// With the text capture left out by the module list, the library's posts still wait for the
// stock's UI: a K2 step posted before the stock sent its first frame is made only after it.
TEST(Startup, PostsWaitForTheFirstFrameWithoutTheTextCapture) {
  device_options opt;
  opt.env = {"BRAKMOD_ONLY=context,settings,recq", "SIM_COMMITS=off"};
  opt.pre = {"printf 'qtriplets=1\\n' > /media/VAZSD/brakmod.conf"};
  device_run r = run_device({kScreensFound, "note 49 127", "note 7 127", "note 7 0", "note 49 0", "idle",
                             "time-correct 1 on", "cc 17 0", "cc 17 127", "idle", "quantiser", "display",
                             "commits on", "until quantiser ~ value=7 ", "quit"},
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "display frames=0 ")) << r.out;
  EXPECT_EQ(count_of(r.out, "quantiser on=1 value=7 "), 1u) << "the step ran before the first frame\n" << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
}

TEST(Startup, HollowModeIsAnnounced) {
  device_options opt;
  opt.env = {"BRAKMOD_HOLLOW=1"};
  device_run r = run_device({"post-probe", "quit"}, opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.log(), "init: HOLLOW (dev): hooks installed, handlers off except the floor set + teardown\n"))
      << r.log();
}

TEST(Startup, FlipModeReplacesHollowMode) {
  device_options opt;
  opt.env = {"BRAKMOD_HOLLOW=1", "BRAKMOD_FLIP=1"};
  device_run r = run_device({"post-probe", "quit"}, opt);
  ASSERT_EQ(r.status, 0) << r.out;
  std::string log = r.log();
  EXPECT_TRUE(contains(log, "init: FLIP (dev): hooks active; /tmp/brakmod.hollow = hollow, checked each second\n")) << log;
  EXPECT_FALSE(contains(log, "HOLLOW")) << log;
  // one literal per hook of the installed modules that flip mode switches
  EXPECT_TRUE(std::regex_search(log, std::regex(R"(\ninit: FLIP: \d+ literals recorded\n)"))) << log;
}
