// Track-mute mode on the simulated device: MUTE held, the grid over the screen, the pads as mute
// switches each one undo step, SHIFT + MUTE, and the mode switches that end it.
#include "tests/device/panel.h"

namespace {

const char kReady[] = "wait-log context: PadBankControls";
// The mode judges what covers it by the screens the locator found: wait for all of them.
const char kScreens[] = "wait-log context: 32 of 32 stock screens found";
const char kThreeTracks[] =
    "printf 'vaz-project 1\\ntrack drum T1\\ntrack drum T2\\ntrack drum T3\\n' > /data/three.xpj";
const char kModeOn[] = "wait-log trkmute: track-mute mode on";
constexpr uint32_t kNoColour = 0x2E2E33;

device_options debug_options() {
  device_options opt;
  opt.pre = {kThreeTracks};
  opt.env = {"BRAKMOD_DEBUG=1"};
  return opt;
}

// The inside of a cell (0-based, as the pads), clear of its frame and its texts.
rect cell_inside(int cell) { return {79 * (cell % 4) + 8, 192 - 49 * (cell / 4), 20, 8}; }

}  // namespace

// MUTE held: the mode comes on, MUTE blinks, the grid of three tracks fills the screen; pad 2
// mutes track 2 as one undo step, pad 5 finds no track.
TEST(TrackMute, HoldingMuteShowsTheGridAndPadsMuteTracks) {
  device_run r = run_device({kReady, kScreens, kSetterFound, "project-load /data/three.xpj", "note 43 127", kModeOn, "note 43 0",
                             "wait-log trkmute: grid drawn: No track muted", "flips 6", "frame /tmp/on.png", "lights",
                             "pad 1 100", "pad 1 0", "wait-log trkmute: grid drawn: Muted: T02", "flips 6",
                             "frame /tmp/muted.png", "pad 4 100", "pad 4 0", "wait-log trkmute: pad 5: no track",
                             "project", "undo-name", "undo", "project", "quit"},
                            debug_options());
  ASSERT_EQ(r.status, 0) << r.out;
  std::string log = r.log();
  EXPECT_TRUE(contains(log, "trkmute: armed (hold MUTE 700 ms)")) << log;
  EXPECT_TRUE(contains(r.out, "B0 2B 42")) << "MUTE blinks\n" << r.out;
  panel_image on = frame(r, "tmp/on.png"), muted = frame(r, "tmp/muted.png");
  const rect inside = cell_inside(1), empty = cell_inside(4);
  EXPECT_EQ(count(on, inside, kNoColour), inside.w * inside.h) << "a track without colour";
  EXPECT_EQ(count(on, empty, 0), empty.w * empty.h) << "no track 5";
  EXPECT_EQ(count(on, {3, 140, 76, 1}, kNoColour), 76) << "the unused cell's outline";
  EXPECT_EQ(count(muted, inside, 0), inside.w * inside.h) << "a muted track's cell is only outlined";
  EXPECT_EQ(count(muted, cell_inside(0), kNoColour), inside.w * inside.h);
  EXPECT_TRUE(contains(log, "trkmute: track 2 mute 0 -> 1")) << log;
  EXPECT_TRUE(contains(r.out, "undo-name \"Mute\xC2\xA0T02 \"")) << r.out;
  // the program mute (Mute Type Audio), then undone
  EXPECT_TRUE(contains(r.out, "track drum T2\nroute 2 0 3 0 1 1\nmute program\n")) << r.out;
  size_t undone = r.out.find("undo ");
  ASSERT_NE(undone, std::string::npos);
  EXPECT_FALSE(contains(r.out.substr(undone), "mute program")) << r.out;
}

// SHIFT + MUTE in the mode unmutes both bits in one step and the mode stays; REC on SEQ keeps the
// mode, another mode ends it and MUTE shows the stock's light again.
TEST(TrackMute, ShiftMuteUnmutesAllAndModeSwitchesEndTheMode) {
  device_options opt = debug_options();
  opt.pre = {"printf 'vaz-project 1\\ntrack drum T1\\nmute track\\ntrack drum T2\\nmute program\\n' > /data/m.xpj"};
  device_run r = run_device({kReady, kScreens, kSetterFound, "project-load /data/m.xpj", "mode 8363", "note 43 127", kModeOn, "note 43 0",
                             "note 49 127", "note 43 127", "note 43 0", "note 49 0",
                             "wait-log trkmute: unmute all: 2 tracks in one undo step", "project", "undo-name", "mode 8364",
                             "mode 8360", "wait-log trkmute: track-mute mode off", "idle", "lights", "quit"},
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  std::string log = r.log();
  EXPECT_FALSE(contains(r.out.substr(r.out.find("vaz-project 1\ntrack drum T1")), "mute ")) << r.out;
  EXPECT_TRUE(contains(r.out, "undo-name \"Unmute\xC2\xA0" "All\xC2\xA0" "Tracks \"")) << r.out;
  EXPECT_TRUE(contains(log, "(REC on SEQ) keeps track-mute mode")) << log;
  EXPECT_TRUE(contains(log, "trkmute: screen change (mode 0x20a8) ends track-mute mode")) << log;
  // the stock's Mute mode took the first MUTE press: its light state 3 again after the blink
  size_t blink = r.out.find("B0 2B 42");
  ASSERT_NE(blink, std::string::npos) << r.out;
  EXPECT_TRUE(contains(r.out.substr(blink), "B0 2B 03")) << r.out;
}

// Mutes belong to each sequence: track 1 muted in S01, then Undo and Redo in S02 change what S01
// stores and leave S02's live mutes alone; S01 brings its mute back. A save and two loads keep
// the stored values, and a load fills only what a clip lacks.
TEST(TrackMute, UndoInAnotherSequenceChangesThatSequencesStoredMute) {
  device_run r = run_device({kReady, kScreens, kSetterFound, "project-load /data/three.xpj", "wait-log trkmute: perseq: on", "note 43 127",
                             kModeOn, "note 43 0", "pad 0 100", "pad 0 0", "wait-log trkmute: track 1 mute 0 -> 1",
                             "sequence 2", "undo", "project", "redo", "project", "sequence 1", "project",
                             "project-save /data/saved.xpj", "project-load /data/saved.xpj",
                             "wait-log trkmute: fill: load", "project-load /data/saved.xpj", "project", "quit"},
                            debug_options());
  ASSERT_EQ(r.status, 0) << r.out;
  std::string log = r.log();
  EXPECT_TRUE(contains(log, "trkmute: fill: first load, 192 clips filled")) << log;
  EXPECT_TRUE(contains(log, "trkmute: undo: program 0 mute 0 into sequence 1")) << log;
  EXPECT_TRUE(contains(log, "trkmute: undo: program 0 mute 1 into sequence 1")) << log;
  std::vector<std::string> projects;
  for (size_t at = r.out.find("vaz-project 1\n"); at != std::string::npos; at = r.out.find("vaz-project 1\n", at + 1))
    projects.push_back(r.out.substr(at, r.out.find("project end\n", at) - at));
  ASSERT_EQ(projects.size(), 4u) << r.out;
  const std::string t1 = "track drum T1\nroute 2 0 3 0 1 1\narm\n";
  // undone in S02: S01 stores unmuted, the live state of S02 stays unmuted
  EXPECT_TRUE(contains(projects[0], "\nstored 1 1 256 256 0\nstored 1 1 256 257 0\nstored 1 2 256 256 0\n"
                                    "stored 1 2 256 257 0\n"))
      << projects[0];
  // redone in S02: S01 stores muted, S02 still plays
  EXPECT_TRUE(contains(projects[1], "\nstored 1 1 256 256 0\nstored 1 1 256 257 1\n")) << projects[1];
  EXPECT_FALSE(contains(projects[1], "mute program")) << projects[1];
  EXPECT_TRUE(contains(projects[2], t1 + "mute program\n")) << projects[2];
  EXPECT_TRUE(contains(log, "trkmute: fill: load, 0 clips filled")) << log;
  EXPECT_TRUE(contains(projects[3], t1 + "mute program\n")) << projects[3];
  EXPECT_TRUE(contains(projects[3], "\nstored 1 1 256 256 0\nstored 1 1 256 257 1\n")) << projects[3];
}

// With Mute Type Event the pad writes the track mute, and its undo in another sequence goes into
// that sequence's stored track mute.
TEST(TrackMute, EventMutesTheTrackAndItsUndoElsewhereIsStored) {
  device_options opt = debug_options();
  opt.pre.push_back("echo mutetype=1 > /media/VAZSD/brakmod.conf");
  device_run r = run_device({kReady, kScreens, kSetterFound, "project-load /data/three.xpj", "wait-log trkmute: perseq: on", "note 43 127",
                             kModeOn, "note 43 0", "pad 2 100", "pad 2 0", "wait-log trkmute: track 3 mute 0 -> 1",
                             "project", "sequence 2", "undo", "wait-log trkmute: undo: track", "project", "quit"},
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "track drum T3\nroute 2 0 3 0 1 1\nmute track\n")) << r.out;
  EXPECT_TRUE(contains(r.log(), "trkmute: undo: track 0 mute 0 into sequence 1")) << r.log();
  size_t second = r.out.rfind("track drum T3\n");
  ASSERT_NE(second, std::string::npos);
  EXPECT_FALSE(contains(r.out.substr(second, r.out.find("current", second) - second), "mute")) << r.out;
  EXPECT_TRUE(contains(r.out.substr(second), "\nstored 3 1 256 256 0\n")) << r.out;
}

// The stock all-mutes on a drum program: its muted pads unmuted as one step, undone as one.
TEST(TrackMute, AllMutesUnmutesThePadsInOneStep) {
  device_run r = run_device({kReady, kScreens, kSetterFound, "pad-param 3 526 1",
                             "pad-param 70 526 1", "all-mutes",
                             "wait-log trkmute: unmute pads: 2 pads + 0 tracks in one undo step", "undo-name",
                             "pad-param 3 526", "undo", "pad-param 3 526", "pad-param 70 526", "quit"},
                            debug_options());
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "undo-name \"Unmute\xC2\xA0" "All\xC2\xA0" "Pads \"\npad-param 3 526 0.000000\n"))
      << r.out;
  EXPECT_TRUE(contains(r.out, "pad-param 3 526 1.000000\npad-param 70 526 1.000000\n")) << r.out;
}

// Tracks 1 and 3 share mute group 2: pad 1 mutes both in one step, and its undo unmutes both.
TEST(TrackMute, APadMutesTheOtherTracksOfItsMuteGroup) {
  device_run r = run_device({kReady, kScreens, kSetterFound, "project-load /data/three.xpj", "mod-sidecar mutegrp T1 2",
                             "mod-sidecar mutegrp T3 2", "note 43 127", kModeOn, "note 43 0", "pad 0 100", "pad 0 0",
                             "wait-log trkmute: track 1 mute 0 -> 1", "project", "undo", "project", "quit"},
                            debug_options());
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.log(), "trkmute: Mute Grp 2: track 3 mute -> 1")) << r.log();
  size_t undo = r.out.find("undo ");
  ASSERT_NE(undo, std::string::npos) << r.out;
  std::string before = r.out.substr(0, undo), after = r.out.substr(undo);
  EXPECT_TRUE(contains(before, "track drum T1\nroute 2 0 3 0 1 1\narm\nmute program\n")) << before;
  // T2 and T3 got the Sample pad colours at the load
  EXPECT_TRUE(contains(before, "track drum T2\nroute 2 0 3 0 1 1\npad-colours 4 229ed0 0\ntrack drum T3\n"
                               "route 2 0 3 0 1 1\nmute program\n"))
      << before;
  EXPECT_FALSE(contains(after, "mute program")) << after;
}

// The developer command mutes track 2 through its track mute, as one undoable step; a track the
// project lacks is named in the log and nothing changes; track 0 is refused.
TEST(TrackMute, CommandWordMutesATrack) {
  device_run r = run_device({kReady, kScreens, kSetterFound, "project-load /data/three.xpj", "wait-log trkmute: armed",
                             "put /tmp/brakmod.cmd tmtrk 2 1", "wait-log trkmute: tmtrk 2 -> 1", "project",
                             "put /tmp/brakmod.cmd tmtrk 9 1", "wait-log trkmute: tmtrk 9: no track (tracks 3",
                             "undo", "project", "put /tmp/brakmod.cmd tmtrk 0 1",
                             "wait-log synth: value out of range in 'tmtrk 0 1'", "quit"},
                            debug_options());
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "track drum T2\nroute 2 0 3 0 1 1\nmute track\n")) << r.out;
  size_t undone = r.out.find("undo ");
  ASSERT_NE(undone, std::string::npos);
  EXPECT_FALSE(contains(r.out.substr(undone), "mute track")) << r.out;
}

// ERASE + pad 2 in the mode makes track 2 current and asks the stock eraser about its mute
// automation instead of muting it, a question that names the track; with no question on screen
// the arm ends after 2 s and the next erase question is the stock's pad one again.
TEST(TrackMute, ErasePadAsksForTheTracksAutomation) {
  device_run r = run_device({kReady, kScreens, kSetterFound, kEraserFound, "project-load /data/three.xpj", "note 43 127",
                             kModeOn, "note 43 0", "note 9 127", "pad 1 100", "pad 1 0", "note 9 0",
                             "wait-log trkmute: erase dialog",
                             "objects", "erase-question", "wait-log trkmute: erase disarmed (dialog never seen)",
                             "mod-erase 12 Volume", "idle", "erase-question", "quit"},
                            debug_options());
  ASSERT_EQ(r.status, 0) << r.out;
  std::string log = r.log();
  EXPECT_TRUE(contains(log, "trkmute: ERASE + pad 2: track 0x")) << log;
  EXPECT_TRUE(contains(log, "trkmute: erase dialog \"T02 T2\" (text redirects 3, question 0,")) << log;
  EXPECT_FALSE(contains(log, "trkmute: track 2 mute")) << log;
  EXPECT_TRUE(contains(r.out, "eraser param=256 label=\"\"")) << r.out;
  EXPECT_FALSE(contains(r.out, "mute program")) << r.out;
  EXPECT_TRUE(contains(r.out, "erase-question \"ERASE TRACK AUTOMATION\" \"T02 T2\"\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "erase-question \"ERASE PAD AUTOMATION\" \"Pad A01\"\n")) << "disarmed: the stock's texts\n"
                                                                                      << r.out;
}

// Answering ERASE TRACK AUTOMATION erases the track's mute automation and its program's, and
// nothing else of its clip (the stock's pad filter alone takes none of it); Undo brings it back.
TEST(TrackMute, EraseTrackAutomationErasesOnlyTheMutes) {
  const std::vector<std::string> events = {"event-add 1 2 typed 1 256 256 0", "event-add 1 2 typed 2 256 257 960",
                                           "event-add 1 2 typed 2 7 257 1920", "event-add 1 2 typed 2 526 0 2880",
                                           "event-add 1 2 note 37 3840"};
  std::vector<std::string> script = {kReady, kScreens, kSetterFound, kEraserFound, "project-load /data/three.xpj"};
  script.insert(script.end(), events.begin(), events.end());
  for (const char* line : {"note 43 127", kModeOn, "note 43 0", "note 9 127", "pad 1 100", "pad 1 0", "note 9 0",
                           "wait-log trkmute: erase dialog", "cover on", "erase-answer", "cover off", "events 1 2",
                           "undo", "events 1 2", "quit"})
    script.push_back(line);
  device_run r = run_device(script, debug_options());
  ASSERT_EQ(r.status, 0) << r.out;
  // the stand-in's note of sequence 1 first
  EXPECT_TRUE(contains(r.out, "erase-answer erased 2\nevents 1 2 ")) << r.out;
  EXPECT_EQ(event_lines(r.out),
            "events 1 2: note 36@0 auto 7/257@1920 auto 526/0@2880 note 37@3840 swing 0\n"
            "events 1 2: note 36@0 typed 1/256/256@0 auto 256/257@960 auto 7/257@1920 auto 526/0@2880 note 37@3840 swing 0\n")
      << r.out;
  EXPECT_TRUE(contains(r.log(), "trkmute: erase filter takes event type 2 param 0x100 target 0x101 (closure 0x"))
      << r.log();
}

// A project loaded before the locator found the Sequencer: the per-sequence mutes come on once it
// is found, with no mute mode shown to start the screen cycle that retries the load.
TEST(TrackMute, ALoadBeforeTheSequencerIsFoundTurnsThePerSequenceMutesOnOnceItIs) {
  device_options opt = debug_options();
  opt.env.push_back("SIM_WITHHOLD=Sequencer");
  device_run r = run_device({kReady, kSetterFound, "project-load /data/three.xpj",
                             "wait-log trkmute: perseq: no writer/project yet", "late-object Sequencer",
                             "call context_relocate_sequencer", "wait-log trkmute: perseq: on (",
                             "put /tmp/brakmod.cmd tmtrk 2 1", "wait-log trkmute: tmtrk 2 -> 1", "project", "quit"},
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out << r.log();
  EXPECT_TRUE(contains(r.out, "track drum T2\nroute 2 0 3 0 1 1\nmute track\n")) << r.out;
}
