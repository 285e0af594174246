// The stock compressor screen bound to a track's Color Comp on the simulated device: the Pad Mix
// labels it "T01", the screen shows and meters the track's effect, the track's four reference
// entries are held while it is bound and given back when the screen goes or the effect leaves.
#include <cstdio>

#include "tests/device/device.h"

namespace {

device_run run(std::vector<std::string> steps, std::vector<std::string> env = {}) {
  device_options opt;
  opt.pre = {"printf 'vaz-project 1\\ntrack drum Kit\\n' > /data/p.xpj"};
  opt.env = {"BRAKMOD_SYNTH=1"};  // the developer command file
  opt.env.insert(opt.env.end(), env.begin(), env.end());
  steps.insert(steps.begin(), {kScreensFound, kSetterFound, "project-load /data/p.xpj", "put /tmp/brakmod.cmd ccadd 1 3",
                               "wait-log colorcomp: ccadd track 1 slot 3 -> 3, fx 0x", "put /tmp/brakmod.cmd ccbind 1",
                               "wait-log colorcomp: ccbind track 1 -> prog 0x", "mode 8356",
                               "wait-log colorcomp: show, bound", "idle"});
  steps.push_back("quit");
  return run_device(steps, opt);
}

// The threads of the bound chain's destructor and of the screen's show, from the log line.
bool dtor_threads(const std::string& log, long* tid, long* message) {
  size_t at = log.find("colorcomp: bound Inserts ");
  at = at == std::string::npos ? at : log.find("(tid ", at);
  return at != std::string::npos && sscanf(log.c_str() + at, "(tid %ld, message thread %ld)", tid, message) == 2;
}

}  // namespace

TEST(Colorcomp, TheScreenEditsTheTracksColorCompUntilItGoes) {
  device_run r = run({"cscreen", "refs track 1", "refs master", "mod-page-text T01", "mode 8360",
                      "until cscreen ~ shown=0", "refs track 1", "trace"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out << r.log();
  EXPECT_TRUE(contains(r.out, "cscreen shown=1 shows=track 1 slot 2 view=track 1 slot 2 meter=track 1 slot 2 "
                              "meter-program=track 1\n"))
      << r.out;
  EXPECT_TRUE(contains(r.out, "refs track 1 2 2 2 2\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "refs master 1 1 1 1\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "refs track 1 1 1 1 1\n")) << "given back after the hide\n" << r.out;
  EXPECT_FALSE(contains(r.out, "stock-fault")) << r.out;
}

// A Delay put into the bound slot returns the screen to the master at once and the label goes.
TEST(Colorcomp, AReplacedEffectReturnsTheMaster) {
  device_run r = run({"mod-page-text T01", "insert 1 2 12", "wait-log colorcomp: bound effect leaves its Program",
                      "idle", "cscreen", "refs track 1", "mod-page-text", "trace"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out << r.log();
  EXPECT_TRUE(contains(r.out, "cscreen shown=1 shows=- view=- meter=- meter-program=master\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "refs track 1 1 1 1 1\n")) << r.out;
  EXPECT_FALSE(contains(page_text(r, 1), "T01")) << r.out;
  EXPECT_FALSE(contains(r.out, "stock-fault")) << r.out;
}

// The stock re-points the shown screen at the master's own Color Comp (its screen opened): the
// next tick gives back the track's entries and shows the master.
TEST(Colorcomp, TheStockRepointingTheScreenReturnsTheMaster) {
  device_run r = run({"mod-page-text T01", "insert master 0 3", "chain master", "fx-screen 0",
                      "wait-log colorcomp: stock re-pointed the screen, back to master", "idle", "cscreen", "refs track 1",
                      "mod-page-text", "trace"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out << r.log();
  EXPECT_TRUE(contains(r.out, "chain master on=1 count=8 0=3'CCMP'")) << r.out;
  EXPECT_TRUE(contains(r.out, "cscreen shown=1 shows=master slot 0 view=master slot 0 meter=master slot 0 "
                              "meter-program=master\n"))
      << r.out;
  EXPECT_TRUE(contains(r.out, "refs track 1 1 1 1 1\n")) << r.out;
  EXPECT_FALSE(contains(page_text(r, 1), "T01")) << r.out;
  EXPECT_FALSE(contains(r.out, "stock-fault")) << r.out;
}

// The bound track's program goes with a project load, its chain destroyed on the UI thread: the
// binding goes without releases (the entries went with the program) and the screen, shown
// again, meters the master.
TEST(Colorcomp, AChainDestroyedOnTheUiThreadShowsTheMaster) {
  device_run r = run({"mod-page-text T01", "project-load /data/p.xpj", "wait-log colorcomp: bound Inserts",
                      "until cscreen ~ shown=1 shows=- view=- meter=- meter-program=master", "refs master", "trace"});
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string log = r.log();
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out << log;
  long tid = 0, message = 0;
  ASSERT_TRUE(dtor_threads(log, &tid, &message)) << log;
  EXPECT_EQ(tid, message) << log;
  EXPECT_TRUE(contains(r.out, "refs master 1 1 1 1\n")) << r.out;
  EXPECT_FALSE(contains(r.out, "stock-fault")) << r.out;
}

// The bound track's program goes with a project load while its chain's destructor runs on a
// thread of its own: nothing is released there; the screen, still shown, goes back to the master
// at once, and shown again meters the master without giving back the gone program's entries.
TEST(Colorcomp, AChainDestroyedOffTheUiThreadReleasesNothing) {
  device_run r = run({"mod-page-text T01", "project-load /data/p.xpj", "wait-log colorcomp: bound Inserts",
                      "until cscreen ~ shown=1 shows=- view=- meter=- meter-program=master", "mode 8360",
                      "until cscreen ~ shown=0", "mode 8356", "until cscreen ~ shown=1", "idle", "cscreen", "refs master",
                      "trace"},
                     {"SIM_CHAIN_DTOR=thread"});
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string log = r.log();
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out << log;
  long tid = 0, message = 0;
  ASSERT_TRUE(dtor_threads(log, &tid, &message)) << log;
  EXPECT_NE(tid, message) << "the destructor ran on another thread\n" << log;
  EXPECT_TRUE(contains(r.out, "meter-program=master\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "refs master 1 1 1 1\n")) << r.out;
  EXPECT_FALSE(contains(r.out, "stock-fault RefEntry")) << "a gone program's entries were acquired or released\n" << r.out;
}
