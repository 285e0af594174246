// The pad chain and the SEQ and PAD BANK picks on the simulated device: what reaches the stock
// pad and note handlers.
#include "tests/device/device.h"

namespace {
const char kReady[] = "wait-log context: PadBankControls";
}

// Two presses that arrive together, with a 45 ms guard: the second and its release never
// reach the stock; once the guard has passed, a press sounds.
TEST(Pads, ADoubleHitIsSwallowedWithItsRelease) {
  device_options opt;
  opt.env = {"BRAKMOD_DEBUG=1"};
  opt.pre = {"echo padguard=3 > /media/VAZSD/brakmod.conf"};
  // the guard holds once the card's settings are read
  device_run r = run_device({kReady, "wait-log settings: loaded", "trace", "pad 2 100 2 0 2 90 2 0", "idle", "trace",
                             "until pad 2 80 ; pad 2 0 ; idle ; trace ~ pad 2 80", "quit"},
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "trace end\npad 2 100\npad 2 0\ntrace end\npad 2 80\npad 2 0\ntrace end\n")) << r.out;
  EXPECT_TRUE(contains(r.log(), "padguard: pad 3 press after ")) << r.log();
}

TEST(Pads, SeqReachesTheStockAsATapOrBeforeTheButtonThatEndsItsHold) {
  device_run r = run_device({kReady, kScreensFound, "note 6 127", "note 6 0", "trace", "note 7 127", "trace", "note 7 0", "trace",
                             "note 6 127", "note 6 0", "note 7 127", "note 82 127", "note 82 0", "note 7 0", "trace",
                             "quit"});
  ASSERT_EQ(r.status, 0) << r.out;
  // held on the Sample screen, SEQ waits; its release taps it into the stock
  EXPECT_TRUE(contains(r.out, "note 6 0\ntrace end\ntrace end\nnote 7 127\nnote 7 0\ntrace end\n")) << r.out;
  // PLAY during the hold: the stock gets SEQ first, then PLAY, and SEQ's release as it comes
  EXPECT_TRUE(contains(r.out, "note 7 127\nnote 82 127\nplay count-in 1\nnote 82 0\nnote 7 0\ntrace end\n")) << r.out;
}

TEST(Pads, PadBankWithShiftTakesThePadAndAloneLetsTheStockPickABank) {
  device_options opt;
  opt.env = {"BRAKMOD_DEBUG=1"};
  device_run r = run_device({kReady, "trace", "note 35 127", "pad 1 100", "pad 1 0", "note 49 127", "pad 13 100",
                             "pad-pressure 13 40", "pad 13 0", "note 49 0", "note 35 0", "trace", "quit"},
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "note 35 127\npad 1 100\npad 1 0\nnote 49 127\nnote 49 0\nnote 35 0\ntrace end\n"))
      << r.out;
  EXPECT_TRUE(contains(r.log(), "trksel: SHIFT+PAD BANK+pad 14\n")) << r.log();
  EXPECT_TRUE(contains(r.log(), "trksel_pad: capture installed")) << r.log();
}

// Bank B, then SEQ + pad 3 on the Sample screen while the transport plays: sequence 19 waits for
// the next bar; with the transport stopped a pick is at once. The pick needs the Sequencer, found
// a pass after the screens at times.
TEST(Pads, SeqAndAPadQueueASequenceUntilTheNextBar) {
  device_run r = run_device({kReady, kScreensFound, kSequencerFound, "note 35 127", "pad 1 100", "pad 1 0", "note 35 0",
                             "transport 0 1 0 0", "note 6 127", "note 6 0", "note 7 127", "pad 2 100", "pad 2 0",
                             "note 7 0", "idle",
                             "wait-log trksel: SEQ + pad: sequence S19", "sequence", "bar", "idle",
                             "wait-log trksel: queued S19 plays now", "sequence", "transport 0 0 0 0", "note 7 127",
                             "pad 3 100", "pad 3 0", "note 7 0", "idle", "sequence", "trace", "quit"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "wait-log timeout")) << r.out << r.log();
  EXPECT_TRUE(contains(r.log(), "trksel: SEQ + pad: sequence S19 (from S01) queued\n")) << r.log();
  EXPECT_TRUE(contains(r.out, "sequence current=1 pending=19\nsequence current=19 pending=0\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "sequence current=20 pending=0\n")) << r.out;
  EXPECT_TRUE(contains(r.log(), "trksel: SEQ + pad: sequence S20 (from S20)\n")) << r.log();
  // the picks' pads and SEQ itself never reached the stock
  EXPECT_FALSE(contains(r.out, "pad 2 100")) << r.out;
  EXPECT_FALSE(contains(r.out, "note 7 127")) << r.out;
}

namespace {
// A project of six drum tracks, loaded before the script goes on.
const char kSixTracks[] =
    "printf 'vaz-project 1\\ntrack drum T1\\ntrack drum T2\\ntrack drum T3\\ntrack drum T4\\ntrack drum T5\\n"
    "track drum T6\\n' > /data/six.xpj";
}  // namespace

// PAD BANK held, the encoder two steps from track 2 of 6: pad 4 lights white, the current track
// full green, the other tracks dimmed; at PAD BANK's release track 4 becomes current.
TEST(Pads, TheEncoderPicksATrackShownWhiteOnItsPad) {
  device_options opt;
  opt.pre = {kSixTracks};
  device_run r = run_device({kReady, "project-load /data/six.xpj", "track 2", "note 35 127", "idle", "cc 100 1",
                             "cc 100 1", "idle", "audio 1", "lights", "track", "note 35 0", "idle", "track", "quit"},
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "light 0 00 13 00\nlight 1 00 7f 00\nlight 2 00 13 00\nlight 3 7f 7f 7f\nlight 4 00 13 00\nlight 5 00 13 00\nlight 6 00 00 00\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "lights end\ntrack current=2 mute-mode=off\ntrack current=4 mute-mode=off\n")) << r.out;
}

// Mute mode on for track 1; selecting track 3 from the UI thread hands the switch to the audio
// thread, so Mute mode shows track 3; with no audio running the selection goes ahead alone.
TEST(Pads, MuteModeFollowsTheSelectedTrack) {
  device_options opt;
  opt.pre = {kSixTracks};
  opt.env = {"SIM_AUDIO=realtime"};
  device_run r = run_device({kReady, "project-load /data/six.xpj", "note 43 127", "note 43 0", "idle", "track",
                             "track 3", "quit"},
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "track current=1 mute-mode=on on 1\ntrack current=3 mute-mode=on on 3\n")) << r.out;
  device_options quiet_options;
  quiet_options.pre = {kSixTracks};
  device_run quiet = run_device({kReady, "project-load /data/six.xpj", "note 43 127", "note 43 0", "idle", "track 3",
                                 "quit"},
                                quiet_options);
  ASSERT_EQ(quiet.status, 0) << quiet.out;
  EXPECT_TRUE(contains(quiet.out, "track current=3 mute-mode=on on 1\n")) << quiet.out;
  EXPECT_TRUE(contains(quiet.log(), ": off 0 on 0\n")) << quiet.log();
}

// Saved with track 3 current, the project stores track 1 as current; loaded with track 5 armed,
// track 5 becomes current; loaded with none armed, the current track is armed.
TEST(Pads, SavingStoresTheFirstTrackAndLoadingMakesTheArmedTrackCurrent) {
  device_options opt;
  opt.pre = {kSixTracks,
             "printf 'vaz-project 1\\ntrack drum A\\ntrack drum B\\ntrack drum C\\ntrack drum D\\ntrack drum E\\n"
             "arm\\n' > /data/armed.xpj"};
  device_run r = run_device({kReady, "project-load /data/six.xpj", "track 3", "project-save /data/saved.xpj",
                             "project-load /data/armed.xpj", "idle", "track", "project-load /data/six.xpj", "idle",
                             "project", "quit"},
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.file("data/saved.xpj"), "current 0\n")) << r.file("data/saved.xpj");
  EXPECT_TRUE(contains(r.out, "track current=5 mute-mode=off\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "track drum T1\nroute 2 0 3 0 1 1\narm\ntrack drum T2\n")) << r.out;
}

// The Sample screen's label with sequence 3 and track 1 current and pad 21 (bank B, pad 5).
TEST(Pads, TheSampleLabelShowsSequenceTrackAndPad) {
  device_options opt;
  opt.pre = {kSixTracks};
  device_run r = run_device({kReady, "project-load /data/six.xpj", "sequence 3", "note 35 127", "pad 1 100", "pad 1 0",
                             "note 35 0", "note 6 127", "note 6 0", "pad 4 100", "pad 4 0", "idle",
                             "mod-page-text S03 T01 B05", "quit"},
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "S03 T01 B05")) << r.out;
}
