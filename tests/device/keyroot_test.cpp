// Key roots on the simulated device: SHIFT with the encoder or K1 on the Sample screen turns the
// selected pad's root from its default through Off to C3, each step an undo step "Keys Root",
// shown over K1 and K2 and logged by the command file's "rootget"; SHIFT+K2 sets the sample's key.
#include "tests/device/device.h"

namespace {

std::vector<std::string> sample_screen_with_shift() {
  return {kScreensFound, kSetterFound, "select-pad 0", "current-pad 0", "note 6 127", "note 6 0", "touch 10 220",
          "note 49 127"};
}

// The encoder steps from the default through Off to C3; SHIFT+K1 turns by the knob's movement
// since its last value, so +5 from the default goes straight to C3. Each turn is one "Keys Root"
// step that Undo takes back.
TEST(KeyRoot, TheEncoderAndKOneTurnTheRootAsUndoSteps) {
  struct Case {
    const char* what;
    std::vector<std::string> turns;
    const char* undone;
  } cases[] = {
      {"encoder",
       {"cc 100 1", "wait-log keys: pad value set to 1 (root -1)", "mod-page-text Root: Off", "cc 100 1"},
       "wait-log keys: rootget cur 1 | 0:1 1:0"},
      {"K1", {"cc 16 64", "cc 16 69"}, "wait-log keys: rootget cur 0 | 0:0 1:0"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> steps = sample_screen_with_shift();
    steps.push_back("mod-page-text Root: (C3)");
    steps.insert(steps.end(), c.turns.begin(), c.turns.end());
    for (const char* s : {"wait-log keys: pad value set to 61 (root 60)", "mod-page-text Root: C3", "note 49 0", "undo-name",
                          "put /tmp/brakmod.cmd rootget 0 1", "wait-log keys: rootget cur 61 | 0:61 1:0", "undo",
                          "put /tmp/brakmod.cmd rootget 0 1"})
      steps.push_back(s);
    steps.insert(steps.end(), {c.undone, "quit"});
    device_options opt;
    opt.env = {"BRAKMOD_SYNTH=1"};
    device_run r = run_device(steps, opt);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_FALSE(contains(r.out, "timeout")) << c.what << "\n" << r.out;
    EXPECT_TRUE(contains(r.out, "undo-name \"Keys Root\"")) << c.what << "\n" << r.out;
    EXPECT_FALSE(contains(r.log(), "(no undo step)")) << r.log();
    EXPECT_FALSE(contains(r.log(), "pad value set to 5 ")) << c.what << "\n" << r.log();
  }
}

TEST(KeyRoot, ADefaultRootShowsWhatTheKeyboardPlays) {
  struct Case {
    const char* conf;
    const char* shown;
  } cases[] = {{"", "mod-page-text Root: (C3)"}, {"keysdefault=0", "mod-page-text Root: (Off)"}};
  for (const Case& c : cases) {
    device_options opt;
    opt.pre = {std::string("printf '") + c.conf + "\\n' > /media/VAZSD/brakmod.conf"};
    std::vector<std::string> steps = sample_screen_with_shift();
    steps.push_back(c.shown);
    steps.push_back("quit");
    device_run r = run_device(steps, opt);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_FALSE(contains(r.out, "timeout")) << c.conf << "\n" << r.out;
  }
}

// A refused submission leaves no undo step and no node of the freed command in the cell's
// listeners: the root is set directly, and the next turn builds and refuses again cleanly.
TEST(KeyRoot, ARefusedUndoStepStillSetsTheRoot) {
  std::vector<std::string> steps = sample_screen_with_shift();
  for (const char* s : {"mod-page-text Root: (C3)", "cc 100 1", "wait-log keys: pad value set to 1 (root -1) (no undo step)",
                        "mod-page-text Root: Off", "cc 100 1", "wait-log keys: pad value set to 61 (root 60) (no undo step)",
                        "note 49 0", "undo-name", "put /tmp/brakmod.cmd rootget 0 1", "wait-log keys: rootget cur 61 | 0:61 1:0",
                        "quit"})
    steps.push_back(s);
  device_options opt;
  opt.env = {"BRAKMOD_SYNTH=1", "SIM_SUBMIT_FAIL=1"};
  device_run r = run_device(steps, opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  EXPECT_FALSE(contains(r.out, "undo-name \"Keys Root\"")) << r.out;
}

// The encoder turns the root with K1's third in focus and the key with K2's; in the right third
// it stays the stock's.
TEST(KeyRoot, TheEncoderInTheRightThirdIsLeftToTheStock) {
  struct Case {
    const char* touch;
    bool stock_sees;
  } cases[] = {{"touch 300 220", true}, {"touch 10 220", false}};
  for (const Case& c : cases) {
    std::vector<std::string> steps = sample_screen_with_shift();
    for (const char* s : {"mod-page-text Root: (C3)", c.touch, "trace", "cc 100 1", "idle", "trace", "quit"}) steps.push_back(s);
    device_run r = run_device(steps, {});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
    EXPECT_EQ(contains(r.out, "cc 100 1\n"), c.stock_sees) << c.touch << "\n" << r.out;
    EXPECT_EQ(contains(r.log(), "keys: pad value set"), !c.stock_sees) << c.touch << "\n" << r.log();
  }
}

// SHIFT+K2 sets the sample's key as heard: two steps up from none is C# major, stored less the
// pad's tune of +2 semitones (B, 2 above A).
TEST(KeyRoot, ShiftKTwoSetsTheSamplesKeyLessThePadsTune) {
  device_options opt;
  opt.pre = {"printf 'vaz-project 1\\ntrack drum A\\n' > /data/p.xpj", "printf 'autokey=0\\n' > /media/VAZSD/brakmod.conf",
             std::string(SOX_PATH) + " -D -n -r 44100 -c 1 -b 16 /data/Tone.wav synth 0.5 sine 440"};
  device_run r = run_device({kScreensFound, kSetterFound, "project-load /data/p.xpj", "select-pad 0", "current-pad 0",
                             "sample-load /data/Tone.wav", "pad-param 0 1043 0.527778", "pad-param 0 1044 0.5",
                             "sample-key 0", "note 6 127", "note 6 0", "note 49 127", "mod-page-text Root: (C3)",
                             "cc 17 64", "cc 17 66", "until sample-key 0 ~ pitch=2 mode=1 has=1", "note 49 0", "quit"},
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  EXPECT_TRUE(contains(r.out, "sample-key 0 none\n") || contains(r.out, "has=0\n")) << "no key before\n" << r.out;
}

}  // namespace

// The command file's "polyget" logs a pad's Poly/Mono value as the stock keeps it.
TEST(KeyRoot, PolygetLogsThePadsMonoFlag) {
  device_options opt;
  opt.env = {"BRAKMOD_SYNTH=1"};
  device_run r = run_device({kScreensFound, kSetterFound, "select-pad 0", "put /tmp/brakmod.cmd polyget 0",
                             "wait-log polyget: pad 0 mono 0", "poly 0 mono", "put /tmp/brakmod.cmd polyget 0",
                             "wait-log polyget: pad 0 mono 1", "quit"},
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out << r.log();
}
