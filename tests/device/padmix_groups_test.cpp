// Pad Mix group writes on the simulated device: K2 turns a strip's Mute Grp and K3 its Out;
// each gesture is one undo step that Undo and Redo follow, the side file's groups and the routes
// too; REC armed makes none; ERASE on the Master level only shows a notice.
#include "tests/device/device.h"

namespace {

const char kScreens[] = "wait-log context: 32 of 32 stock screens found";
const char kTrackStep[] = "wait-log padmix: Mute Grp of 1 Tracks: one undo step";
const char kOutStep[] = "wait-log padmix: Out of 1 Tracks: one undo step";
// K3 jumps to the route its position names among Sub 1 to Sub 8 and Master.
const char kKnobsJump[] = "mod-takeover 2 0";

std::string tracks_file(int n) {
  std::string text = "vaz-project 1\\n";
  for (int i = 1; i <= n; i++) text += "track drum Track " + std::to_string(i) + "\\n";
  return "printf '" + text + "' > /data/p.xpj";
}

// PAD FX opens Pad Mix on the Pad level; B1 goes on to the Track level.
const std::vector<std::string> kOpenOnPad = {"note 1 127", "note 1 0", "mod-page-text Pad FX, Pad"};
const std::vector<std::string> kOnTrack = {"note 12 127", "note 12 0", "mod-page-text Pad FX, Track"};
// K2 from the strip's group 0 on to group 4, each value taken before the next (whatever the
// stock's takeover mode, a knob at the strip's value takes up from there).
const std::vector<std::string> kTrackTurn = {"cc 17 0", "idle", "cc 17 30", "idle", "cc 17 64", "idle"};

device_run run(std::vector<std::string> steps) {
  device_options opt;
  opt.pre = {tracks_file(2)};
  opt.env.push_back("BRAKMOD_DEBUG=1");
  steps.insert(steps.begin(), {kScreens, kSetterFound, kKnobFxFound, "project-load /data/p.xpj", "track 1"});
  steps.push_back("quit");
  return run_device(steps, opt);
}

std::vector<std::string> join(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// The side file's text of each "mod-sidecar" in order.
std::vector<std::string> sidecars(const std::string& out) {
  std::vector<std::string> found;
  for (size_t at = out.find("sidecar end"); at != std::string::npos; at = out.find("sidecar end", at + 1)) {
    size_t begin = found.empty() ? 0 : out.rfind("sidecar end", at - 1);
    found.push_back(out.substr(begin == std::string::npos ? 0 : begin, at - (begin == std::string::npos ? 0 : begin)));
  }
  return found;
}

}  // namespace

// K2 on the Track level stores the track's group in the side file as it turns; the gesture at
// rest is one step "Track Mute Grp" that Undo takes back and Redo puts again.
TEST(PadMixGroups, TrackMuteGrpIsOneStepThatUndoAndRedoFollow) {
  device_run r = run(join({kOpenOnPad, kOnTrack, kTrackTurn,
                           {kTrackStep, "mod-sidecar", "undo-name", "undo", "idle", "mod-sidecar", "redo", "idle",
                            "mod-sidecar"}}));
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out << r.log();
  std::vector<std::string> side = sidecars(r.out);
  ASSERT_EQ(side.size(), 3u) << r.out;
  EXPECT_TRUE(contains(side[0], "mutegrp.Track 1=4")) << side[0];
  EXPECT_FALSE(contains(side[1], "mutegrp.Track 1=")) << side[1];
  EXPECT_TRUE(contains(side[2], "mutegrp.Track 1=4")) << side[2];
  EXPECT_TRUE(contains(r.out, "undo-name \"Track Mute Grp\"")) << r.out;
  std::string log = r.log();
  EXPECT_TRUE(contains(log, "padmix: Mute Grp of track 1: 2 -> 4")) << log;
  EXPECT_TRUE(contains(log, "padmix: undo of Mute Grp: 1 of 1 items")) << log;
  EXPECT_TRUE(contains(log, "padmix: redo of Mute Grp: 1 of 1 items")) << log;
}

// Undo straight after a turn, before the turn has rested, ends the turn first: the step it
// undoes is that turn's whole gesture.
TEST(PadMixGroups, UndoRightAfterATurnUndoesItAll) {
  // the last value taken, with no rest after it
  std::vector<std::string> turn(kTrackTurn.begin(), kTrackTurn.end() - 1);
  device_run r = run(join({kOpenOnPad, kOnTrack, turn,
                           {"wait-log padmix: Mute Grp of track 1: 2 -> 4", "undo", "idle", "mod-sidecar"}}));
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  std::vector<std::string> side = sidecars(r.out);
  ASSERT_EQ(side.size(), 1u) << r.out;
  EXPECT_FALSE(contains(side[0], "mutegrp.Track 1=")) << side[0] << r.log();
  std::string log = r.log();
  size_t step = log.find("padmix: Mute Grp of 1 Tracks: one undo step");
  size_t undone = log.find("padmix: undo of Mute Grp: 1 of 1 items");
  ASSERT_NE(step, std::string::npos) << log;
  ASSERT_NE(undone, std::string::npos) << log;
  EXPECT_LT(step, undone) << log;
  EXPECT_EQ(count_of(log, "one undo step"), 1u) << "the undo took the step its turn end made" << log;
}

// With REC armed the turn's groups stay in the side file, with no undo step for Undo to take.
TEST(PadMixGroups, RecArmedMakesNoStep) {
  device_run r = run(join({{"rec-arm on"}, kOpenOnPad, kOnTrack, kTrackTurn,
                           {"wait-log padmix: Mute Grp of 1 items: no undo step (REC armed)", "undo", "idle",
                            "mod-sidecar"}}));
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out << r.log();
  std::vector<std::string> side = sidecars(r.out);
  ASSERT_EQ(side.size(), 1u) << r.out;
  EXPECT_TRUE(contains(side[0], "mutegrp.Track 1=4")) << side[0];
}

// A pad's Mute Grp reaches the stock as one step when the turn rests: one Undo puts the pad's
// group back. A turn on another pad first commits the pending one.
TEST(PadMixGroups, APadMuteGrpIsOneStepAndAnotherPadCommitsItFirst) {
  device_run r = run(join({kOpenOnPad,
                           {"select-pad 0", "cc 17 0", "idle", "cc 17 20", "idle", "cc 17 40", "idle", "select-pad 1", "cc 17 0",
                            "idle", "cc 17 8",
                            "wait-log padmix: Mute Grp of pad 2 := 2 (one undo step)", "pad-param 0 1097",
                            "pad-param 1 1097", "undo", "idle", "pad-param 0 1097", "pad-param 1 1097", "undo", "idle",
                            "pad-param 0 1097"}}));
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out << r.log();
  std::string log = r.log();
  size_t first = log.find("padmix: Mute Grp of pad 1 := 10 (one undo step)");
  size_t second = log.find("padmix: Mute Grp of pad 2: 0 -> 2");
  ASSERT_NE(first, std::string::npos) << log;
  EXPECT_LT(first, second) << log;
  EXPECT_EQ(count_of(r.out, "pad-param 0 1097 0.312500"), 2u) << r.out;
  EXPECT_TRUE(contains(r.out, "pad-param 1 1097 0.062500")) << r.out;
  EXPECT_EQ(count_of(r.out, "pad-param 1 1097 0.000000"), 1u) << r.out;
  EXPECT_TRUE(contains(r.out, "pad-param 0 1097 0.000000")) << r.out;
}

// Two K3 turns in a row are one "Track Out" step; a turn after that step was made is another.
// Undo takes each back to the route before it, Redo puts the route again.
TEST(PadMixGroups, OutTurnsAreOneStepPerGestureThatUndoAndRedoFollow) {
  device_run r = run(join({{kKnobsJump}, kOpenOnPad, kOnTrack,
                           {"cc 18 0", "idle", "cc 18 16", "idle", kOutStep, "undo-name", "cc 18 48", "idle", "outs 1",
                            "undo", "idle", "outs 1", "undo", "idle", "outs 1", "redo", "idle", "outs 1"}}));
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out << r.log();
  EXPECT_TRUE(contains(r.out, "undo-name \"Track Out\"")) << r.out;
  size_t at = 0;
  for (const char* route : {"program=1,3", "program=1,1", "program=2,0", "program=1,1"}) {
    at = r.out.find("outs 1 " + std::string(route) + "\n", at);
    ASSERT_NE(at, std::string::npos) << route << "\n" << r.out;
    at++;
  }
  std::string log = r.log();
  EXPECT_EQ(count_of(log, "padmix: Out of 1 Tracks: one undo step"), 2u) << log;
  EXPECT_EQ(count_of(log, "padmix: undo of Out: 1 of 1 items"), 2u) << log;
  EXPECT_TRUE(contains(log, "padmix: redo of Out: 1 of 1 items")) << log;
}

// A route the user sets by hand after an Out step: Undo of that step finds the world moved on,
// forgets it and leaves the route alone.
TEST(PadMixGroups, UndoOfAnOutStepAfterARouteSetByHandChangesNothing) {
  device_run r = run(join({{kKnobsJump}, kOpenOnPad, kOnTrack,
                           {"cc 18 0", "idle", kOutStep, "track-route 1 1 2", "undo", "idle", "outs 1"}}));
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out << r.log();
  EXPECT_TRUE(contains(r.out, "outs 1 program=1,2\n")) << r.out;
  std::string log = r.log();
  EXPECT_TRUE(contains(log, "is not our Out / Grp step any more -- forgotten")) << log;
  EXPECT_FALSE(contains(log, "padmix: undo of Out")) << log;
}

// ERASE with K1 on the Master level shows that the master has no automation.
TEST(PadMixGroups, EraseOnTheMasterShowsANotice) {
  device_run r = run(join({kOpenOnPad, kOnTrack,
                           {"note 12 127", "note 12 0", "mod-page-text Pad FX, Submix", "note 12 127", "note 12 0",
                            "mod-page-text Pad FX, Master", "note 9 127", "cc 16 64", "note 9 0",
                            "mod-page-text No automation on the master."}}));
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out << r.log();
  EXPECT_TRUE(contains(page_text(r, 4), "ERASE AUTOMATION")) << page_text(r, 4);
}

// So does ERASE with a knob of an effect page on the master.
TEST(PadMixGroups, EraseOnAMasterEffectPageShowsTheNotice) {
  device_run r = run(join({{"insert master 0 12"}, kOpenOnPad, kOnTrack,
                           {"note 12 127", "note 12 0", "mod-page-text Pad FX, Submix", "note 12 127", "note 12 0",
                            "mod-page-text > Delay", "note 14 127", "note 14 0",
                            "wait-log padmix: effect page: Master slot 1 \"Delay\"", "note 9 127", "cc 17 64",
                            "note 9 0", "mod-page-text No automation on the master."}}));
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out << r.log();
}
