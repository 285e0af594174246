// Pad mutes kept per sequence on the simulated device: the pad-mute screen's presses stored in the
// sequence they were made in, restored at a sequence change, a press just before PLAY kept, the
// load's fill, and Explode's mutes in another sequence.
#include "tests/device/panel.h"

namespace {

const char kReady[] = "wait-log context: PadBankControls";
const char kPadMutesOn[] = "wait-log trkmute: padmute: on";

device_options with_project(const char* text) {
  device_options opt;
  opt.pre = {std::string("printf '") + text + "' > /data/p.xpj"};
  opt.env = {"BRAKMOD_DEBUG=1"};
  return opt;
}

// The value lines of the last `project` answer.
std::string last_project(const std::string& out) {
  size_t at = out.rfind("vaz-project 1");
  return at == std::string::npos ? "" : out.substr(at, out.find("project end", at) - at);
}

}  // namespace

// MUTE + pad 2 in S01 is stored there; S02 has no stored mute, so the pad plays there; back in
// S01 it is muted again. A second load keeps what is stored and fills nothing.
TEST(PadMute, APadMutedInOneSequenceIsUnmutedInAnotherAndMutedAgainBack) {
  device_run r = run_device(
      {kReady, kSetterFound, "project-load /data/p.xpj", kPadMutesOn, "note 43 127", "pad 1 100", "pad 1 0", "note 43 0",
       "wait-log trkmute: padmute: seq 1 track",
       // within the fast-PLAY guard's 150 ms a restore keeps the fresh mute: go again until it is older
       "pad-mutes", "until sequence 2 ; idle ; pad-mutes ; sequence 1 ; idle ~ muted=-", "pad-mutes",
       "project-save /data/p.xpj", "project-load /data/p.xpj", "wait-log trkmute: fill: load", "idle", "pad-mutes",
       "project", "quit"},
      with_project("vaz-project 1\\ntrack drum T1\\ntrack drum T2\\n"));
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "muted=2\nsequence current=2 pending=0\npad-mutes screen=1 muted=-\n"
                              "sequence current=1 pending=0\npad-mutes screen=1 muted=2\n"))
      << r.out;
  std::string log = r.log();
  size_t fills = 0;
  for (size_t at = log.find("trkmute: padmute: on,"); at != std::string::npos; at = log.find("trkmute: padmute: on,", at + 1))
    fills++;
  EXPECT_EQ(fills, 2u) << "one fill per load, none from the load's refill\n" << log;
  std::string project = last_project(r.out);
  EXPECT_TRUE(contains(project, "mute pad 1\n")) << project;
  EXPECT_TRUE(contains(project, "stored 1 1 526 1 1\n")) << project;
  EXPECT_FALSE(contains(project, "stored 1 2 526")) << project;
}

// A pad muted in the sequence just before PLAY restores it keeps its new state; a load fills the
// pads muted live but stored nowhere into every sequence, and only those. PLAY comes once the
// press is stored: a restore before that keeps the press only within 150 ms of it (the host
// tests measure that window), which a busy machine may not give between two script lines.
TEST(PadMute, PlayRightAfterAPressKeepsItAndALoadFillsUnstoredMutes) {
  device_run r = run_device(
      {kReady, kSetterFound, "project-load /data/p.xpj", kPadMutesOn, "sequence 2", "idle", "note 43 127", "pad 2 100",
       "wait-log trkmute: padmute: seq 2 track", "note 82 127", "pad 2 0", "note 43 0", "note 82 0", "idle", "pad-mutes 1",
       "project", "put /tmp/brakmod.cmd tmpsq 0",
       "wait-log trkmute: tmpsq: set 0", "quit"},
      with_project("vaz-project 1\\ntrack drum T1\\nmute pad 3\\ntrack drum T2\\nmute pad 0\\nstored 2 4 526 0 0\\n"));
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "pad-mutes screen=1 muted=3,4\n")) << r.out;
  std::string log = r.log();
  EXPECT_TRUE(contains(log, "trkmute: padmute: on, 32 keys filled, sequence 1")) << log;
  std::string project = last_project(r.out);
  EXPECT_TRUE(contains(project, "stored 1 32 526 3 1\n")) << project;
  EXPECT_FALSE(contains(project, "stored 2 1 526 0")) << "T2's pad is stored in S04: no fill\n" << project;
  EXPECT_TRUE(contains(log, "trkmute: tmpsq: flag 1, project")) << log;
  EXPECT_TRUE(contains(log, "trkmute: tmpsq: set 0 -> now 0")) << log;
}

// A project loaded before the parameter writer is found has its pad mutes filled once it is, with
// no track-mute screen ever shown.
TEST(PadMute, ALoadBeforeTheWriterIsFoundFillsOnceItIs) {
  device_options opt = with_project("vaz-project 1\\ntrack drum T1\\nmute pad 3\\n");
  opt.env.push_back("SIM_WITHHOLD=AutomationParameterSetter");
  device_run r = run_device({kReady, "wait-log context: Sequencer @", "project-load /data/p.xpj",
                             "wait-log trkmute: perseq: no writer/project yet", "late-object AutomationParameterSetter",
                             kPadMutesOn, "pad-mutes 1", "quit"},
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out << r.log();
  EXPECT_TRUE(contains(r.log(), "trkmute: padmute: on, 32 keys filled")) << r.log();
  EXPECT_TRUE(contains(r.out, "pad-mutes screen=0 muted=4\n")) << r.out;
}

// Explode All Seqs mutes track 2 in S03's stored values only: the live mute stays, a second call
// finds it muted, Undo takes it back out of S03.
TEST(PadMute, ExplodeMutesATrackInAnotherSequenceStoredOnly) {
  device_run r = run_device({kReady, kSetterFound, "project-load /data/p.xpj", "wait-log trkmute: perseq: on", "mod-mute-in-seq 2 3",
                             "project", "mod-mute-in-seq 2 3", "mod-mute-in-seq 2 1", "undo", "project", "quit"},
                            with_project("vaz-project 1\\ntrack drum T1\\ntrack drum T2\\n"));
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "mod-mute-in-seq 1\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "mod-mute-in-seq 0\nmod-mute-in-seq -1\n")) << "already muted; the current sequence\n"
                                                                            << r.out;
  size_t first = r.out.find("vaz-project 1"), second = r.out.find("vaz-project 1", first + 1);
  ASSERT_NE(second, std::string::npos) << r.out;
  std::string after_mute = r.out.substr(first, second - first), after_undo = r.out.substr(second);
  EXPECT_TRUE(contains(after_mute, "stored 2 3 256 257 1\n")) << after_mute;
  EXPECT_FALSE(contains(after_mute, "mute program")) << "the live mute stays\n" << after_mute;
  EXPECT_TRUE(contains(after_undo, "stored 2 3 256 257 0\n")) << after_undo;
  EXPECT_TRUE(contains(r.log(), "trkmute: Explode All Seqs: program mute of track")) << r.log();
}

// Two mute changes merge only when both were made in one sequence.
TEST(PadMute, MuteChangesOfTwoSequencesNeverMerge) {
  device_run r = run_device({kReady, kSetterFound, "project-load /data/p.xpj", "wait-log trkmute: perseq: on", "mute-merge track 1",
                             "mute-merge track 2", "mute-merge program 1", "mute-merge program 3", "quit"},
                            with_project("vaz-project 1\\ntrack drum T1\\n"));
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out << r.log();
  EXPECT_TRUE(contains(r.out, "mute-merge 1\nmute-merge 0\nmute-merge 1\nmute-merge 0\n")) << r.out;
}
