// Chord voices on the simulated device: two 16 Levels pads of one source pad sound one note with
// two tunes; the stock ends every voice of a note at once, the library only the released pad's.
#include "tests/device/sox_reference.h"

namespace {

// A sine of four seconds on pad A01, 16 Levels of type Tune on it: pad 0 plays -8 semitones,
// pad 5 plays -3.
device_run run_pads(std::vector<std::string> then, bool mod = true, std::vector<std::string> env = {}) {
  const std::string tone = test_dir() + "/tone.wav";
  if (!run("sox -q -n -r 44100 -b 16 -c 2 " + shell_quote(tone) + " synth 4 sine 440 vol 0.5")) return {};
  device_options opt;
  opt.mod = mod;
  opt.env = env;
  opt.pre = {"printf 'vaz-project 1\\ntrack drum A\\n' > /data/p.xpj"};
  std::vector<std::string> steps = {mod ? kScreensFound : "until objects ~ object SampleScreen", "project-load /data/p.xpj", "pad-load 1 1 " + tone, "select-pad 0",
                                    "current-pad 0", "l16 button", "l16 type 1"};
  if (mod) steps.push_back("wait-log kchord-16l: wrap installed");
  steps.insert(steps.end(), {"l16-pad 0 100", "l16-pad 5 100", "until audio 1 ; voices ~ tune=-3 slice=-1\n"});
  steps.insert(steps.end(), then.begin(), then.end());
  steps.push_back("quit");
  return run_device(steps, opt);
}

const char kBothSound[] = "tune=-8 slice=-1\n";

TEST(KeysChord, ReleasingOneOfTwoPadsEndsOnlyItsTones) {
  device_run r = run_pads({"l16-pad 0 0", "until audio 1 ; voices ~ voices active=1 ", "voices",
                           "wait-log kchord: filtered releases=0 live=1 voices kept=1 (16L note-offs 1)", "l16-pad 5 0",
                           "until audio 1 ; voices ~ voices active=0 ", "voices"},
                          true, {"BRAKMOD_DEBUG=1"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  EXPECT_TRUE(contains(r.out, kBothSound)) << r.out;
  // after the first release: pad 5's tone sounds on and its note stays held
  EXPECT_TRUE(contains(r.out, "voices active=1 ") && contains(r.out, "held count=1 notes=36 ")) << r.out;
  EXPECT_FALSE(contains(r.out, "tune=-3 slice=-1 released")) << r.out;
  // the last release ends every tone and the hold
  EXPECT_TRUE(contains(r.out, "held count=0 notes=- ")) << r.out;
}

TEST(KeysChord, WithoutTheLibraryOneReleaseEndsBothPads) {
  device_run r = run_pads({"l16-pad 0 0", "until audio 1 ; voices ~ voices active=0 ", "voices"}, false);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  EXPECT_TRUE(contains(r.out, "held count=0 notes=- ")) << r.out;
}

TEST(KeysChord, AKnownCallerEndsTheVoicesOfItsToneOnly) {
  device_run r = run_pads({"note-end seq 36 -8", "until audio 1 ; voices ~ voices active=1 ", "voices",
                           "note-end midi 36 -3", "until audio 1 ; voices ~ voices active=0 "});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  EXPECT_TRUE(contains(r.out, "tune=-3 slice=-1\nheld count=")) << r.out;
}

// Scale mode's chords on the same: C Major with "1-5", pad 0 sounds tunes 0 and 7, pad 1 tunes 2
// and 9, all on the source pad's one note. Releasing pad 0 ends its two tones only: the chord
// capture records what Scale mode's mapping and chord tones gave, and the k5 probe logs the
// release it wraps beneath.
TEST(KeysChord, AScaleChordPadReleasedEndsOnlyItsTones) {
  const std::string tone = test_dir() + "/tone.wav";
  ASSERT_TRUE(run("sox -q -n -r 44100 -b 16 -c 2 " + shell_quote(tone) + " synth 4 sine 440 vol 0.5"));
  device_options opt;
  opt.env = {"BRAKMOD_DEBUG=1"};
  opt.pre = {"printf 'vaz-project 1\\ntrack drum A\\n' > /data/p.xpj",
             "printf 'scalekey=0\\nscaletype=1\\nchord=8\\n' > /media/VAZSD/brakmod.conf"};
  device_run r = run_device({kScreensFound, kSetterFound, kPopupsReady, "project-load /data/p.xpj", "pad-load 1 1 " + tone,
                             "select-pad 0", "current-pad 0", "wait-log kchord-16l: wrap installed", "l16 button",
                             "l16 button", "l16 button", "until objects ~ popup \"16 Level\" \"Scale\"", "l16-pad 0 100",
                             "l16-pad 1 100", "until audio 1 ; voices ~ tune=9 slice=-1\n", "voices", "l16-pad 0 0",
                             "until audio 1 ; voices ~ voices active=2 ", "voices", "wait-log k5: REL-END ", "quit"},
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  size_t after = r.out.rfind("voices active=2 ");
  ASSERT_NE(after, std::string::npos) << r.out;
  std::string left = r.out.substr(after, r.out.find("held count=", after) - after);
  EXPECT_TRUE(contains(left, "tune=2 slice=-1\n") && contains(left, "tune=9 slice=-1\n")) << r.out;
  EXPECT_FALSE(contains(left, "tune=0 slice=-1") || contains(left, "tune=7 slice=-1")) << r.out;
  std::string log = r.log();
  EXPECT_TRUE(contains(log, "k5-rel: wrap installed") && contains(log, "kchord-rel: wrap installed")) << log;
  // the release saw the note's four voices and left the two of pad 1 sounding
  EXPECT_TRUE(contains(log, " note=36 in_off_ra=0x")) << log;
  EXPECT_TRUE(contains(log, " voices=4 recmods=")) << log;
  EXPECT_TRUE(contains(log, "same_note=4 gate_on_eq=") && contains(log, " gate_on_after=2 ")) << log;
}

}  // namespace
