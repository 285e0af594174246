// Renames on the stock name entry: tracks and sequences get new names and colours as one undo
// step each, pad names go along with their track's name, and presets fill the field.
#include "tests/device/device.h"

namespace {

// Bass holds a sample, Drums and Keys do not; Drums is Fire.
const char kProject[] =
    "printf 'vaz-project 1\\ntrack drum Bass\\nsample 0\\ntrack drum Drums\\ncolour ff0000\\ntrack drum Keys\\n' > "
    "/data/three.xpj";
const char kReady[] = "wait-log context: 32 of 32 stock screens found";

std::vector<std::string> with(std::vector<std::string> steps) {
  // the undo groups reach the command manager through the located AutomationEraser; the pad
  // rename writes through the located parameter writer, a sequence's through the Sequencer
  std::vector<std::string> script = {"wait-log trkname: init", kReady, kEraserFound,
                                     kSetterFound, kSequencerFound, "wait-log padmix: PAD FX wrap installed",
                                     "project-load /data/three.xpj"};
  script.insert(script.end(), steps.begin(), steps.end());
  script.push_back("quit");
  return script;
}

const std::vector<std::string> kPressB3 = {"note 14 127", "note 14 0", "idle"};

// SHIFT+B1 on Pad Mix's Track level (PAD FX opens it on the Pad level, B1 goes on to Track)
// renames the current track; waits until the name entry shows.
std::vector<std::string> open_rename(int n) {
  return {"track " + std::to_string(n), "note 1 127", "note 1 0", "wait-log padmix: opened on Pad",
          "note 12 127", "note 12 0", "wait-log padmix: B1 -> Track", "note 49 127", "note 12 127", "note 12 0", "note 49 0", "until name-entry ~ name-entry shown=1"};
}

std::vector<std::string> rename_track(int n, const std::string& text) {
  std::vector<std::string> s = open_rename(n);
  s.push_back("type " + text);
  s.insert(s.end(), kPressB3.begin(), kPressB3.end());
  return s;
}

device_run run(const std::vector<std::string>& steps) {
  device_options opt;
  opt.pre = {kProject};
  return run_device(with(steps), opt);
}

}  // namespace

// The command file's "pcopen" opens the rename of the current pad.
TEST(Names, TheCommandFileOpensThePadRename) {
  device_options opt;
  opt.pre = {kProject};
  opt.env = {"BRAKMOD_DEBUG=1"};
  device_run r = run_device(with({"put /tmp/brakmod.cmd pcopen", "until name-entry ~ name-entry shown=1"}), opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  EXPECT_TRUE(contains(r.out, "name-entry shown=1 depth=1 title=\"Pad Name A01\"")) << r.out;
  EXPECT_FALSE(contains(r.log(), "synth: bad cmd")) << r.log();
}

// The name entry opens for an empty track, wears the rename's look and takes the typed name
// (outer spaces trimmed); pad names keyed by the old name follow; Undo brings both back.
TEST(Names, ARenameIsOneStepAndTakesItsPadNamesAlong) {
  auto steps = std::vector<std::string>{"mod-sidecar padname Keys 3 Stab"};
  auto rename = open_rename(3);
  steps.insert(steps.end(), rename.begin(), rename.end());
  steps.push_back("type   Sub  ");
  steps.insert(steps.end(), kPressB3.begin(), kPressB3.end());
  for (const char* s : {"name-entry", "project", "mod-sidecar", "undo-name", "undo", "project", "mod-sidecar"})
    steps.push_back(s);
  device_run r = run(steps);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "name-entry shown=1 depth=1 title=\"Track Name\" text=\"Keys\" "
                              "b1=\"Erase\" b3=\"Do It!\" buttons=0,0"))
      << r.out;
  EXPECT_TRUE(contains(r.out, "type ok\nname-entry shown=0 depth=0 ")) << r.out;
  EXPECT_TRUE(contains(r.out, "track drum Sub\nroute")) << r.out;
  EXPECT_TRUE(contains(r.out, "padname.Sub.3=Stab\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "undo-name \"Rename\xc2\xa0T03\xc2\xa0Sub \"\n")) << r.out;
  size_t undone = r.out.find("undo 0 1\n");
  ASSERT_NE(undone, std::string::npos) << r.out;
  EXPECT_TRUE(contains(r.out.substr(undone), "track drum Keys\nroute")) << r.out;
  EXPECT_TRUE(contains(r.out.substr(undone), "padname.Keys.3=Stab\n")) << r.out;
  EXPECT_TRUE(contains(r.log(), "trkname: rename Track Name \"Keys\" (")) << r.log();
  EXPECT_FALSE(contains(r.log(), "padmix: rename: no")) << r.log();
}

// A name another track carries gets the first free suffix, so that track keeps its pad names.
TEST(Names, ARenameToAnotherTracksNameGetsASuffix) {
  auto steps = std::vector<std::string>{"mod-sidecar padname Bass 0 Kick", "mod-sidecar padname Keys 0 Keys"};
  auto rename = rename_track(3, "Bass");
  steps.insert(steps.end(), rename.begin(), rename.end());
  steps.push_back("project");
  steps.push_back("mod-sidecar");
  device_run r = run(steps);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "track drum Bass\nroute")) << r.out;
  EXPECT_TRUE(contains(r.out, "track drum Bass-2\nroute")) << r.out;
  EXPECT_TRUE(contains(r.out, "padname.Bass.0=Kick\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "padname.Bass-2.0=Keys\n")) << r.out;
  EXPECT_TRUE(contains(r.log(), "trkname: \"Bass\" is another track's name -- \"Bass-2\"\n")) << r.log();
}

// K1 steps the colour; a colour-only change is one undo step that Undo and Redo follow.
TEST(Names, AColourOnlyChangeIsOneUndoableStep) {
  auto steps = open_rename(2);
  for (const char* s : {"cc 16 40", "cc 16 41", "cc 16 42", "idle", "mod-page-text Color"}) steps.push_back(s);
  steps.insert(steps.end(), kPressB3.begin(), kPressB3.end());
  for (const char* s : {"project", "undo-name", "undo", "project", "redo", "project"}) steps.push_back(s);
  device_run r = run(steps);
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string drums = "track drum Drums\nroute 2 0 3 0 1 1\ncolour ";
  EXPECT_TRUE(contains(r.out, drums + "ff4400\n")) << r.out;  // two steps on from Fire: Tangerine
  EXPECT_TRUE(contains(r.out, "undo-name \"Color\xc2\xa0T02 \"\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "undo 0 1\n")) << r.out;
  EXPECT_TRUE(contains(r.out.substr(r.out.find("undo 0 1\n")), drums + "ff0000\n")) << r.out;
  EXPECT_TRUE(contains(r.out.substr(r.out.find("redo 1 0\n")), drums + "ff4400\n")) << r.out;
  EXPECT_FALSE(contains(r.out, "track drum ~Drums")) << r.out;
  std::string log = r.log();
  EXPECT_TRUE(contains(log, "trkname: colour Tangerine 0xff4400\n")) << log;
  EXPECT_TRUE(contains(log, "trkname: undo of the colour step -> 0xff0000\n")) << log;
  EXPECT_TRUE(contains(log, "trkname: redo of the colour step -> 0xff4400\n")) << log;
}

// SHIFT on the main SEQ screen relabels B3; SHIFT + B3 renames the current sequence.
TEST(Names, ShiftB3OnSeqRenamesTheSequence) {
  device_run r = run({"note 7 127", "note 7 0", "note 49 127", "idle", "name-entry", "note 14 127", "note 14 0",
                      "note 49 0", "idle", "name-entry", "type Verse", "note 14 127", "note 14 0", "idle",
                      "until clips 1 ~ \"Verse\"", "undo-name", "trace", "undo", "trace", "clips 1"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "seq-b3=\"Rename\"\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "title=\"Sequence Name\" text=\"Sequence 01\" b1=\"Erase\" b3=\"Do It!\" buttons=0,0 "
                              "seq-b3=\"Quant\"\n"))
      << r.out;
  EXPECT_TRUE(contains(r.out, "clips 1 \"Verse\"")) << r.out;
  EXPECT_TRUE(contains(r.out, "undo-name \"Rename\xc2\xa0S01\nVerse \"\n")) << r.out;
  // the SEQ screen the rename started from takes up the name Undo gave back
  size_t undone = r.out.find("undo 0 1\n");
  ASSERT_NE(undone, std::string::npos) << r.out;
  EXPECT_FALSE(contains(r.out.substr(0, undone), "seq-main update")) << r.out;
  EXPECT_TRUE(contains(r.out.substr(undone), "seq-main update\nsoftkey-refresh Quant\ntrace end\nclips 1 \"Sequence 01\"")) << r.out;
}

// SHIFT + B3 in a rename opens the presets over the name entry; B2 turns Abbreviate on, so Vocal
// fills "Vox".
TEST(Names, APresetFillsTheFieldAbbreviated) {
  std::vector<std::string> steps = open_rename(1);
  for (const char* s : {"note 49 127", "note 14 127", "note 14 0", "note 49 0", "idle", "mod-page-text Perc",
                        "note 13 127", "note 13 0"})
    steps.push_back(s);
  for (int i = 0; i < 7; i++) steps.push_back("cc 100 1");
  for (const char* s : {"note 14 127", "note 14 0", "idle", "name-entry"}) steps.push_back(s);
  steps.insert(steps.end(), kPressB3.begin(), kPressB3.end());
  steps.push_back("project");
  device_run r = run(steps);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  EXPECT_TRUE(contains(r.out, "Cancel  Abbreviate  Select\n> Drums\nPerc\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "text=\"Vox\"")) << r.out;
  EXPECT_TRUE(contains(r.out, "track drum Vox\nroute")) << r.out;
  std::string log = r.log();
  EXPECT_TRUE(contains(log, "trkname: preset list (Track Name, 11 presets)\n")) << log;
  EXPECT_TRUE(contains(log, "trkname: Abbreviate on\n")) << log;
  EXPECT_TRUE(contains(log, "trkname: preset \"Vox\" picked\n")) << log;
}

// The current pad gets a name in the side file under its track's name; an empty name removes it.
TEST(Names, APadNameIsKeptUnderItsTrackAndAnEmptyNameRemovesIt) {
  std::vector<std::string> steps = {"note 6 127", "note 6 0", "pad 4 100", "pad 4 0", "idle", "mod-rename-pad",
                                    "name-entry", "type Kick"};
  steps.insert(steps.end(), kPressB3.begin(), kPressB3.end());
  for (const char* s : {"mod-sidecar", "mod-rename-pad", "name-entry", "type "}) steps.push_back(s);
  steps.insert(steps.end(), kPressB3.begin(), kPressB3.end());
  steps.push_back("mod-sidecar");
  device_run r = run(steps);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "title=\"Pad Name A05\" text=\"\"")) << r.out;
  EXPECT_TRUE(contains(r.out, "padname.Bass.4=Kick\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "title=\"Pad Name A05\" text=\"Kick\"")) << r.out;
  size_t second = r.out.rfind("sidecar end");
  size_t before = r.out.rfind("mod-rename-pad");
  ASSERT_NE(second, std::string::npos);
  EXPECT_FALSE(contains(r.out.substr(before, second - before), "padname.Bass.4=")) << r.out;
  std::string log = r.log();
  EXPECT_TRUE(contains(log, "trkname: pad 4 of 'Bass': named \"Kick\"\n")) << log;
  EXPECT_TRUE(contains(log, "trkname: pad 4 of 'Bass': follows its sample \"\"\n")) << log;
}

// A colour picked for a pad of a program that shows one colour on every pad: every pad gets that
// colour first (written at once, one repaint), the program turns to colours per pad and only the
// pad changes, as one undo step.
TEST(Names, APadColourLeavesTheOtherPadsAsTheyLooked) {
  std::vector<std::string> steps = {"pad-colours 1", "note 6 127", "note 6 0", "pad 4 100", "pad 4 0", "idle",
                                    "mod-rename-pad", "cc 16 40", "cc 16 41", "idle"};
  steps.insert(steps.end(), kPressB3.begin(), kPressB3.end());
  for (const char* s : {"pad-colours 1", "undo-name", "undo", "pad-colours 1"}) steps.push_back(s);
  device_run r = run(steps);
  ASSERT_EQ(r.status, 0) << r.out;
  std::string green;
  for (int pad = 0; pad < 128; pad++) {
    char part[16];
    snprintf(part, sizeof part, "%s%c%02d:%s", pad ? "," : "", 'A' + pad / 16, pad % 16 + 1, pad == 4 ? "ff0000" : "00ff00");
    green += part;
  }
  // the load repainted three programs; the seeding repaints once more
  EXPECT_TRUE(contains(r.out, "pad-colours 1 mode=0 universal=00ff00 own=- repaints=3\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "pad-colours 1 mode=1 universal=00ff00 own=" + green + " repaints=4\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "undo-name \"Pad\xc2\xa0" "Color\xc2\xa0" "A05 \"\n")) << r.out;
  size_t undone = r.out.find("undo 0 1\n");
  ASSERT_NE(undone, std::string::npos) << r.out;
  EXPECT_TRUE(contains(r.out.substr(undone), "A05:00ff00")) << r.out;
  EXPECT_TRUE(contains(r.log(), "trkname: pad 4 colour Fire 0xff0000 (was 0x00ff00; Universal 1, 128 pads seeded)\n"))
      << r.log();
}

// A pad without a side-file name shows its sample's name in the rename; naming it after its
// sample removes the side-file name again.
TEST(Names, APadNamedAfterItsSampleFollowsItsSample) {
  std::vector<std::string> steps = {"stock-kit /data/Kit", "idle", "note 6 127", "note 6 0", "pad 0 100", "pad 0 0",
                                    "idle", "mod-rename-pad", "name-entry", "type Boom"};
  steps.insert(steps.end(), kPressB3.begin(), kPressB3.end());
  for (const char* s : {"mod-sidecar", "mod-rename-pad", "type Kick"}) steps.push_back(s);
  steps.insert(steps.end(), kPressB3.begin(), kPressB3.end());
  steps.push_back("mod-sidecar");
  device_options opt;
  opt.pre = {kProject, "mkdir /data/Kit && echo x > /data/Kit/Kick.wav"};
  device_run r = run_device(with(steps), opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "title=\"Pad Name A01\" text=\"Kick\"")) << r.out;
  size_t first = r.out.find("sidecar end"), second = r.out.rfind("sidecar end");
  ASSERT_NE(first, second) << r.out;
  EXPECT_TRUE(contains(r.out.substr(0, first), "padname.Kit.0=Boom\n")) << r.out;
  EXPECT_FALSE(contains(r.out.substr(first + 1), "padname.Kit.0=")) << r.out;
  EXPECT_TRUE(contains(r.log(), "trkname: pad 0 of 'Kit': follows its sample \"\"\n")) << r.log();
}

namespace {

// Loads the project file of these lines (after its header), then runs the steps.
device_run after_load(const std::string& lines, std::vector<std::string> steps) {
  device_options opt;
  opt.pre = {"printf 'vaz-project 1\\n" + lines + "' > /data/p.xpj"};
  steps.insert(steps.begin(), {"wait-log trkname: init", "project-load /data/p.xpj"});
  steps.push_back("quit");
  return run_device(steps, opt);
}

}  // namespace

// A load gives the drum programs still at the factory look the colours a new track gets; the
// current program's stock reset runs, unless it has colours per pad, which the load keeps.
TEST(PadColour, LoadGivesFactoryProgramsTheSampleColours) {
  device_run r = after_load(
      "track drum One\\npad-colours 4 229ed0 0\\ntrack drum Two\\ntrack drum Three\\npad-colour 3 ff0000\\n"
      "track keygroup Keys\\n",
      {"pad-colours 1", "pad-colours 2", "pad-colours 3", "undo-name"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "pad-colours 1 mode=0 universal=00ff00 own=- ")) << r.out;
  EXPECT_TRUE(contains(r.out, "pad-colours 2 mode=4 universal=229ed0 own=- ")) << r.out;
  EXPECT_TRUE(contains(r.out, "pad-colours 3 mode=0 universal=00ff00 own=A04:ff0000 ")) << r.out;
  EXPECT_TRUE(contains(r.out, "undo-name \"\"")) << r.out;  // no undo step of its own
  std::string log = r.log();
  EXPECT_TRUE(contains(log, "trkname: load gives track 2 the Sample pad colours (was factory green)\n")) << log;
  EXPECT_FALSE(contains(log, "gives track 1 ")) << log;
  EXPECT_FALSE(contains(log, "gives track 3 ")) << log;
  EXPECT_FALSE(contains(log, "pad defaults wrap failed")) << log;
}

TEST(PadColour, LoadKeepsTheCurrentProgramsColoursPerPad) {
  device_run r = after_load("track drum Two\\ntrack drum One\\npad-colours 1 00ff00 0\\npad-colour 4 ff0000\\ncurrent 1\\n",
                            {"pad-colours 1", "pad-colours 2", "project"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "pad-colours 1 mode=4 universal=229ed0 own=- ")) << r.out;
  EXPECT_TRUE(contains(r.out, "pad-colours 2 mode=1 universal=00ff00 own=A05:ff0000 ")) << r.out;
  size_t one = r.out.find("track drum One\n");  // the project file keeps them
  ASSERT_NE(one, std::string::npos) << r.out;
  EXPECT_TRUE(contains(r.out.substr(one), "pad-colours 1 00ff00 0\npad-colour 4 ff0000\n")) << r.out;
  EXPECT_TRUE(contains(r.log(), "trkname: load keeps the pad colours of program 0x")) << r.log();
  EXPECT_TRUE(contains(r.log(), " (Single Pad)\n")) << r.log();
}

// Once the stock is up the name entry offers "_" after its "#": typed into a track's name, it
// stays; a table that is already longer or has no room is left alone, and "_" cannot be typed.
TEST(Names, TheEntryOffersAnUnderscoreOnceTheStockIsUp) {
  struct {
    const char* variant;
    const char* log;
    const char* chars;
    const char* typed;
  } cases[] = {
      {"", "namechar: \"_\" added to the name char set (41 entries)\n",
       "namechars count=41 capacity=48 chars= abcdefghijklmnopqrstuvwxyz0123456789-.#_\n", "type ok\n"},
      {"41", "namechar: char set not as expected (data 0x", "namechars count=41 capacity=48 chars=", "type ok\n"},
      {"full", "used 40 alloc 40 last '#') -- no \"_\"\n", "namechars count=40 capacity=40 chars=", "type refused '_'\n"},
  };
  for (const auto& c : cases) {
    device_options opt;
    opt.pre = {kProject};
    if (*c.variant) opt.env = {std::string("SIM_NAMECHARS=") + c.variant};
    std::vector<std::string> steps = {"wait-log namechar: "};
    auto rename = open_rename(1);
    steps.insert(steps.end(), rename.begin(), rename.end());
    steps.insert(steps.end(), {"type Kick_2", "name-entry", "namechars"});
    device_run r = run_device(with(steps), opt);
    ASSERT_EQ(r.status, 0) << c.variant << r.out;
    EXPECT_FALSE(contains(r.out, "timeout")) << c.variant << r.out;
    EXPECT_TRUE(contains(r.log(), c.log)) << c.variant << r.log();
    EXPECT_TRUE(contains(r.out, c.chars)) << c.variant << r.out;
    EXPECT_TRUE(contains(r.out, c.typed)) << c.variant << r.out;
    EXPECT_EQ(contains(r.out, "text=\"Kick_2\""), !strcmp(c.typed, "type ok\n")) << c.variant << r.out;
  }
}
