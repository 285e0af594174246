// The paths that change stock code or stock state, each run on the device: the audition
// capture, the TAP TEMPO light patch, the locator's stock actions, the input chains around the
// dialog, and the hollow mode that leaves only the floor modules live.
#include <regex>

#include "tests/device/device.h"

namespace {

const char* const kCard = "/media/VAZSD/brakmod.conf";

// The address an answer line "PREFIX0x..." carries, or "" when there is none.
std::string address_after(const std::string& out, const std::string& prefix) {
  std::smatch m;
  if (!std::regex_search(out, m, std::regex(prefix + "(0x[0-9a-f]+)\n"))) return "";
  return m[1];
}

}  // namespace

// Every preview enters the stock audition through the capture's veneer: the stock body still
// runs, and the library holds the object it ran on.
TEST(StockChanges, AuditionRunsTheStockBodyAndTheCaptureKeepsItsObject) {
  device_run r = run_device({"wait-log context: SampleFileAudition object @", "call64 sfa_object",
                             "audition /media/VAZSD/VAZ-Sample/kick.wav", "call64 sfa_object", "objects", "quit"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "sfa_object -> 0x0\n")) << "nothing auditioned yet\n" << r.out;
  EXPECT_TRUE(contains(r.out, "audition /media/VAZSD/VAZ-Sample/kick.wav playing=1\n")) << r.out;
  std::string object = address_after(r.out, "object SampleFileAudition ");
  ASSERT_FALSE(object.empty()) << r.out;
  EXPECT_TRUE(contains(r.out, "sfa_object -> " + object + "\n")) << r.out;
}

// The TAP TEMPO light: Dimmed by default from the start (the settings thread retries until the
// stock base is published), Blink from the card, and either one after a change on the screen.
TEST(StockChanges, TapLightFollowsItsSettingAtStartAndAfterAChange) {
  // SHIFT+PAD 8 opens MIDI Config, B2 the Settings page; SYSTEM opens, Tap Tempo Light is the
  // ninth row under it, and one step of the encoder (1 forward, 127 back) gives the other value
  auto change = [](const char* step) {
    return std::vector<std::string>{"wait-log context: MIDI Config screen @", "note 49 127", "pad 7 100", "pad 7 0",
                                    "note 49 0", "idle", "note 13 127", "note 13 0", "mod-page-text PROJECT",
                                    "cc 100 5", "note 111 127", "note 111 0", "cc 100 9", "note 111 127",
                                    "note 111 0", std::string("cc 100 ") + step, "note 111 127", "note 111 0"};
  };
  std::vector<std::string> script = {"wait-log tapled: Dimmed", "dump"};
  for (const auto& line : change("1")) script.push_back(line);
  // the settings thread saves the change a moment later
  for (const std::string& line : std::initializer_list<std::string>{
           "wait-log tapled: Blink", "dump", "until cat " + std::string(kCard) + " ~ taplight=1", "quit"})
    script.push_back(line);
  device_run dimmed = run_device(script);
  ASSERT_EQ(dimmed.status, 0) << dimmed.out;
  EXPECT_FALSE(contains(dimmed.out, "timeout")) << dimmed.out;
  std::regex levels("tap level=1\n[\\s\\S]*tap level=127\n");
  EXPECT_TRUE(std::regex_search(dimmed.out, levels)) << dimmed.out;
  EXPECT_TRUE(contains(dimmed.log(), "settings: Tap Tempo Light = Blink\n")) << dimmed.log();
  EXPECT_TRUE(contains(dimmed.file("card/brakmod.conf"), "\ntaplight=1\n"));

  device_options blink;
  blink.pre = {std::string("printf 'taplight=1\\n' > ") + kCard};
  script = {"wait-log tapled: Blink", "dump"};
  for (const auto& line : change("127")) script.push_back(line);
  for (const char* line : {"wait-log tapled: Dimmed", "dump", "quit"}) script.push_back(line);
  device_run from_card = run_device(script, blink);
  ASSERT_EQ(from_card.status, 0) << from_card.out;
  EXPECT_FALSE(contains(from_card.out, "timeout")) << from_card.out;
  EXPECT_TRUE(std::regex_search(from_card.out, std::regex("tap level=127\n[\\s\\S]*tap level=1\n"))) << from_card.out;
}

// The locator's actions on stock objects, as the stock shows them: the takeover modes, FULL
// LEVEL's velocity, the eraser's request, the message popup, and the Sequencer searched again.
TEST(StockChanges, LocatorActionsReachTheStockObjects) {
  device_options opt;
  opt.env = {"SIM_WITHHOLD=Sequencer"};
  device_run r = run_device({"wait-log context: SoftTakeoverProperties @", kEraserFound,
                             "wait-log context: Message popup @", kPopupsReady, "wait-log context: AC50ControlSurfaceBehaviour @",
                             "objects",
                             "mod-takeover 2 1", "mod-takeover -1 0",
                             "mod-pad-vel 0.5", "pad-level 2 0.25", "mod-pad-vel 0.5", "pad-level 1 0.25",
                             "mod-pad-vel 0.5", "mod-pad-vel 0",
                             "mod-erase 12 Volume", "mod-popup Saved|Beat 1",
                             "call64 context_sequencer_object", "late-object Sequencer", "call context_relocate_sequencer",
                             "call64 context_sequencer_object", "objects", "quit"},
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  size_t second = r.out.find("late-object");
  ASSERT_NE(second, std::string::npos) << r.out;
  std::string before = r.out.substr(0, second), after = r.out.substr(second);
  EXPECT_TRUE(contains(before, "takeover knobs=1 fader=0\neraser param=-1 label=\"\"\n")) << before;
  EXPECT_TRUE(contains(after, "takeover knobs=2 fader=0\neraser param=12 label=\"Volume\"\npopup \"Saved\" \"Beat 1\"\n"))
      << after;
  EXPECT_TRUE(contains(before, "takeover set\ntakeover set\n"
                               "pad velocity 0.500 -> 0.500\npad velocity 0.500 -> 1.000\n"
                               "pad velocity 0.500 -> 0.250\npad velocity 0.000 -> 0.000\n"
                               "erase emit 0\npopup answer 0\ncontext_sequencer_object -> 0x0\n"))
      << before;
  std::string log = r.log();
  // another thread's line may come between the two
  EXPECT_TRUE(in_order(log, {"context: ktmode param 1 -> 2, fader 0 -> 1\n", "context: ktmode param 2 -> 2, fader 1 -> 0\n"}))
      << log;
  std::string late = address_after(r.out, "late-object Sequencer ");
  ASSERT_FALSE(late.empty()) << r.out;
  EXPECT_TRUE(contains(after, "context_relocate_sequencer -> 0\ncontext_sequencer_object -> " + late + "\n")) << after;
  EXPECT_TRUE(contains(log, "context: Sequencer @ " + late + " (relocated)\n")) << log;
}

// ERASE pressed while the library's dialog is open is the dialog's: the stock erase never sees
// it, and sees the next one once the dialog closed.
TEST(StockChanges, EraseWhileTheDialogIsOpenNeverReachesTheStock) {
  device_run r = run_device({"trace", "mod-dialog", "note 9 127", "note 9 0", "idle", "trace", "mod-dialog-answer",
                             "note 12 127", "note 12 0", "idle", "mod-dialog-answer", "note 9 127", "note 9 0", "idle",
                             "trace", "quit"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "dialog ask 0\ntrace end\ndialog answer -1\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "dialog answer 1\nnote 9 127\nnote 9 0\ntrace end\n")) << r.out;
}

// Hollow mode: every hook is in place, but only the floor set keeps its handlers. The settings
// thread (floor) still dims the TAP TEMPO light and the stop wraps (floor) still stop the mod
// threads; the knob labels (not floor) stay stock even with Show Knob Values on Always.
TEST(StockChanges, HollowModeKeepsOnlyTheFloorModulesLive) {
  device_options opt;
  opt.env = {"BRAKMOD_HOLLOW=1", "BRAKMOD_DEBUG=1"};
  opt.pre = {std::string("printf 'knobvalues=1\\n' > ") + kCard};
  device_run r = run_device({"wait-log tapled: Dimmed", "flips 6", "dump", "quit"}, opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  EXPECT_TRUE(contains(r.out, "tap level=1\n")) << r.out;
  std::string log = r.log();
  EXPECT_TRUE(contains(log, "settings: loaded /media/VAZSD/brakmod.conf (")) << log;
  EXPECT_TRUE(contains(log, "knobval: call hook installed")) << log;
  EXPECT_FALSE(contains(log, "knobval: abbr") || contains(log, "knobval: full")) << log;
  EXPECT_TRUE(std::regex_search(log, std::regex(R"(\nteardown: shutdown request -- mod threads stop tid=\d+\n)"))) << log;
}
