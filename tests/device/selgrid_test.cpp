// The select grid on the simulated device: SEQ held on the Sample screen shows the sequences over
// the screen ("Seq Grid on Screen" Toggle, shown On); B2 hides the grid, leaving its tab.
#include "tests/device/panel.h"

namespace {

const char kReady[] = "wait-log context: PadBankControls";
const char kScreens[] = "wait-log context: 32 of 32 stock screens found";  // the track grid reads them
constexpr uint32_t kUsed = 0x45454D;

rect cell_inside(int cell) { return {79 * (cell % 4) + 8, 192 - 49 * (cell / 4), 20, 8}; }

}  // namespace

// The grid counts the sequences through the Sequencer, which may be found after the screens.
TEST(SelectGrid, SeqHeldShowsTheGridAndB2LeavesTheTab) {
  device_options opt;
  opt.env = {"BRAKMOD_DEBUG=1"};
  device_run r = run_device({kReady, kScreens, kSequencerFound, "note 6 127", "note 6 0", "idle", "note 7 127",
                             "wait-log selgrid: sequences grid",
                             "flips 6", "frame /tmp/grid.png", "note 13 127", "note 13 0",
                             "wait-log selgrid: sequences tab", "flips 6", "frame /tmp/tab.png", "note 7 0", "quit"},
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  std::string log = r.log();
  EXPECT_TRUE(contains(log, "selgrid: B2 sequence grid off")) << log;
  panel_image tab = frame(r, "tmp/tab.png"), grid = frame(r, "tmp/grid.png");
  const rect used = cell_inside(1), unused = cell_inside(5);
  EXPECT_NE(count(tab, used, kUsed), used.w * used.h) << "no grid once B2 hid it";
  EXPECT_EQ(count(grid, used, kUsed), used.w * used.h) << "sequence 2 is in use";
  EXPECT_EQ(count(grid, unused, 0), unused.w * unused.h) << "sequence 6 is not";
}

// PAD BANK held with SHIFT past the grid delay: the drum tracks, the current one marked and read.
TEST(SelectGrid, PadBankWithShiftShowsTheTracks) {
  device_options opt;
  opt.pre = {"printf 'vaz-project 1\\ntrack drum T1\\ntrack drum T2\\ntrack drum T3\\n' > /data/three.xpj"};
  opt.env = {"BRAKMOD_DEBUG=1"};
  device_run r = run_device({kReady, kScreens, "project-load /data/three.xpj", "idle", "note 35 127", "note 49 127",
                             "wait-log selgrid: tracks grid", "mod-page-text selected=T01 T1", "note 49 0", "note 35 0",
                             "quit"},
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "selected=T01 T1")) << r.out;
}

// SHIFT + PAD BANK + pad 2: the first grid drawn is the project's tracks with track 2 picked,
// never an empty one titled "New Track".
TEST(SelectGrid, TheFirstTrackGridDrawnHoldsTheTracks) {
  device_options opt;
  opt.pre = {"printf 'vaz-project 1\\ntrack drum T1\\ntrack drum T2\\ntrack drum T3\\n' > /data/three.xpj"};
  opt.env = {"BRAKMOD_DEBUG=1"};
  device_run r = run_device({kReady, kScreens, "project-load /data/three.xpj", "idle", "note 49 127", "note 35 127",
                             "pad 1 100", "wait-log selgrid: tracks grid", "mod-page-text T2", "pad 1 0", "note 35 0",
                             "note 49 0", "quit"},
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  std::string log = r.log();
  size_t first = log.find("selgrid: drew ");
  ASSERT_NE(first, std::string::npos) << log;
  std::string line = log.substr(first, log.find('\n', first) - first);
  EXPECT_EQ(line, "selgrid: drew \"Track 02\", 3 cells");
  EXPECT_FALSE(contains(log, "\"New Track\"")) << log;
}
