// To Seq's take paths on the device, each through the stock Looper as a user drives it: the
// first pass of a take heard in time on every layer and released before the loop comes round,
// a free take, a take layering onto its pad's note, a tap that stops a take, the metronome and
// the Tuner.
#include "tests/device/sox_reference.h"
#include "tests/device/toseq_device.h"

namespace {

// The voice lines of the nth `voices` answer.
std::string voices_at(const std::string& out, int nth) {
  size_t at = std::string::npos;
  for (int i = 0; i <= nth; i++) at = out.find("voices active=", at == std::string::npos ? 0 : at + 1);
  if (at == std::string::npos) return "";
  std::string lines;
  for (size_t line = out.find('\n', at) + 1; out.compare(line, 6, "voice ") == 0; line = out.find('\n', line) + 1)
    lines += out.substr(line, out.find('\n', line) + 1 - line);
  return lines;
}

}  // namespace

// A1 holds a second layer of 4 s. A take over the one-bar loop (bar 4) of A01 completes just past
// the loop start: its first pass starts both layers forward by the same frames, then ends them
// before the loop comes round, though the second layer's sample runs on past it.
TEST(ToSeqTake, TheFirstPassMovesEveryLayerAndIsReleasedBeforeTheLoopComesRound) {
  std::string layer = test_dir() + "/layer.wav";
  ASSERT_TRUE(make_tone(layer, 4));
  device_run r = run_device({kToSeqInit, kSettingsLoaded, kScreensFound, kSequencerFound, kControllerFound,
                             kMidiHandlerFound, "project-load /data/p.xpj", kTrackClip, "pad-layer 1 1 2 " + layer,
                             "go SampleRecordScreen", "until call context_sample_record_active ~ -> 1", "loop 1 4 4",
                             "transport 11520 1 0 0", "take seq 1", "take 0", "wait-log tseq: armed pad=0", "take rec",
                             "audio 690", "take finish", "idle", "wait-log tseq: note added pad=0", "audio 2", "voices",
                             "audio 700", "voices", "wait-log tseq: pad trigger released", "quit"},
                            toseq_on());
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out << r.log();
  ASSERT_TRUE(contains(r.out, "pad-layer 0")) << r.out;
  std::string first = voices_at(r.out, 0);
  ASSERT_EQ(count_of(first, "voice pad=1 "), 2u) << first << r.log();
  unsigned from1 = 0, from2 = 0;
  ASSERT_EQ(sscanf(strstr(first.c_str(), "layer=1 "), "layer=1 from=%u", &from1), 1) << first;
  ASSERT_EQ(sscanf(strstr(first.c_str(), "layer=2 "), "layer=2 from=%u", &from2), 1) << first;
  EXPECT_GT(from1, 0u) << "the take plays from the frames already past its note\n" << first;
  EXPECT_EQ(from1, from2) << "every layer moves with the first\n" << first;
  EXPECT_TRUE(contains(r.out, "voices active=0 ")) << "released, not played out\n" << r.out;
}

namespace {

// The tick of the first note `note` in the last "events 1 1" answer, beside the stock's own note
// of the take, -1 when none.
long note_tick(const std::string& out, int note) {
  std::string notes = toseq_notes_of(out, out.rfind("events 1 1 count="));
  std::string key = " note=" + std::to_string(note) + " ";
  for (size_t line = 0; line < notes.size(); line = notes.find('\n', line) + 1) {
    std::string l = notes.substr(line, notes.find('\n', line) - line);
    long tick;
    if (contains(l, key) && sscanf(l.c_str(), "event %ld", &tick) == 1) return tick;
  }
  return -1;
}

}  // namespace

// Without the sequence bit a take lies where its recording began: mid-loop at the tap (A01), and
// after a tap right before the loop's end (A02), at the loop's start it recorded from.
TEST(ToSeqTake, AFreeTakeLiesWhereItsRecordingBeganAlsoAfterTheLoopWrap) {
  device_run r = run_device({kToSeqInit, kSettingsLoaded, kScreensFound, kSequencerFound, kControllerFound,
                             kMidiHandlerFound, "project-load /data/p.xpj", kTrackClip, "go SampleRecordScreen",
                             "until call context_sample_record_active ~ -> 1", "loop 1 4 4", "take seq 0",
                             "transport 13000 1 0 0", "take 0", "wait-log tseq: armed pad=0", "audio 20", "take finish",
                             "idle", "wait-log tseq: note added pad=0", "transport 15358 1 0 0", "take 1",
                             "wait-log tseq: armed pad=1", "audio 2", "wait-log tseq: free start after the loop wrap",
                             "audio 20", "take finish", "idle", "wait-log tseq: note added pad=1", "events 1 1",
                             "quit"},
                            toseq_on());
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out << r.log();
  EXPECT_EQ(note_tick(r.out, 36), 13000) << r.out;
  long wrapped = note_tick(r.out, 37);
  EXPECT_GE(wrapped, 11520) << r.out;
  EXPECT_LT(wrapped, 11520 + 20) << "a period or two past the loop start\n" << r.out;
  EXPECT_EQ(count_of(notes_of(r.out, 0), " length=3840 "), 2u) << r.out;
}

// With the Looper setting on, a take on a pad (A03) whose one note has the take's length lies on
// that note (7680, not the loop start 3840) and takes its place; the old take is not silenced.
TEST(ToSeqTake, ATakeLayersOntoItsPadsOneNoteOfTheTakeLength) {
  device_run r = run_device({kToSeqInit, kSettingsLoaded, kScreensFound, kSequencerFound, kControllerFound,
                             kMidiHandlerFound, "project-load /data/p.xpj", "go SampleRecordScreen",
                             "until call context_sample_record_active ~ -> 1", "loop 1 2 4",
                             "event-add 1 1 note 38 7680 1 11520", "event-add 1 1 note 37 960", "transport 3840 1 0 0",
                             "take seq 1", "take 2", "wait-log tseq: armed pad=2", "take rec", "audio 10",
                             "take finish", "idle", "wait-log tseq: note added pad=2", "events 1 1", "undo-name",
                             "quit"},
                            toseq_settings("toseq=1\noverdub=1\n"));
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out << r.log();
  std::string notes = toseq_notes_of(r.out, 0);
  EXPECT_EQ(count_of(notes, "event "), 3u) << "A01's and A02's notes stay\n" << r.out;
  EXPECT_EQ(note_tick(r.out, 38), 7680) << r.out;
  EXPECT_EQ(count_of(notes, " length=11520 "), 1u) << notes;
  EXPECT_TRUE(contains(r.out, take_undo_name("A03"))) << r.out;
  EXPECT_TRUE(contains(r.log(), "tseq: armed pad=2 seq=1 now=3840 loop=3840..15360 stopped=0 layer T=7680")) << r.log();
  EXPECT_FALSE(contains(r.log(), "tseq: silent pad 2 on")) << r.log();
}

// With the Looper setting on, a tap on another pad while the take records stops the take instead
// of chopping it: the take is A01's one note, and no take begins on A02.
TEST(ToSeqTake, ATapOnAnotherPadStopsTheTakeWithoutAChop) {
  device_run r = run_device({kToSeqInit, kSettingsLoaded, kScreensFound, kSequencerFound, kControllerFound,
                             kMidiHandlerFound, "project-load /data/p.xpj", kTrackClip, "go SampleRecordScreen",
                             "until call context_sample_record_active ~ -> 1", "loop 1 2 4", "transport 3840 1 0 0",
                             "take seq 1", "take 0", "wait-log tseq: armed pad=0", "take rec",
                             "until audio 1 ; take ~ state=3", "trace", "take 1", "idle",
                             "wait-log tseq: note added pad=0", "audio 5", "take", "trace", "events 1 1", "quit"},
                            toseq_settings("toseq=1\noverdub=1\n"));
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out << r.log();
  EXPECT_TRUE(contains(r.out, "take state=0 pad=0 ")) << "no take on A02\n" << r.out;
  EXPECT_FALSE(contains(r.out, "take chop pad=1")) << "the stock chop never ran\n" << r.out;
  std::string notes = toseq_notes_of(r.out, 0);
  EXPECT_EQ(count_of(notes, "event "), 1u) << r.out;
  EXPECT_EQ(note_tick(r.out, 36), 3840) << r.out;
}

// The metronome's beats in a To Seq take are not asked of its gate and stay silent; with To Seq
// switched off by B2 the next take's beat clicks.
TEST(ToSeqTake, TheMetronomeIsSilentInAToSeqTakeOnly) {
  device_run r = run_device({kToSeqInit, kSettingsLoaded, kScreensFound, kSequencerFound, kControllerFound,
                             kMidiHandlerFound, "project-load /data/p.xpj", "go SampleRecordScreen",
                             "until call context_sample_record_active ~ -> 1", "take seq 1", "transport 900 1 0 0",
                             "take 0", "wait-log tseq: armed pad=0", "audio 20", "take", "take cancel",
                             "wait-log tseq: cancelled before the recording started", "note 13 127", "note 13 0",
                             "until call settings_toseq ~ -> 0", "transport 1860 1 0 0", "take 0", "audio 20", "take",
                             "quit"},
                            toseq_on());
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out << r.log();
  EXPECT_TRUE(contains(r.out, "take state=1 pad=0 seq=1 frames=0 start=0 clicks=0 gated=1 ")) << r.out;
  EXPECT_TRUE(contains(r.out, "take state=1 pad=0 seq=1 frames=0 start=0 clicks=1 gated=2 ")) << r.out;
}

// A tap while the Tuner is open starts no take: it selects the pad the Tuner then reads.
TEST(ToSeqTake, ATapWithTheTunerOpenSelectsThePad) {
  std::vector<std::string> script = {kToSeqInit, kSettingsLoaded, kScreensFound, kSequencerFound, kControllerFound,
                                     kMidiHandlerFound, "project-load /data/p.xpj"};
  script.insert(script.end(), kOpenTuner.begin(), kOpenTuner.end());
  for (const char* line : {"select-pad", "take 5", "until select-pad ~ select-pad 5", "audio 5", "take", "quit"})
    script.push_back(line);
  device_run r = run_device(script, toseq_on());
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out << r.log();
  size_t before = r.out.find("select-pad ");
  EXPECT_NE(r.out.compare(before, 13, "select-pad 5\n"), 0) << "selected by the tap\n" << r.out;
  EXPECT_TRUE(contains(r.out, "take state=0 pad=-1 ")) << "no take\n" << r.out;
  EXPECT_TRUE(contains(r.log(), "tseq: Tuner open: pad 5 selected, no take")) << r.log();
}

// SHIFT and - on the Sample Record screen while a take records is refused with a notice: the
// last step, A01's take (or the stock's own note after it), stays.
TEST(ToSeqTake, ShiftMinusDuringATakeIsRefused) {
  device_run r = run_device({kToSeqInit, kSettingsLoaded, kScreensFound, kSequencerFound, kControllerFound,
                             kMidiHandlerFound, "project-load /data/p.xpj", kTrackClip, "go SampleRecordScreen",
                             "until call context_sample_record_active ~ -> 1", "loop 1 2 4", "transport 3840 1 0 0",
                             "take seq 1", "take 0", "wait-log tseq: armed pad=0", "take rec", "audio 5", "take finish",
                             "idle", "wait-log tseq: note added pad=0", "take 1", "wait-log tseq: armed pad=1",
                             "take rec", "until audio 1 ; take ~ state=3", "note 49 127", "note 55 127", "note 55 0",
                             "note 49 0", "mod-page-text Stop the recording first.", "idle", "undo-name", "events 1 1",
                             "quit"},
                            toseq_on());
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out << r.log();
  EXPECT_TRUE(contains(r.out, take_undo_name("A01"))) << r.out;
  EXPECT_EQ(note_tick(r.out, 36), 3840) << r.out;
  EXPECT_EQ(count_of(notes_of(r.out, 0), "event "), 1 + kStockTakeNotes) << "nothing undone\n" << r.out;
  EXPECT_TRUE(contains(r.log(), "recundo: undo blocked")) << r.log();
}

// With Step Edit closed the controller holds no list: the take's note still lands in the clip,
// one step with the take.
TEST(ToSeqTake, WithStepEditClosedTheTakeNoteStillLands) {
  device_options opt = toseq_on();
  opt.env = {"SIM_STEPEDIT_CLOSED=1"};
  device_run r = run_device({kToSeqInit, kSettingsLoaded, kScreensFound, kSequencerFound, kControllerFound,
                             kMidiHandlerFound, "project-load /data/p.xpj", kTrackClip, "go SampleRecordScreen",
                             "until call context_sample_record_active ~ -> 1", "loop 1 2 4", "transport 3840 1 0 0",
                             "take seq 1", "take 0", "wait-log tseq: armed pad=0", "take rec", "audio 5", "take finish",
                             "idle", "wait-log tseq: note added pad=0", "events 1 1", "undo-name", "quit"},
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out << r.log();
  EXPECT_EQ(note_tick(r.out, 36), 3840) << r.out;
  EXPECT_EQ(count_of(notes_of(r.out, 0), " length=11520 "), 1u) << r.out;
  EXPECT_TRUE(contains(r.out, take_undo_name("A01"))) << r.out;
  EXPECT_TRUE(contains(r.log(), "tseq: note added pad=0 T=3840 len=11520 (step edit closed)")) << r.log();
}
