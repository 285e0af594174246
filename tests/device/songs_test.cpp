// Converting a song into one sequence on the simulated device: the first part's RT Swing and the
// stored mutes come along in one undo step; a song with nothing to add converts as the stock's
// own step, and a target already in use gets nothing added.
#include "tests/device/device.h"

namespace {

const char kReady[] = "wait-log context: PadBankControls";
const char kDone[] = "wait-log trkmute: perseq: on";  // mutes belong to each sequence

device_options two_tracks() {
  device_options opt;
  opt.pre = {"printf 'vaz-project 1\\ntrack drum T1\\ntrack drum T2\\n' > /data/two.xpj"};
  opt.env = {"BRAKMOD_DEBUG=1"};
  return opt;
}

}  // namespace

TEST(Songs, ConversionCopiesSwingAndMutesInOneStep) {
  device_run r = run_device({kReady, kSetterFound, "project-load /data/two.xpj", kDone, "put /tmp/brakmod.cmd tmtrk 1 1",
                             "wait-log trkmute: tmtrk 1 -> 1", "sequence 2", "idle",
                             "swing 1 1 5 0.5 0.25", "song 1 2x2", "convert-song",
                             "wait-log trkmute: song export: seq 5, first part seq 1: RT Swing of 2 of 2 tracks copied",
                             "undo-name", "swing 5 1", "clips 5", "project", "undo", "undo-name", "swing 5 1", "clips 5",
                             "quit"},
                            two_tracks());
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "convert-song target=5\nundo-name \"Convert\xC2\xA0Song\xC2\xA0To\xC2\xA0Sequence \"\n"
                              "swing 5 1 5 0.5 0.25\nclips 5 \"Song\" T1="))
      << r.out;
  EXPECT_TRUE(contains(r.out, "\nstored 1 5 256 256 1\n")) << "the first part's stored track mute\n" << r.out;
  EXPECT_TRUE(contains(r.log(), "trkmute: convert: flag ")) << r.log();
  // one Undo takes the conversion and the swing back
  EXPECT_TRUE(contains(r.out, "swing 5 1 0 0 0\nclips 5 \"(unused)\"")) << r.out;
}

#ifdef DEVICE_STOCK_130
// stock 1.3.0 gives even a target in use a new list, and the extras go by the list
constexpr int kUsedTargetCopies = 2;
const char kUsedTargetSwing[] = "swing 2 1 7 0.5 0";
#else
constexpr int kUsedTargetCopies = 0;
const char kUsedTargetSwing[] = "swing 2 1 0 0 0";
#endif

TEST(Songs, NothingToAddConvertsAsTheStockAndAUsedTargetGetsExtrasOnlyWithANewList) {
  device_run r = run_device({kReady, kSetterFound, "project-load /data/two.xpj", kDone, "song 1 2", "convert-song",
                             "wait-log trkmute: convert: flag", "idle", "undo-name", "clips 5",
                             "swing 1 1 7 0.5 0", "convert-song 2",
                             "wait-log trkmute: song export: seq 2, first part seq 1: RT Swing of " +
                                 std::to_string(kUsedTargetCopies) + " of 2 tracks copied",
                             "undo-name", "swing 2 1", "quit"},
                            two_tracks());
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "undo-name \"\"\nclips 5 \"Song\"")) << "the stock's own step\n" << r.out;
  EXPECT_FALSE(contains(r.log(), "trkmute: song export: seq 5")) << r.log();
  EXPECT_TRUE(contains(r.out, kUsedTargetSwing)) << "sequence 2 was in use\n" << r.out;
  EXPECT_TRUE(contains(r.log(), "used 1 -> 1")) << r.log();
}

// A pad stored muted in the first part's sequence and not in the second's: the converted
// sequence gets a pad-mute point at each part's start (on at 0, off where the second begins),
// and Undo takes them back with the conversion.
TEST(Songs, PadMutesOfEachPartBecomePadMutePoints) {
  device_options opt;
  opt.pre = {"printf 'vaz-project 1\\ntrack drum T1\\ntrack drum T2\\nstored 1 1 526 1 1\\n' > /data/pm.xpj"};
  opt.env = {"BRAKMOD_DEBUG=1"};
  device_run r = run_device({kReady, kSetterFound, "project-load /data/pm.xpj", "wait-log trkmute: padmute: on", kDone, "idle",
                             "song 1 2", "convert-song",
                             "wait-log trkmute: song export: seq 5, first part seq 1", "events 5 1", "events 5 2",
                             "undo", "idle", "events 5 1", "quit"},
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.log(), "2 pad mute events (2 parts)")) << r.log();
  // the parts' notes (the stand-in's of sequences 1 and 2) come along
  EXPECT_EQ(event_lines(r.out),
            "events 5 1: note 36@0 auto 526/37@0=1 note 36@15360 auto 526/37@15360 note 36@16320 swing 0\n"
            "events 5 2: note 36@0 note 36@15360 note 36@16320 swing 0\n"
            "events 5 1: swing 0\n")
      << r.out;
}

// A song longer than the part table's bound: every part up to it gets its pad-mute point, and
// the user is told on the screen that the rest were not written.
TEST(Songs, AVeryLongSongWritesPadMutesUpToTheBoundAndSaysSo) {
  device_options opt;
  opt.pre = {"printf 'vaz-project 1\\ntrack drum T1\\ntrack drum T2\\nstored 1 1 526 1 1\\n' > /data/pm.xpj"};
  device_run r = run_device({kReady, kSetterFound, "wait-log context: Message popup @", kPopupsReady, "project-load /data/pm.xpj",
                             "wait-log trkmute: padmute: on", kDone, "idle", "song 1x4100", "convert-song",
                             "wait-log trkmute: song export: seq 5, first part seq 1",
                             "until objects ~ popup \"Convert Song\"", "quit"},
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  std::string log = r.log();
  EXPECT_TRUE(contains(log, "trkmute: song export: more than 4096 parts -- pad mutes of the rest not written\n")) << log;
  EXPECT_TRUE(contains(log, "4096 pad mute events (4096 parts)")) << log;
  EXPECT_TRUE(contains(r.out, "popup \"Convert Song\" \"Not all pad mutes were written.\"\n")) << r.out;
}
