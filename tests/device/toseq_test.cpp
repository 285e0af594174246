// To Seq on the device: a Looper take on a pad of the Sample Record screen becomes one note of
// that pad, in one Undo step with the take, and the pad's older notes go.
#include "tests/device/toseq_device.h"

// Sequence 1 loops bars 2-4 and holds a note of A01 and one of A02: the take recorded over the
// playing sequence with its sequence bit set lies at the loop start (3840, not the controller's
// insert tick 0) and lasts to the sequence end (11520 ticks); A02's note stays.
TEST(ToSeq, ATakeOnA01IsOneUndoStepWithOneNoteOfTheTake) {
  device_run r = run_device({kToSeqInit, kSettingsLoaded, kScreensFound, kSequencerFound, kControllerFound,
                             kMidiHandlerFound, "project-load /data/p.xpj", "go SampleRecordScreen",
                             "until call context_sample_record_active ~ -> 1", "loop 1 2 4",
                             "event-add 1 1 note 36 1920", "event-add 1 1 note 37 960", "events 1 1",
                             "transport 0 1 0 0", "take seq 1", "take 0", "wait-log tseq: armed pad=0", "take rec",
                             "audio 20", "take finish", "idle", "wait-log tseq: note added pad=0", "events 1 1",
                             "undo-name", "take", "undo", "undo-name", "events 1 1", "undo", "events 1 1", "quit"},
                            toseq_on());
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out << r.log();
  std::string log = r.log();
  size_t before = r.out.find("events 1 1 count="), after = r.out.find("events 1 1 count=", before + 1),
         once = r.out.find("events 1 1 count=", after + 1), twice = r.out.find("events 1 1 count=", once + 1);
  ASSERT_NE(twice, std::string::npos) << r.out;
  EXPECT_TRUE(contains(notes_of(r.out, before), "event 1920 kind=3")) << r.out;
  std::string taken = notes_of(r.out, after);
  EXPECT_TRUE(contains(taken, "event 960 kind=3 ")) << "A02's note stays\n" << r.out;
  EXPECT_TRUE(contains(taken, "event 3840 kind=3 ")) << r.out;
  EXPECT_TRUE(contains(taken, " note=36 ")) << r.out;
  EXPECT_TRUE(contains(taken, " length=11520 ")) << r.out;
  EXPECT_FALSE(contains(taken, "event 1920 ")) << "the older notes of A01 are gone\n" << r.out;
  const std::string group = "undo-name \"To\xC2\xA0Seq\xC2\xA0" "A01 \"";
  size_t first_name = r.out.find("undo-name \"");
  EXPECT_TRUE(contains(log, "tseq: one undo group \"To Seq A01\"\n")) << log;
#ifdef DEVICE_STOCK_130
  // no take note to skip in that build's table: the stock's own note of the take, at the
  // recording's start, stays beside To Seq's as the stock's edit after the take's one step
  EXPECT_FALSE(contains(log, "tseq_seqnote")) << log;
  EXPECT_EQ(count_of(taken, "event "), 3u) << r.out;
  // the recording begins on the audio thread once the transport moved on: its tick is the take's start
  std::string stock_note = "event " + std::to_string(take_start(r.out)) + " ";
  EXPECT_TRUE(contains(taken, stock_note + "kind=3 flag=0 velocity=1 note=36 ")) << r.out;
  EXPECT_NE(r.out.compare(first_name, group.size(), group), 0) << "the stock's note is the newest step\n" << r.out;
  EXPECT_EQ(r.out.compare(r.out.find("undo-name \"", first_name + 1), group.size(), group), 0) << r.out;
  EXPECT_FALSE(contains(notes_of(r.out, once), stock_note)) << "the first Undo takes the stock's note\n" << r.out;
  EXPECT_EQ(notes_of(r.out, twice), notes_of(r.out, before)) << "the next the take and its note\n" << r.out;
#else
  EXPECT_TRUE(contains(log, "tseq: stock note of pad 0 skipped (To Seq note)")) << log;
  EXPECT_EQ(count_of(taken, "event "), 2u) << r.out;
  EXPECT_EQ(r.out.compare(first_name, group.size(), group), 0) << r.out;
  EXPECT_EQ(notes_of(r.out, once), notes_of(r.out, before)) << "one Undo takes the take and its note\n" << r.out;
#endif
}

// A take tapped with the sequencer stopped starts the sequence itself at the loop start; the take
// still becomes one note there.
TEST(ToSeq, ATakeFromStopStartsTheSequenceAndLiesAtTheLoopStart) {
  device_run r = run_device({kToSeqInit, kSettingsLoaded, kScreensFound, kSequencerFound, kControllerFound,
                             kMidiHandlerFound, "project-load /data/p.xpj", kTrackClip, "go SampleRecordScreen",
                             "until call context_sample_record_active ~ -> 1", "loop 1 2 4", "transport", "take seq 1",
                             "take 0", "wait-log tseq: armed pad=0", "until audio 1 ; transport ~ running=1",
                             "until audio 1 ; take ~ state=3", "audio 20", "take finish", "idle",
                             "wait-log tseq: note added pad=0", "events 1 1", "quit"},
                            toseq_on());
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out << r.log();
  EXPECT_TRUE(contains(r.out, "transport position=0 running=0")) << "stopped at the tap\n" << r.out;
  std::string taken = notes_of(r.out, 0);
#ifdef DEVICE_STOCK_130
  EXPECT_EQ(count_of(taken, "event "), 2u) << "and the stock's own note of the take\n" << r.out;
#else
  EXPECT_EQ(count_of(taken, "event "), 1u) << r.out;
#endif
  EXPECT_TRUE(contains(taken, "event 3840 kind=3 ")) << r.out;
  EXPECT_TRUE(contains(taken, " length=11520 ")) << r.out;
}

// The command file's "trig" word plays a pad on the next audio tick through the MIDI handler and
// releases it after its hold.
TEST(ToSeq, TheTrigWordPlaysAPadThroughTheMidiHandler) {
  device_options opt = toseq_on();
  opt.env = {"BRAKMOD_DEBUG=1"};  // the command file's watcher
  device_run r = run_device({kToSeqInit, kSettingsLoaded, kScreensFound, kSequencerFound, kControllerFound,
                             kMidiHandlerFound, "project-load /data/p.xpj",
                             "pad-load 1 1 " + std::string(NOTES_DIR) + "/0_45.wav", "voices",
                             "put /tmp/brakmod.cmd trig 0 20", "until audio 1 ; voices ~ started=1",
                             "until audio 1 ; cat /tmp/brakmod.log ~ tseq: pad trigger released", "quit"},
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out << r.log();
  EXPECT_TRUE(contains(r.out, "voices active=0 notes=0 ")) << r.out;
  EXPECT_TRUE(contains(r.log(), "tseq: pad trigger played (ticks since T=0, offset +0 frames on 0 layers")) << r.log();
}
