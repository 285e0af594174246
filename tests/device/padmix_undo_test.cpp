// Pad Mix's K1 from the strip's own level, heard, and its one undo step per gesture; the strip
// after Undo and Redo of an insert and of an Out; a pad insert the stock does not load.
#include <cmath>

#include "tests/device/device.h"
#include "tests/device/sox_reference.h"

namespace {

constexpr int kWindow = 12;  // periods of each heard window; the first two are left out

struct levels {
  double left = 0, right = 0;
};

// The codec's RMS over periods [from + 2, from + kWindow) of its S32 stereo output.
levels heard(const std::string& raw, int from) {
  levels l;
  size_t first = size_t(from + 2) * kPeriod, last = size_t(from + kWindow) * kPeriod;
  for (size_t f = first; f < last && (f + 1) * 8 <= raw.size(); f++) {
    int32_t s[2];
    memcpy(s, &raw[f * 8], 8);
    l.left += double(s[0]) * s[0];
    l.right += double(s[1]) * s[1];
  }
  double n = double(last - first);
  l.left = std::sqrt(l.left / n), l.right = std::sqrt(l.right / n);
  return l;
}

double db(double a, double b) { return 20 * std::log10(a / b); }

// The pad's level p at the codec against the unity level: 40·log10(p / unity) dB.
double want_db(double p) { return 40 * std::log10(p / kUnity); }

// One drum track whose A01 holds a 1 kHz tone, A01 playing; Pad Mix opens on the Pad level.
std::vector<std::string> tone_on_a01(const std::string& tone, int mode) {
  return {kScreensFound,         kSetterFound,        kKnobFxFound,   "project-load /data/p.xpj",
          "pad-load 1 1 " + tone, "mod-takeover " + std::to_string(mode) + " " + std::to_string(mode),
          "pad 0 127",           "idle",              "audio " + std::to_string(kWindow),
          "note 1 127",          "note 1 0",          "mod-page-text Pad FX, Pad"};
}

device_run run(std::vector<std::string> script, const std::vector<std::string>& more) {
  device_options opt;
  opt.pre = {"printf 'vaz-project 1\\ntrack drum A\\n' > /data/p.xpj"};
  opt.env = {"BRAKMOD_DEBUG=1"};
  script.insert(script.end(), more.begin(), more.end());
  script.push_back("quit");
  return run_device(script, opt);
}

double number_after(const std::string& out, const std::string& key, size_t from = 0) {
  size_t at = out.find(key, from);
  return at == std::string::npos ? -1 : atof(out.c_str() + at + key.size());
}

}  // namespace

// K1 on the pad strip starts from the pad's own level in each takeover mode: the stand-in holds
// the level the knob gave, the tone moves by 40·log10(p / unity) dB on both sides, and the K1
// cell reads the level.
TEST(PadmixUndo, PadK1StartsFromThePadsLevel) {
  const std::string tone = test_dir() + "/tone.wav";
  ASSERT_TRUE(make_tone(tone, 3));
  struct turn {
    int mode;
    std::vector<std::string> ccs;
    double level;
    const char* cell;
  };
  // pickup catches the level as the knob passes it; scale moves from the level by its share of
  // the way left; jump takes the knob's value
  const turn turns[] = {{0, {"cc 16 89", "idle", "cc 16 90"}, 90.0 / 127, "+0.0"},
                        {1, {"cc 16 64", "idle", "cc 16 65"}, 0.712583, "+0.1"},
                        {2, {"cc 16 100"}, 100.0 / 127, "+1.8"}};
  for (const turn& t : turns) {
    std::vector<std::string> more = t.ccs;
    more.insert(more.end(), {"idle", std::string("mod-page-text Vol: ") + t.cell, "pad-gain 1 1",
                             "audio " + std::to_string(kWindow)});
    device_run r = run(tone_on_a01(tone, t.mode), more);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_FALSE(contains(r.out, "timeout")) << "mode " << t.mode << "\n" << r.out << r.log();
    EXPECT_NEAR(number_after(r.out, "pad-gain 1 1 volume="), t.level, 2e-6) << "mode " << t.mode << "\n" << r.out;
    std::string raw = r.file("tmp/codec_out.raw");
    levels before = heard(raw, 0), after = heard(raw, kWindow);
    ASSERT_GT(before.left, 1e6) << "the tone is heard";
    EXPECT_NEAR(db(after.left, before.left), want_db(t.level), 0.02) << "mode " << t.mode;
    EXPECT_NEAR(db(after.right, before.right), want_db(t.level), 0.02) << "mode " << t.mode;
  }
}

// A K1 write is the stock's undoable parameter write: Undo gives back the level from before it
// and Redo the new one, on the pad strip and on the track strip, heard.
TEST(PadmixUndo, OneUndoGivesBackTheLevelFromBeforeTheTurn) {
  const std::string tone = test_dir() + "/tone.wav";
  ASSERT_TRUE(make_tone(tone, 3));
  const std::string steps = "audio " + std::to_string(kWindow);
  for (bool track : {false, true}) {
    std::vector<std::string> more;
    if (track) more = {"note 12 127", "note 12 0", "mod-page-text Pad FX, Track"};
    more.insert(more.end(), {"cc 16 110", "idle", steps,
                             track ? "until outs 1 volume ~ volume=0.866" : "until pad-gain 1 1 ~ volume=0.866",
                             "undo", "idle", track ? "outs 1 volume" : "pad-gain 1 1", steps, "redo", "idle",
                             track ? "outs 1 volume" : "pad-gain 1 1"});
    device_run r = run(tone_on_a01(tone, 2), more);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_FALSE(contains(r.out, "timeout")) << r.out << r.log();
    EXPECT_TRUE(contains(r.out, "undo 0 1\n")) << "one step, undone\n" << r.out;
    const std::string key = track ? "outs 1 program=2,0 volume=" : "pad-gain 1 1 volume=";
    EXPECT_NEAR(number_after(r.out, key, r.out.find("undo ")), kUnity, 2e-6) << r.out;
    EXPECT_NEAR(number_after(r.out, key, r.out.find("redo ")), 110.0 / 127, 2e-6) << r.out;
    std::string raw = r.file("tmp/codec_out.raw");
    levels before = heard(raw, 0), moved = heard(raw, kWindow), undone = heard(raw, 2 * kWindow);
    EXPECT_NEAR(db(moved.left, before.left), want_db(110.0 / 127), 0.02) << (track ? "track" : "pad");
    EXPECT_NEAR(db(undone.left, before.left), 0.0, 0.02) << (track ? "track" : "pad");
    EXPECT_NEAR(db(undone.right, before.right), 0.0, 0.02) << (track ? "track" : "pad");
  }
}

// Undo and Redo of a pad insert, of its enable and of its delete leave the strip showing what
// the stock holds, without leaving Pad Mix.
TEST(PadmixUndo, TheStripFollowsUndoAndRedoOfAnInsert) {
  const std::string tone = test_dir() + "/tone.wav";
  ASSERT_TRUE(make_tone(tone, 1));
  const char* chain = "chain track 1 pad 1";
  device_run r = run(tone_on_a01(tone, 2),
                     {"put /tmp/brakmod.cmd pmload 12 1", "mod-page-text 1  > Delay", chain, "undo", "idle",
                      "mod-page-text 1  > Empty", chain, "redo", "idle", "mod-page-text 1  > Delay",
                      // the enable toggle (ENCODER PUSH on the row), then its Undo
                      "note 111 127", "note 111 0", "wait-log padmix: slot 1 enable toggled", "idle", chain, "undo",
                      "idle", chain, "redo", "idle", chain, "mod-page-text 1  > Delay"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out << r.log();
  EXPECT_EQ(count_of(r.out, "chain track 1 pad 1 on=1 count=4 0=12'ADly' 1=- 2=- 3=-\n"), 2u) << r.out;
  EXPECT_EQ(count_of(r.out, "chain track 1 pad 1 on=1 count=4 0=12'ADly'off 1=- 2=- 3=-\n"), 2u) << r.out;
  EXPECT_TRUE(contains(r.out, "undo 1 1\nchain track 1 pad 1 on=1 count=4 0=12'ADly' 1=-")) << r.out;
  EXPECT_TRUE(contains(r.out, "chain track 1 pad 1 on=1 count=4 0=- 1=- 2=- 3=-\n")) << r.out;
}

// A pad insert the stock does not load shows a notice and leaves no undo step: the next Undo
// takes back the step before it.
TEST(PadmixUndo, AFailedPadInsertSaysSoAndMakesNoStep) {
  const std::string tone = test_dir() + "/tone.wav";
  ASSERT_TRUE(make_tone(tone, 1));
  const char* chain = "chain track 1 pad 1";
  device_run r = run(tone_on_a01(tone, 2),
                     {"put /tmp/brakmod.cmd pmload 12 2", "mod-page-text 2  Delay", "slot-fail 1", "note 14 127",
                      "note 14 0", "mod-page-text Select Effect", "note 111 127", "note 111 0", "cc 100 1",
                      "mod-page-text > Delay", "note 111 127", "note 111 0", "mod-page-text INSERT FAILED", chain,
                      "note 14 127", "note 14 0", "mod-page-text Out: Trk 1", "undo", "idle", chain});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out << r.log();
  EXPECT_TRUE(contains(r.out, "chain track 1 pad 1 on=1 count=4 0=- 1=12'ADly' 2=- 3=-\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "undo 0 2\nchain track 1 pad 1 on=1 count=4 0=- 1=- 2=- 3=-\n"))
      << "the Undo after the failed insert took back the load before it\n"
      << r.out;
  EXPECT_TRUE(contains(r.log(), "no effect in slot 0 after the load -- no undo step")) << r.log();
}

// Undo of an Out change shows the stock's route again at the next refresh, and Redo the new one.
TEST(PadmixUndo, TheStripShowsTheOutAfterUndo) {
  const std::string tone = test_dir() + "/tone.wav";
  ASSERT_TRUE(make_tone(tone, 1));
  device_run r = run(tone_on_a01(tone, 2), {"note 12 127", "note 12 0", "mod-page-text Pad FX, Track",
                                            "mod-page-text Master", "cc 18 0", "idle", "mod-page-text Sub 1",
                                            "wait-log padmix: Out of 1 Tracks: one undo step", "outs 1", "undo",
                                            "idle", "outs 1", "mod-page-text Master", "redo", "idle",
                                            "mod-page-text Sub 1"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out << r.log();
  EXPECT_TRUE(contains(r.out, "outs 1 program=1,0\nundo 0 1\nouts 1 program=2,0\n")) << r.out;
}
