// The stock sequence commands on the simulated device: Undo and Redo give back the very clips,
// a copy takes its destination's default name, and trimmed commands let their snapshots go.
#include <cstdlib>

#include "tests/device/device.h"

namespace {
const char kTwoTracks[] = "printf 'vaz-project 1\\ntrack drum T1\\ntrack drum T2\\n' > /data/two.xpj";
}

TEST(Sequences, ClearUndoRedoAndCopyKeepTheirClips) {
  device_options opt;
  opt.pre = {kTwoTracks};
  opt.env = {"BRAKMOD_DEBUG=1"};
  device_run r = run_device({"wait-log context: Sequencer", "project-load /data/two.xpj", "clips 1", "seq-clear 1",
                             "clips 1", "undo", "clips 1", "redo", "clips 1", "clips 5", "seq-copy 2 5", "clips 5",
                             "undo", "clips 5", "seq-name 3 Verse", "seq-copy 3 6", "clips 6", "seq-convert 2",
                             "clips 2", "undo", "clips 2", "quit"},
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  // clear, undo, redo: new empty clips, the very clips before the clear, then the cleared ones
  // again (which numbers the new clips get depends on how far the load has come)
  std::vector<std::string> first;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("clips 1 ", 0) == 0) first.push_back(line);
  ASSERT_EQ(first.size(), 4u) << r.out;
  EXPECT_EQ(first[0], "clips 1 \"Sequence 01\" T1=101/1 T2=102/1");
  EXPECT_NE(first[1], first[0]);
  EXPECT_TRUE(contains(first[1], "/0 T2=") && first[1].substr(first[1].size() - 2) == "/0") << first[1];
  EXPECT_EQ(first[2], first[0]) << r.out;
  EXPECT_EQ(first[3], first[1]) << r.out;
  // a copy of a sequence with its default name takes the destination's; undo gives back its clips
  size_t unused = r.out.find("clips 5 \"(unused)\" ");
  ASSERT_NE(unused, std::string::npos) << r.out;
  std::string empty5 = r.out.substr(unused, r.out.find('\n', unused) + 1 - unused);
  EXPECT_TRUE(contains(empty5, "/0 T2=") && contains(empty5, "/0\n")) << empty5;
  EXPECT_TRUE(contains(r.out, "clips 5 \"Sequence 05\" ")) << r.out;
  EXPECT_TRUE(contains(r.out, "undo 1 1\n" + empty5)) << r.out;
  // a name the user gave goes with the copy
  EXPECT_TRUE(contains(r.out, "clips 6 \"Verse\" ")) << r.out;
  EXPECT_TRUE(contains(r.log(), "trksel: copy to sequence 5: \"Sequence 02\" -> \"Sequence 05\"\n")) << r.log();
  // a conversion gives new clips with the same events; undo gives back the clips before it
  size_t converted = r.out.find("clips 2 ");
  ASSERT_NE(converted, std::string::npos) << r.out;
  std::string line = r.out.substr(converted, r.out.find('\n', converted) - converted);
  EXPECT_TRUE(contains(line, "/2 T2=") && line.back() == '2' && line[line.size() - 2] == '/') << line;
  size_t back = r.out.find("undo 2 1\nclips 2 ", converted);
  ASSERT_NE(back, std::string::npos) << r.out;
  back += 9;
  std::string before = r.out.substr(back, r.out.find('\n', back) - back);
  EXPECT_NE(before, line) << "undo gives back the clips before the conversion\n" << r.out;
  EXPECT_TRUE(contains(before, "/2 T2=") && before.back() == '2') << before;
  // the clips before were made at the load, before any the commands made
  EXPECT_LT(std::atoi(before.c_str() + before.find("T1=") + 3), std::atoi(line.c_str() + line.find("T1=") + 3)) << r.out;
}

TEST(Sequences, ATrimmedCommandReleasesItsSnapshots) {
  device_options opt;
  opt.pre = {kTwoTracks};
  opt.env = {"BRAKMOD_DEBUG=1"};
  std::vector<std::string> script = {"wait-log context: Sequencer", "project-load /data/two.xpj"};
  // one step more than the stock history holds (16)
  for (int i = 0; i < 17; i++) script.push_back("seq-clear " + std::to_string(i + 1));
  script.push_back("quit");
  device_run r = run_device(script, opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.log(), "trksel: seqcmd dtor v1 ")) << r.log();
  // a sequence's clips: the two drum tracks' and the submix bus track's
  EXPECT_TRUE(contains(r.log(), ": released 3 before clips\n")) << r.log();
}

// The stock's track sync: its command is performed at once, not recorded; only the synced track
// stays armed.
TEST(Sequences, TrackSyncPerformsItsCommandsAndArmsTheTrackAlone) {
  device_options opt;
  opt.pre = {kTwoTracks};
  device_run r = run_device({"wait-log context: Sequencer", "project-load /data/two.xpj", "seq-clear 1", "arm 1",
                             "tsync 2", "project", "undo", "quit"},
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "tsync history 1 routes 1\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "track drum T1\nroute 2 0 3 0 1 1\ntrack drum T2\nroute 2 0 3 0 1 1\narm\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "undo 0 1\n")) << r.out;  // what Undo finds is the Clear
}

// Sequence names go with the project: a load gives each sequence its saved name through the
// redirected load site.
TEST(Sequences, ALoadGivesTheSavedNames) {
  device_options opt;
  opt.pre = {kTwoTracks};
  device_run r = run_device({"wait-log context: Sequencer", "project-load /data/two.xpj", "seq-name 2 Verse",
                             "project-save /data/named.xpj", "seq-name 2 Chorus", "project-load /data/named.xpj",
                             "clips 2", "clips 3", "quit"},
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
#ifdef DEVICE_STOCK_130
  // no such site there: the names are the stock's own
  EXPECT_FALSE(contains(r.log(), "trksel_loadname")) << r.log();
#else
  EXPECT_TRUE(contains(r.log(), "trksel_loadname")) << r.log();
#endif
  EXPECT_TRUE(contains(r.out, "clips 2 \"Verse\" ")) << r.out;
  EXPECT_TRUE(contains(r.out, "clips 3 \"Sequence 03\" ")) << r.out;
}

// The Song screen's rows: a sequence the user named shows its name after its code; one still
// carrying its default shows the code alone before the row's tempo.
TEST(Sequences, SongRowsShowTheNamesTheUserGave) {
  device_options opt;
  opt.pre = {kTwoTracks};
  opt.env = {"BRAKMOD_DEBUG=1"};
  device_run r = run_device({"wait-log context: 32 of 32 stock screens found", "project-load /data/two.xpj",
                             "seq-name 17 Verse", "seq-name 18 Sequence 18", "go SongScreen", "mod-page-text B01 Verse",
                             "mod-page-text B02", "quit"},
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  std::string page = page_text(r, 1);
  EXPECT_TRUE(contains(page, "B01 Verse")) << page;
  EXPECT_TRUE(contains(page, "B02 120.0 BPM\n")) << page;
  EXPECT_FALSE(contains(page, "Sequence 18")) << page;
  EXPECT_TRUE(contains(r.log(), "trksel: song row \"B01 Verse\"\n")) << r.log();
}
