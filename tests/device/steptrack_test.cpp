// Track View edits and humanize on the simulated device, through the jobs the step screen's
// buttons post: SEQ + pad picks a sequence of the shown bank, the delete question keeps the last
// track, a humanize is one Undo step and Cancel Humanize puts the notes back.
#include "tests/device/device.h"

namespace {

const char kReady[] = "wait-log context: 32 of 32 stock screens found";
const char kEditor[] = "wait-log context: StepEditController";
const char kCovered[] = "mod-page-text Grid ";
const std::vector<std::string> kShiftSeq = {"note 49 127", "note 7 127", "note 7 0", "note 49 0"};

std::vector<std::string> opened(const char* project, std::vector<std::string> steps) {
  // the delete check reads the controller through the parameter writer, found a pass later
  std::vector<std::string> all = {kReady, kEditor, kSetterFound, std::string("project-load ") + project};
  all.insert(all.end(), kShiftSeq.begin(), kShiftSeq.end());
  all.push_back(kCovered);
  all.push_back(kStepModelReady);
  all.insert(all.end(), steps.begin(), steps.end());
  all.push_back("quit");
  return all;
}

device_options with(const char* project_text) {
  device_options opt;
  opt.pre = {project_text};
  return opt;
}

const char kOne[] = "printf 'vaz-project 1\\ntrack drum T1\\n' > /data/one.xpj";
const char kTwo[] = "printf 'vaz-project 1\\ntrack drum T1\\ntrack drum T2\\n' > /data/two.xpj";

// Whether a list block holds a note of that number starting at that tick.
bool has_note(const std::string& block, long tick, int note) {
  std::string head = "event " + std::to_string(tick) + " kind=3 ", number = " note=" + std::to_string(note) + " ";
  for (size_t at = block.find(head); at != std::string::npos; at = block.find(head, at + 1)) {
    size_t end = block.find('\n', at);
    if (block.substr(at, end - at).find(number) != std::string::npos) return true;
  }
  return false;
}

// Every "events 1 T" answer of a run, in order.
std::vector<std::string> lists_of(const std::string& out, const std::string& which) {
  std::vector<std::string> all;
  std::string head = "events " + which + " count=";
  for (size_t at = out.find(head); at != std::string::npos; at = out.find(head, at + 1))
    all.push_back(out.substr(at, out.find("events end\n", at) - at));
  return all;
}

const std::vector<std::string> kB1 = {"note 12 127", "note 12 0"}, kB2 = {"note 13 127", "note 13 0"},
                               kB3 = {"note 14 127", "note 14 0"};
const std::vector<std::string> kNextTrack = {"note 49 127", "cc 100 1", "note 49 0"};

using steps = std::vector<std::string>;
steps operator+(steps a, const steps& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
// Eight notes off the grid on T1, listed; SHIFT+B3 opens the Pad View's humanize panel, K1 and K2
// set timing and velocity, B2 shuffles, and the list is read again.
steps humanize_shuffled() {
  steps s;
  for (int i = 0; i < 8; i++)
    s.push_back("event-add 1 1 note " + std::to_string(36 + i % 2) + " " + std::to_string(480 * i + 10) + " 0.6 200");
  return s + steps{"events 1 1", "note 49 127", "note 14 127", "note 14 0", "note 49 0",
                   "mod-page-text HUMANIZE|Shuffle", "mod-takeover 2 2", "cc 16 100", "cc 17 100", "idle",
                   "note 13 127", "note 13 0", "wait-log stepscr: humanize shuffle", "idle", "events 1 1"};
}
device_options on_pad_view() {
  device_options opt = with(kOne);
  opt.pre.push_back("printf 'shiftseq=3\\n' > /media/VAZSD/brakmod.conf");
  return opt;
}
steps seq_held(const steps& s) { return steps{"note 7 127"} + s + steps{"note 7 0"}; }
steps shifted(const steps& s) { return steps{"note 49 127"} + s + steps{"note 49 0"}; }

}  // namespace

// PAD BANK + pad 2 shows bank B; SEQ + pad 3 there is sequence B03 (index 18). SEQ + the encoder
// at the last sequence stays there.
TEST(StepTracks, SeqPadPicksASequenceOfTheShownBank) {
  steps picks = steps{"note 35 127", "pad 1 100", "pad 1 0", "note 35 0", "idle"} +
                seq_held({"pad 2 100", "pad 2 0"}) + steps{"until sequence ~ current=19 ", "sequence 32"} +
                seq_held({"cc 100 1"}) + steps{"idle", "sequence"};
  device_run r = run_device(opened("/data/two.xpj", picks), with(kTwo));
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  EXPECT_TRUE(contains(r.out, "sequence current=19 ")) << r.out;
  EXPECT_EQ(count_of(r.out, "sequence current=32 "), 2u) << r.out;
  std::string log = r.log();
  EXPECT_TRUE(contains(log, "stepscr: SEQ + pad: sequence B03 (from 0)\n")) << log;
  EXPECT_FALSE(contains(log, "stepscr: SEQ + encoder")) << log;
}

// SHIFT+B1 asks to delete the cursor's track. The only drum track: the question says it stays and
// B3 does nothing; with two, B3 deletes the second as one Undo step.
TEST(StepTracks, TheLastTrackStays) {
  steps one =
      shifted(kB1) + steps{"mod-page-text DELETE TRACK 1|The last track stays."} + kB3 + steps{"idle", "tracks"};
  device_run r = run_device(opened("/data/one.xpj", one), with(kOne));
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  EXPECT_FALSE(contains(page_text(r, 0), "Do It!")) << r.out;
  EXPECT_TRUE(contains(r.out, "tracks 1 current 1:")) << r.out;

  // the cursor is on T02 before SHIFT+B1 asks about it: a busy machine refreshes the page late
  steps second = kNextTrack + steps{"mod-page-text selected=T02"} + shifted(kB1) +
                 steps{"mod-page-text DELETE TRACK 2|Track 2 and its notes|Do It!"} + kB3 +
                 steps{"wait-log newtrack: deleted", "idle", "tracks", "undo-name"};
  device_run two = run_device(opened("/data/two.xpj", second), with(kTwo));
  ASSERT_EQ(two.status, 0) << two.out;
  EXPECT_FALSE(contains(two.out, "timeout")) << two.out;
  EXPECT_TRUE(contains(two.out, "tracks 1 current 1:")) << two.out;
  EXPECT_TRUE(contains(two.out, "undo-name \"Delete\xc2\xa0Track")) << two.out;
}

// A humanize moves the track's notes as one Undo step; Cancel Humanize (B1 on the panel) brings
// back every tick, velocity and length, and says how many.
TEST(StepTracks, HumanizeAndCancel) {
  steps cancel = humanize_shuffled() + steps{"undo-name"} + kB1 +
                 steps{"wait-log stepscr: humanize cancel", "idle", "events 1 1", "objects"};
  device_run r = run_device(opened("/data/one.xpj", steps{kPopupsReady} + cancel), on_pad_view());
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  std::vector<std::string> lists = lists_of(r.out, "1 1");
  ASSERT_EQ(lists.size(), 3u) << r.out;
  const std::string &before = lists[0], &humanized = lists[1], &after = lists[2];
  ASSERT_FALSE(before.empty()) << r.out;
  EXPECT_NE(humanized, before) << r.out;
  EXPECT_EQ(after, before) << r.out;
  EXPECT_TRUE(contains(r.out, "undo-name \"Humanize")) << r.out;
  EXPECT_TRUE(contains(r.out, "S01/T01")) << r.out;
  EXPECT_TRUE(contains(r.out, "popup \"\" \"Humanize cancelled\n9 notes back\"")) << r.out;
}

// B2 selects the cursor track, the next track joins it, ERASE clears the cursor's cell of both as
// one Undo step, which brings every note back.
TEST(StepTracks, EraseOfTwoTracksIsOneUndoStep) {
  std::vector<std::string> steps = std::vector<std::string>{kPopupsReady, "event-add 1 1 note 38 480",
                                                            "event-add 1 2 note 38 480", "event-add 1 2 note 40 720",
                                                            "events 1 1", "events 1 2"} +
                                   kB2 + kNextTrack + kB2 +
                                   std::vector<std::string>{"note 9 127", "note 9 0", "wait-log stepscr: track erase",
                                                            "idle", "events 1 1", "events 1 2", "objects",
                                                            "undo-name", "undo", "idle", "events 1 1", "events 1 2"};
  device_run r = run_device(opened("/data/two.xpj", steps), with(kTwo));
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  std::vector<std::string> one = lists_of(r.out, "1 1"), two = lists_of(r.out, "1 2");
  ASSERT_EQ(one.size(), 3u) << r.out;
  ASSERT_EQ(two.size(), 3u) << r.out;
  EXPECT_TRUE(has_note(one[0], 480, 38)) << one[0];
  EXPECT_TRUE(contains(one[1], "count=0")) << one[1];
  EXPECT_TRUE(contains(two[1], "count=0")) << two[1];
  EXPECT_EQ(one[2], one[0]) << "one Undo: " << r.out;
  EXPECT_EQ(two[2], two[0]) << "one Undo: " << r.out;
  EXPECT_TRUE(contains(r.out, "undo-name \"Erase\nS01/T01+1 \"")) << r.out;
  EXPECT_TRUE(contains(r.out, "popup \"\" \"Cleared 5 notes\n2 tracks")) << r.out;
}

// REC armed: a pad adds its note on the cursor track at the cursor, which moves a step; a pad
// whose note is already in the cell adds nothing.
TEST(StepTracks, RecordAddsAtTheCursorUnlessTheNoteIsThere) {
  std::vector<std::string> steps = {"event-add 1 1 note 40 960", "rec-arm on", "pad 2 100", "pad 2 0", "idle",
                                    "pad 4 100", "pad 4 0", "idle", "wait-log stepscr: track rec 960", "events 1 1",
                                    "rec-arm off"};
  device_run r = run_device(opened("/data/one.xpj", steps), with(kOne));
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  std::vector<std::string> lists = lists_of(r.out, "1 1");
  ASSERT_EQ(lists.size(), 1u) << r.out;
  EXPECT_TRUE(has_note(lists[0], 0, 38)) << "A03 at the cursor: " << lists[0];
  EXPECT_EQ(count_of(lists[0], " note=40 "), 1u) << "A05 was in the second cell: " << lists[0];
}

// B1 copies the cursor cell; on the next cell, which holds a note, B3 asks: Merge keeps it, Replace
// clears it first; either is one Undo step.
TEST(StepTracks, PasteAsksThenMergesOrReplaces) {
  for (bool merge : {true, false}) {
    std::vector<std::string> steps = std::vector<std::string>{"event-add 1 1 note 38 0", "event-add 1 1 note 42 960",
                                                              "note 12 127", "note 12 0", "cc 100 1", "idle"} +
                                     kB3 +
                                     std::vector<std::string>{"mod-page-text PASTE|Merge|Replace"} +
                                     (merge ? kB2 : kB3) +
                                     std::vector<std::string>{"wait-log stepscr: track paste mask", "idle",
                                                              "events 1 1", "undo-name", "undo", "idle", "events 1 1"};
    device_run r = run_device(opened("/data/one.xpj", steps), with(kOne));
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
    std::vector<std::string> lists = lists_of(r.out, "1 1");
    ASSERT_EQ(lists.size(), 2u) << r.out;
    EXPECT_TRUE(has_note(lists[0], 960, 38)) << lists[0];
    EXPECT_TRUE(has_note(lists[0], 960, 36)) << "the project's A01 at 0 came along: " << lists[0];
    EXPECT_EQ(has_note(lists[0], 960, 42), merge) << lists[0];
    EXPECT_TRUE(contains(r.out, "undo-name \"Paste\xc2\xa0S01/T01 \"")) << r.out;
    EXPECT_TRUE(has_note(lists[1], 960, 42)) << lists[1];
    EXPECT_FALSE(has_note(lists[1], 960, 38)) << "one Undo: " << lists[1];
  }
}

// A humanize through the panel's Shuffle is one Undo step: Undo puts every tick, velocity and
// length back.
TEST(StepTracks, HumanizeIsUndoneByOneUndo) {
  steps undone = humanize_shuffled() + kB3 + steps{"idle", "events 1 1", "undo", "idle", "events 1 1"};
  device_run r = run_device(opened("/data/one.xpj", undone), on_pad_view());
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  std::vector<std::string> lists = lists_of(r.out, "1 1");
  ASSERT_EQ(lists.size(), 4u) << r.out;
  EXPECT_NE(lists[2], lists[0]) << r.out;
  EXPECT_EQ(lists[3], lists[0]) << r.out;
}

// K1 then SHIFT+K1 to the left nudge the cursor cell's note by more than its tick: it stops at
// tick 0. An unpicked note of the same number where it would land blocks the move.
TEST(StepTracks, NudgeStopsAtTickZeroAndAnotherNoteBlocksIt) {
  for (bool blocked : {false, true}) {
    std::vector<std::string> steps = {"event-add 1 1 note 38 1000"};
    if (blocked) steps.push_back("event-add 1 1 note 38 40");
    steps = steps + std::vector<std::string>{"cc 100 1", "idle", "mod-takeover 2 2", "cc 16 0"};
    if (!blocked) steps = steps + std::vector<std::string>{"note 49 127", "cc 16 0", "note 49 0"};
    steps = steps + std::vector<std::string>{"wait-log stepscr: track nudge", "idle", "events 1 1", "undo-name"};
    device_run r = run_device(opened("/data/one.xpj", steps), with(kOne));
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
    std::vector<std::string> lists = lists_of(r.out, "1 1");
    ASSERT_EQ(lists.size(), 1u) << r.out;
    if (blocked) {
      EXPECT_TRUE(has_note(lists[0], 1000, 38)) << lists[0];
      EXPECT_TRUE(has_note(lists[0], 40, 38)) << lists[0];
      EXPECT_TRUE(contains(r.out, "undo-name \"\"\n")) << "no step: " << r.out;
    } else {
      EXPECT_TRUE(has_note(lists[0], 0, 38)) << lists[0];
      EXPECT_FALSE(has_note(lists[0], 1000, 38)) << lists[0];
      EXPECT_TRUE(contains(r.out, "undo-name \"Nudge")) << r.out;
    }
  }
}

// K2 lengthens and K3 sets the velocity of the cursor cell's note, each as one Undo step named
// by what changed.
TEST(StepTracks, K2AndK3ChangeLengthAndVelocity) {
  struct {
    const char* knob;
    const char* step;
  } cases[] = {{"cc 17 127", "Length"}, {"cc 18 127", "Velocity"}};
  for (auto c : cases) {
    std::vector<std::string> steps = {"event-add 1 1 note 38 1000 0.5 240", "cc 100 1", "idle", "mod-takeover 2 2",
                                      c.knob, std::string("until undo-name ~ ") + c.step, "events 1 1", "undo",
                                      "idle", "events 1 1"};
    device_run r = run_device(opened("/data/one.xpj", steps), with(kOne));
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
    std::vector<std::string> lists = lists_of(r.out, "1 1");
    ASSERT_EQ(lists.size(), 2u) << r.out;
    std::string was = "event 1000 kind=3 flag=0 velocity=0.5 note=38 play=100 length=240 ";
    EXPECT_FALSE(contains(lists[0], was)) << c.step << ": " << lists[0];
    EXPECT_TRUE(contains(lists[0], std::string("Length") == c.step ? "velocity=0.5 note=38 " : " length=240 "))
        << "the other field stays: " << lists[0];
    EXPECT_TRUE(contains(lists[1], was)) << "one Undo: " << lists[1];
  }
}
