// ERASE + pad asks first on the simulated device: more pads join the question across pad banks,
// and the erase of them all is one undo step.
#include "tests/device/device.h"

namespace {

const char kProject[] =
    "printf 'vaz-project 1\\ntrack drum T1\\nsample 0\\nsample 1\\nsample 20\\nsample 5\\n' > /data/kit.xpj";
const char kAlways[] = "printf 'askerasepad=1\\n' > /media/VAZSD/brakmod.conf";

device_run run(const std::vector<std::string>& steps) {
  // the erases go through the stock eraser, which the locator may find a pass after the screens
  std::vector<std::string> script = {"wait-log context: 32 of 32 stock screens found", "wait-log erasepad: ",
                                     kSetterFound, kEraserFound, "project-load /data/kit.xpj",
                                     "note 6 127", "note 6 0", "idle"};
  script.insert(script.end(), steps.begin(), steps.end());
  script.push_back("quit");
  device_options opt;
  opt.pre = {kProject, kAlways};
  return run_device(script, opt);
}

}  // namespace

// A01 asks for itself; A02, then B05 after PAD BANK, join; Do It! erases the three as one step,
// which Undo gives back whole.
TEST(ClearPad, TheQuestionGathersPadsAndErasesThemAsOneStep) {
  device_run r = run({"note 9 127", "pad 0 100", "pad 0 0", "note 9 0", "mod-page-text Erase Pad A01/T01?",
                      "pad 1 100", "pad 1 0", "note 35 127", "pad 1 100", "pad 1 0", "note 35 0", "pad 4 100",
                      "pad 4 0", "mod-page-text Erase 3 Pads/T01?", "mod-page-text A01 A02 B05", "project",
                      "note 14 127", "note 14 0", "wait-log clearpad: Sample pad=0", "idle", "project", "undo-name",
                      "undo", "project"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "mod-page-text timeout")) << r.out;
  const std::string all = "track drum T1\nroute 2 0 3 0 1 1\nsample 0\nsample 1\nsample 5\nsample 20\n";
  const std::string left = "track drum T1\nroute 2 0 3 0 1 1\nsample 5\narm\n";
  size_t asked = r.out.find("vaz-project 1\n" + all);
  ASSERT_NE(asked, std::string::npos) << "nothing erased while asked: " << r.out;
  EXPECT_TRUE(contains(r.out.substr(asked + 1), left)) << r.out;
  EXPECT_TRUE(contains(r.out, "undo-name \"Erase\xc2\xa0Pads\xc2\xa0T01 \"\n")) << r.out;
  EXPECT_TRUE(contains(r.out.substr(r.out.find("undo 0 1\n")), all)) << r.out;
  std::string log = r.log();
  EXPECT_TRUE(contains(log, "clearpad: add pad=1 (2 pads)\n")) << log;
  EXPECT_TRUE(contains(log, "clearpad: add pad=20 (3 pads)\n")) << log;
  EXPECT_TRUE(contains(log, "clearpad: answer Do It!\n")) << log;
}

// Cancel erases nothing, and the pads pressed while asked never played.
TEST(ClearPad, CancelErasesNothing) {
  device_run r = run({"note 9 127", "pad 0 100", "pad 0 0", "note 9 0", "mod-page-text Erase Pad A01/T01?",
                      "note 12 127", "note 12 0", "wait-log clearpad: answer Cancel", "idle", "project", "undo-name"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "sample 0\nsample 1\nsample 5\nsample 20\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "undo-name \"\"\n")) << r.out;
}

// On Sample Record the stock erase handler erases nothing and the pad becomes the record target;
// here ERASE + pad asks as on the Sample screen, the pads stay in their bank, the stock erase
// removes them as one step and the record target stays. Without ERASE the pads pick as before.
TEST(ClearPad, SampleRecordAsksAndErasesAsOneStep) {
  device_run r = run({"go SampleRecordScreen", "idle", "trace", "note 9 127", "pad 9 100", "pad 9 0",
                      "mod-page-text Erase Pad A10/T01?", "pad 0 100", "pad 0 0", "mod-page-text Erase 2 Pads/T01?",
                      "note 9 0", "note 14 127", "note 14 0", "wait-log clearpad: Sample pad=9", "idle", "project",
                      "undo-name", "pad 3 100", "pad 3 0", "trace"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "mod-page-text timeout")) << r.out;
  EXPECT_TRUE(contains(r.out, "track drum T1\nroute 2 0 3 0 1 1\nsample 1\nsample 5\nsample 20\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "undo-name \"Erase\xc2\xa0Pads\xc2\xa0T01 \"\n")) << r.out;
  std::string trace = r.out.substr(r.out.find("undo-name"));
  EXPECT_FALSE(contains(trace, "srec-pad 9\n")) << r.out;
  EXPECT_TRUE(contains(trace, "srec-pad 3\n")) << r.out;
  EXPECT_TRUE(contains(r.log(), "clearpad: Sample pad=9 mode=0x20a9 pads=2")) << r.log();
}

// The Step Edit erase question names the track and the sequence.
TEST(ClearPad, StepEditQuestionNamesTrackAndSequence) {
  device_run r = run({"go StepEditScreen", "sequence 2", "idle", "note 9 127", "pad 2 100", "pad 2 0", "note 9 0",
                      "mod-page-text Erase events of Pad A03/T01/S02", "note 12 127", "note 12 0", "idle",
                      "objects"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "mod-page-text timeout")) << r.out;
  EXPECT_FALSE(contains(r.out, "shown QuestionScreen")) << r.out;
}

// On the pad-mute screen a press toggles the pad's mute through both stock handlers (their undo
// call answers unchanged, the stock makes no undo step of it); ERASE + pad opens the erase of
// that pad's mute automation instead. ERASE + SEQ + pad keeps the sequence.
TEST(ClearPad, PadMuteScreenErasesAutomationAndSequencePadsWait) {
  device_run r = run({"wait-log mute_undo_spb: ", "note 43 127", "pad 4 100", "pad 4 0", "note 43 0", "pad 9 100",
                      "pad 9 0", "idle", "pad-mutes", "undo", "note 9 127", "pad 10 100", "pad 10 0", "note 9 0",
                      "wait-log mute: erase dialog pad=10 (current now 10)", "idle", "pad-mutes", "erase-question",
                      "objects", "note 7 127", "note 7 0", "idle", "note 7 127", "pad 2 100", "pad 2 0", "note 7 0",
                      "idle", "note 9 127", "note 7 127", "pad 5 100", "pad 5 0", "note 7 0", "note 9 0", "idle",
                      "sequence"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  EXPECT_EQ(count_of(r.out, "pad-mutes screen=1 muted=5,10\n"), 2u) << r.out;
  EXPECT_TRUE(contains(r.out, "undo 0 0\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "erase-question \"ERASE PAD AUTOMATION\" \"Pad A11\"\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "eraser param=526")) << r.out;
  EXPECT_TRUE(contains(r.out, "sequence current=3 pending=0\n")) << r.out;
}

// The stock's two mute options are on after a load and after either stock mute entry point,
// which puts them back to off.
TEST(MuteFlags, OnAfterALoadAndAfterTheStockMuteEntryPoints) {
  device_options opt;
  opt.pre = {kProject};
  opt.env = {"BRAKMOD_DEBUG=1"};
  device_run r = run_device({"wait-log context: Sequencer", "wait-log muteprog: ", "mute-options",
                             "project-load /data/kit.xpj", "idle", "mute-options", "mute-entry reset", "idle",
                             "mute-options", "mute-entry program", "idle", "mute-options", "quit"},
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "mute-options 0 0\nproject-load ok\nmute-options 1 1\nmute-options 1 1\n"
                              "mute-options 1 1\n"))
      << r.out;
  EXPECT_TRUE(contains(r.log(), "mute: flags on\n")) << r.log();
}

// With Events on, Do It! erases the pads' notes and points in every sequence and leaves other
// pads' notes; it is the same one step, which Undo gives back whole.
TEST(ClearPad, EventsGoInEverySequenceAsTheSameStep) {
  std::vector<std::string> script = {"wait-log context: 32 of 32 stock screens found", "wait-log erasepad: ",
                                     kSetterFound, "project-load /data/kit.xpj", "note 6 127", "note 6 0", "idle",
                                     "event-add 1 1 note 37 480", "event-add 2 1 note 36 960",
                                     "event-add 2 1 auto 3079 36 960 0.5", "event-add 3 1 note 38 0",
                                     "note 9 127", "pad 0 100", "pad 0 0", "note 9 0",
                                     "mod-page-text Erase Pad A01/T01?", "pad 1 100", "pad 1 0",
                                     "mod-page-text Erase 2 Pads/T01?", "note 14 127", "note 14 0",
                                     "wait-log clearpad: Events pad=0", "idle", "events 1 1", "events 2 1",
                                     "events 3 1", "undo-name", "undo", "idle", "events 1 1", "events 2 1", "quit"};
  device_options opt;
  opt.pre = {kProject, "printf 'askerasepad=1\\nerasepadev=1\\n' > /media/VAZSD/brakmod.conf"};
  device_run r = run_device(script, opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "mod-page-text timeout")) << r.out;
  auto block = [&](const std::string& which, int nth) {
    size_t at = 0;
    for (int i = 0; i <= nth; i++) at = r.out.find("events " + which + " count=", i ? at + 1 : 0);
    return at == std::string::npos ? std::string() : r.out.substr(at, r.out.find("events end\n", at) - at);
  };
  std::string one = block("1 1", 0), two = block("2 1", 0), three = block("3 1", 0);
  EXPECT_FALSE(contains(one, " note=36 ") || contains(one, " note=37 ")) << one;
  EXPECT_FALSE(contains(two, " note=36 ") || contains(two, "param=3079")) << two;
  EXPECT_TRUE(contains(three, " note=38 ")) << "another pad's note stays: " << three;
  EXPECT_TRUE(contains(r.out, "undo-name \"Erase\xc2\xa0Pads\xc2\xa0T01 \"\n")) << r.out;
  std::string one_back = block("1 1", 1), two_back = block("2 1", 1);
  EXPECT_TRUE(contains(one_back, " note=37 ")) << one_back;
  EXPECT_TRUE(contains(two_back, " note=36 ") && contains(two_back, "param=3079")) << two_back;
}
