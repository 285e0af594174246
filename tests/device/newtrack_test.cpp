// Drum tracks made, deleted, moved and duplicated as named undo steps on the simulated device,
// and the undo groups that gather stock commands into one step.
#include <regex>
#include <sstream>
#include <vector>

#include "tests/device/device.h"

namespace {
const char kTwoTracks[] = "printf 'vaz-project 1\\ntrack drum T1\\ntrack drum T2\\n' > /data/two.xpj";

// The "clips" answers of a run, two at a time (sequences 1 and 2).
std::vector<std::string> clip_pairs(const std::string& out) {
  std::vector<std::string> pairs;
  std::istringstream lines(out);
  int n = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("clips ", 0) != 0) continue;
    if (n++ % 2 == 0) pairs.emplace_back();
    pairs.back() += line + "\n";
  }
  return pairs;
}
}  // namespace

// Two stock commands inside a group (and a nested one) are one step for Undo and Redo: Undo gives
// both sequences their own clips and notes back, Redo the cleared clips again.
TEST(NewTrack, AnUndoGroupUndoesAndRedoesItsCommandsAsOneStep) {
  device_options opt;
  opt.pre = {kTwoTracks};
  // the setter first, so the load meets the library ready, as a user's load does
  device_run r = run_device({"wait-log context: AutomationParameterSetter", "wait-log context: Sequencer",
                             "project-load /data/two.xpj", "clips 1", "clips 2", "mod-group open Clear|S1-2",
                             "seq-clear 1", "mod-group open Inner|x", "seq-clear 2", "mod-group close",
                             "mod-group close", "undo-name", "clips 1", "clips 2", "undo", "clips 1", "clips 2", "redo",
                             "clips 1", "clips 2", "quit"},
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out << r.log();
  EXPECT_TRUE(contains(r.out, "undo-name \"Clear\xc2\xa0S1-2 \"\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "undo 0 1\n") && contains(r.out, "redo 1 0\n")) << r.out;
  // clip ids count every clip the run made (the load's too), so only their sameness is compared
  std::vector<std::string> clips = clip_pairs(r.out);
  ASSERT_EQ(clips.size(), 4u) << r.out;
  EXPECT_TRUE(std::regex_match(clips[0], std::regex("clips 1 \"Sequence 01\" T1=[0-9]+/1 T2=[0-9]+/1\n"
                                                    "clips 2 \"Sequence 02\" T1=[0-9]+/2 T2=[0-9]+/2\n")))
      << r.out;
  EXPECT_TRUE(std::regex_match(clips[1], std::regex("clips 1 \"Sequence 01\" T1=[0-9]+/0 T2=[0-9]+/0\n"
                                                    "clips 2 \"Sequence 02\" T1=[0-9]+/0 T2=[0-9]+/0\n")))
      << r.out;
  EXPECT_EQ(clips[2], clips[0]) << "Undo gives back each track's own clips\n" << r.out << r.log();
  EXPECT_EQ(clips[3], clips[1]) << "Redo gives back the cleared clips\n" << r.out << r.log();
  std::string log = r.log();
  EXPECT_TRUE(contains(log, "newtrack: group \"Clear S1-2\" open, depth 1\n")) << log;
  EXPECT_TRUE(contains(log, "newtrack: group \"Inner x\" open, depth 2\n")) << log;
}

namespace {
const char kReady[] = "wait-log context: AutomationParameterSetter";

// A project of n drum tracks named Track 1 to Track n, loaded before the script goes on.
std::string tracks_file(int n) {
  std::string text = "vaz-project 1\\n";
  for (int i = 1; i <= n; i++) text += "track drum Track " + std::to_string(i) + "\\n";
  return "printf '" + text + "' > /data/p.xpj";
}

std::string names(int from, int to) {
  std::string s;
  for (int i = from; i <= to; i++) s += " \"Track " + std::to_string(i) + "\"";
  return s;
}

device_options with_tracks(int n) {
  device_options opt;
  opt.pre = {tracks_file(n)};
  return opt;
}

// The names in a "tracks" answer, colours and mutes left out.
std::string track_names(const std::string& out, int nth) {
  size_t at = 0;
  for (int i = 0; i <= nth; i++) {
    at = out.find("tracks ", at);
    if (at == std::string::npos) return "";
    if (i < nth) at++;
  }
  std::string line = out.substr(at, out.find('\n', at) - at), s;
  for (size_t q = line.find(" \""); q != std::string::npos; q = line.find(" \"", q + 1))
    s += line.substr(q, line.find('"', q + 2) - q + 1);
  return line.substr(0, line.find(':') + 1) + s;
}
}  // namespace

// Seven tracks in one step named after their places; Undo takes all away, Redo brings them back,
// puts back what the step made and shows the current track's clip again.
TEST(NewTrack, ManyTracksAreOneStepThatRedoRepairs) {
  device_run r = run_device({kReady, "project-load /data/p.xpj", "call newtrack_post 9",
                             "wait-log newtrack: group closed", "tracks", "undo-name", "undo", "tracks", "redo",
                             "wait-log newtrack: current clip resync", "tracks", "quit"},
                            with_tracks(3));
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out << r.log();
  EXPECT_EQ(track_names(r.out, 0), "tracks 10 current 10:" + names(1, 10)) << r.out;
  EXPECT_TRUE(contains(r.out, "undo-name \"New\xc2\xa0Tracks\nT04-T10 \"\n")) << r.out;
  EXPECT_EQ(track_names(r.out, 1), "tracks 3 current 1:" + names(1, 3)) << r.out;
  EXPECT_EQ(track_names(r.out, 2), "tracks 10 current 10:" + names(1, 10)) << r.out;
  std::string log = r.log();
  EXPECT_TRUE(contains(log, "newtrack: group \"New Tracks T04-T10\" open, depth 1\n")) << log;
  EXPECT_TRUE(contains(log, "newtrack: LOOP flag set on 128 pads\n")) << log;
  EXPECT_TRUE(contains(log, "newtrack: group closed, depth 0, 10 drum tracks\n")) << log;
  EXPECT_TRUE(contains(log, ": 7 new track(s) of 10\n")) << log;
  EXPECT_TRUE(contains(log, ": colour of 7 track(s) again, 0 pad(s) Out Track again\n")) << log;
  EXPECT_TRUE(contains(log, "newtrack: current clip resync on track 10\n")) << log;
}

// A pick past the last track adds one track, never the gap up to the pad.
TEST(NewTrack, ShiftPadBankAndAPadPastTheTracksMakesOnlyTheNext) {
  // the pad chain reads PAD BANK through its located controls
  device_run r = run_device({kReady, "wait-log context: PadBankControls", "project-load /data/p.xpj", "note 35 127",
                             "note 49 127", "idle", "pad 13 100", "pad 13 0",
                             "note 49 0", "note 35 0", "wait-log newtrack: group closed", "tracks", "quit"},
                            with_tracks(5));
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(track_names(r.out, 0), "tracks 6 current 6:" + names(1, 6)) << r.out << r.log();
  EXPECT_TRUE(contains(r.log(), "newtrack: group \"New Track T06\" open, depth 1\n")) << r.log();
}

// Sixteen tracks fit, a seventeenth does not; Half Seq then reaches all sixteen.
TEST(NewTrack, SixteenTracksAndHalfSeqReachesThemAll) {
  device_run r = run_device({kReady, "project-load /data/p.xpj", "call newtrack_post 20",
                             "wait-log newtrack: group closed", "tracks", "call newtrack_create 16", "half-seq",
                             "double-seq", "quit"},
                            with_tracks(14));
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(track_names(r.out, 0), "tracks 16 current 16:" + names(1, 16)) << r.out << r.log();
  EXPECT_TRUE(contains(r.out, "newtrack_create -> 16\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "half-seq 16 of 16\ndouble-seq 16 of 16\n")) << r.out;
  EXPECT_TRUE(contains(r.log(), "newtrack: group \"New Tracks T15-T16\" open, depth 1\n")) << r.log();
}

// Deleting track 2 of three: the third takes the second name in the same step; Undo gives both
// back; the only track and a playing transport refuse.
TEST(NewTrack, DeletingRenumbersInTheSameStepAndRefusesWhatItMust) {
  device_run r = run_device({kReady, "project-load /data/p.xpj", "call newtrack_delete_post 1",
                             "wait-log newtrack: deleted", "tracks", "undo", "tracks", "transport 0 1 0 0",
                             "call newtrack_delete_check 1", "transport 0 0 0 0", "call newtrack_delete 1",
                             "call newtrack_delete 0", "call newtrack_delete_check 0", "quit"},
                            with_tracks(3));
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(track_names(r.out, 0), "tracks 2 current 1:" + names(1, 2)) << r.out << r.log();
  EXPECT_TRUE(contains(r.out, "undo 0 1\n")) << r.out;
  EXPECT_EQ(track_names(r.out, 1), "tracks 3 current 1:" + names(1, 3)) << r.out;
  EXPECT_TRUE(contains(r.out, "newtrack_delete_check -> 2\nnewtrack_delete -> 2\nnewtrack_delete -> 1\n"
                              "newtrack_delete_check -> 1\n"))
      << r.out << r.log();
  std::string log = r.log();
  EXPECT_TRUE(contains(log, "newtrack: group \"Delete Track T02\" open, depth 1\n")) << log;
  EXPECT_TRUE(contains(log, "newtrack: renumber track 2 \"Track 3\" -> \"Track 2\"\n")) << log;
  EXPECT_TRUE(contains(log, "newtrack: playing (or no timeline 0x")) << log;
  EXPECT_TRUE(contains(log, "newtrack: delete track 1 of 1 -- no delete (the last track stays)\n")) << log;
}

// Moving the current track: names follow the places (the swapped pair parks one name for a pass)
// and the stock popup says what happened; the first track cannot go further up.
TEST(NewTrack, MovingSwapsTracksAndStopsAtTheEnds) {
  device_run r = run_device({kReady, "wait-log context: Sample screen @", "project-load /data/p.xpj",
                             "call newtrack_move_post -1", "idle", "objects",
                             "call newtrack_move_post 1", "wait-log newtrack: move track", "tracks", "objects", "undo",
                             "tracks", "quit"},
                            with_tracks(3));
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "popup \"Move Track\" \"First Track\"\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "popup \"Swap Tracks\" \"T01 Track 1 <> T02 Track 2\"\n")) << r.out;
  EXPECT_EQ(track_names(r.out, 0), "tracks 3 current 2:" + names(1, 3)) << r.out << r.log();
  EXPECT_EQ(track_names(r.out, 1), "tracks 3 current 1:" + names(1, 3)) << r.out;
  std::string log = r.log();
  EXPECT_TRUE(contains(log, "newtrack: move track 1 -> 2 (non-bus 1): ok, depth 0\n")) << log;
  EXPECT_TRUE(contains(log, "newtrack: renumber ring, track 1 parked\n")) << log;
}

// A duplicate (the developer command file's "dupt") goes right after its source and the later
// tracks take the next names; at sixteen tracks there is no room.
TEST(NewTrack, DuplicatingPlacesTheCopyAfterItsSource) {
  device_options five = with_tracks(5), sixteen = with_tracks(16);
  five.env = sixteen.env = {"BRAKMOD_SYNTH=1"};
  device_run r = run_device({kReady, "project-load /data/p.xpj", "put /tmp/brakmod.cmd dupt 3 0 0",
                             "wait-log newtrack: dup track 3 -> 4", "tracks", "undo-name", "quit"},
                            five);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(track_names(r.out, 0), "tracks 6 current 4:" + names(1, 6)) << r.out << r.log();
  EXPECT_TRUE(contains(r.out, "undo-name \"Dup.\xc2\xa0Track\xc2\xa0T04 \"\n")) << r.out;
  EXPECT_TRUE(contains(r.log(), "newtrack: dup: 0 pad mutes off\n")) << r.log();

  device_run full = run_device({kReady, "project-load /data/p.xpj", "put /tmp/brakmod.cmd dupt 3 0 0",
                                "wait-log newtrack: dup track 3 of 16 refused", "tracks", "quit"},
                               sixteen);
  ASSERT_EQ(full.status, 0) << full.out;
  EXPECT_FALSE(contains(full.out, "timeout")) << full.out;
  EXPECT_EQ(track_names(full.out, 0), "tracks 16 current 1:" + names(1, 16)) << full.out;
}

// A loaded project: a repeated name gets the first free suffix without an undo step, and every
// later drum track's pads loop on layer 1.
TEST(NewTrack, ALoadMakesNamesUniqueAndSetsTheLoopFlag) {
  device_options opt;
  opt.pre = {"printf 'vaz-project 1\\ntrack drum Kit\\ntrack drum Kit\\ntrack drum Kit-2\\n' > /data/p.xpj"};
  device_run r = run_device({kReady, "project-load /data/p.xpj", "wait-log newtrack: load: track 3: LOOP", "tracks",
                             "undo", "quit"},
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(track_names(r.out, 0), "tracks 3 current 1: \"Kit\" \"Kit-3\" \"Kit-2\"") << r.out << r.log();
  EXPECT_TRUE(contains(r.out, "undo 0 0\n")) << r.out;
  std::string log = r.log();
  EXPECT_TRUE(contains(log, "newtrack: load: track 2 \"Kit\" -> \"Kit-3\"\n")) << log;
  EXPECT_TRUE(contains(log, "newtrack: load: track 2: LOOP flag set on 128 pads, loop mode kept on 0\n")) << log;
  EXPECT_FALSE(contains(log, "newtrack: load: track 1:")) << log;
}

// A step that made a track and recorded an edit of its list with events to remove (the new track's
// note of sequence 1 and two it does not hold): the remove set is emptied when the step is filed,
// so Redo adds the events and takes none away.
TEST(NewTrack, TheExplodeFixKeepsRedoFromRemovingEvents) {
  device_run r = run_device({kReady, "wait-log context: Sequencer", "project-load /data/p.xpj",
                             "mod-group open Explode|T1", "call newtrack_create 3", "evlist-edit 1 4 2 3",
                             "call newtrack_redo_evfix", "mod-group close", "clips 1", "undo", "clips 1", "redo",
                             "wait-log newtrack: redo of Explode group", "clips 1", "quit"},
                            with_tracks(3));
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out << r.log();
  EXPECT_TRUE(contains(r.out, "evlist-edit events 2\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "undo 0 1\nclips 1 \"Sequence 01\" Track 1=101/1 Track 2=102/1 Track 3=103/1\n")) << r.out;
  // the clip id depends on how many clips the load made; the events are what Redo must keep
  EXPECT_TRUE(std::regex_search(r.out, std::regex("redo 1 0\nclips 1 .* Track 4=[0-9]+/3\n"))) << r.out;
  std::string log = r.log();
  EXPECT_TRUE(contains(log, ": 1 list(s), 3 replaced event(s) out of REMOVE\n")) << log;
  EXPECT_TRUE(contains(log, "newtrack: redo of Explode group 0x")) << log;
  EXPECT_TRUE(contains(log, ": 1 list(s), 0 replaced event(s) out of REMOVE\n")) << log;
}

// A pad that is given a sample loops on layer 1.
TEST(NewTrack, APadGivenASampleLoops) {
  device_run r = run_device({kReady, "project-load /data/p.xpj", "pad-sample 1 5", "quit"}, with_tracks(1));
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "pad-sample loop 1\n")) << r.out << r.log();

  device_options stock_only = with_tracks(1);
  stock_only.mod = false;
  device_run plain = run_device({"project-load /data/p.xpj", "pad-sample 1 5", "quit"}, stock_only);
  EXPECT_TRUE(contains(plain.out, "pad-sample loop 0\n")) << plain.out;
}

// The move popup cuts a name to 10 characters, not 10 bytes: "Ärger über Öl" keeps "Ärger über".
TEST(NewTrack, TheMovePopupCutsNamesByCharacters) {
  device_options opt;
  opt.pre = {"printf 'vaz-project 1\\ntrack drum \xc3\x84rger \xc3\xbc" "ber \xc3\x96l\\ntrack drum Track 2\\n' > /data/p.xpj"};
  device_run r = run_device({kReady, "wait-log context: Sample screen @", "project-load /data/p.xpj", "track 1",
                             "call newtrack_move_post 1", "wait-log newtrack: move track", "objects", "quit"},
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "popup \"Swap Tracks\" \"T01 \xc3\x84rger \xc3\xbc" "ber <> T02 Track 2\"\n")) << r.out;
}
