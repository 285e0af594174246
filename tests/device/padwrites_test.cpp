// Selected-pad writes and the default attack on the simulated device: an EQ write from the command
// file is one named undo step, and pads without a sample take the Default Attack.
#include "tests/device/device.h"

namespace {

const char kReady[] = "wait-log context: AutomationParameterSetter";
const char kProject[] = "printf 'vaz-project 1\\ntrack drum Kit\\nsample 0\\n' > /data/Song.xpj";

// The UNDO button takes the write back, and its popup names the step.
TEST(PadWrites, AnEqWriteIsANamedUndoStep) {
  device_options opt;
  opt.env = {"BRAKMOD_SYNTH=1"};
  device_run r = run_device({kReady, "select-pad 0", "pad-param 0 613", "put /tmp/brakmod.cmd eqset 613 500000",
                             "until pad-param 0 613 ~ pad-param 0 613 0.500000", "undo-name", "undo popup",
                             "mod-page-text UNDO", "pad-param 0 613", "quit"},
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "undo-name \"EQ\xc2\xa0High\xc2\xa0X\xc2\xa0" "A01 \"\n")) << r.out;
  std::string popup = page_text(r, 0);
  EXPECT_TRUE(contains(popup, "EQ\xc2\xa0High\xc2\xa0X\xc2\xa0" "A01")) << popup;
  EXPECT_EQ(count_of(r.out, "pad-param 0 613 0.000000\n"), 2u) << "Undo gives the old value back\n" << r.out;
}

// An erase of a Tail parameter shows its name where the stock knows none; the first erase gives
// the stock's EQ descriptors their names.
TEST(PadWrites, AnAutomationEraseNamesItsParameter) {
  device_run r = run_device({kReady, "wait-log eq_eunknown: ", kEraserFound, "call eq_erase_post 1182", "wait-log eq: erase dialog id 1182",
                             "erase-name", "call eq_erase_post 617", "wait-log eq: erase dialog id 617", "erase-name",
                             "call eq_erase_post 1000", "wait-log eq: erase dialog id 1000", "erase-name", "quit"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  EXPECT_TRUE(contains(r.out, "erase-name \"Tail Start\"\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "erase-name \"EQ Low\"\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "erase-name \"Param 1000\"\n")) << "other erases keep the stock's name\n" << r.out;
}

TEST(PadWrites, DefaultAttackOnEmptyPadsAfterALoadAndAReset) {
  device_options opt;
  opt.pre = {kProject, "printf 'defattack=65\\n' > /media/VAZSD/brakmod.conf"};
  device_run r = run_device({kReady, "project-load /data/Song.xpj",
                             "wait-log defattack: project loaded: 127 empty pad(s) of 1 track(s) set to Attack 64",
                             "pad-param 1 519", "pad-param 0 519", "pad-param 5 519 0.25", "pad-reset 5",
                             "wait-log defattack: pad reset: pad 5 Attack 64", "pad-param 5 519", "quit"},
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  EXPECT_TRUE(contains(r.out, "pad-param 1 519 0.503937\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "pad-param 0 519 0.000000\n")) << "a pad with a sample keeps its attack\n" << r.out;
  EXPECT_TRUE(contains(r.out, "pad-reset 5 1\npad-param 5 519 0.503937\n")) << r.out;
}

// A kit loaded onto a new track: the pads it fills take the Default Attack, in the new track's
// program, never the track that was current when the load began.
TEST(PadWrites, LoadKitOnANewTrackGivesTheKitsPadsTheDefaultAttack) {
  const std::string dir = "/data/UserContent/Drums/";
  device_options opt;
  opt.pre = {"printf 'vaz-project 1\\ntrack drum Track 1\\nsample 0\\ntrack drum Track 2\\n' > /data/Song.xpj",
             "mkdir -p " + dir + " && printf RIFF > " + dir + "Kick.wav && printf RIFF > " + dir + "Kit.vazsample",
             "printf 'defattack=65\\n' > /media/VAZSD/brakmod.conf"};
  device_run r = run_device({kReady, "project-load /data/Song.xpj",
                             "wait-log defattack: project loaded: 255 empty pad(s) of 2 track(s) set to Attack 64",
                             "wait-log context: Sample Select object @",
                             "browser-open sample " + dir, "browser-push Kit.vazsample", "mod-page-text New Track",
                             "note 13 127", "note 13 0", "wait-log Load Kit: 'Kit'", "wait-log newtrack: group closed",
                             "idle", "tracks", "track-pad 1 1 519", "track-pad 1 2 519", "track-pad 2 1 519",
                             "track-pad 2 2 519", "quit"},
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  EXPECT_TRUE(contains(r.out, "tracks 3 current 2:")) << r.out;
  EXPECT_TRUE(contains(r.out, "track-pad 1 1 519 0.000000\ntrack-pad 1 2 519 0.503937\n"))
      << "the first track keeps what the project load gave it\n" << r.out;
  EXPECT_TRUE(contains(r.out, "track-pad 2 1 519 0.503937\ntrack-pad 2 2 519 0.000000\n"))
      << "only the kit's pad of the new track\n" << r.out;
  EXPECT_TRUE(contains(r.log(), "defattack: new sample: pad 0 Attack 64\n")) << r.log();
}

TEST(PadWrites, DefaultAttackOffChangesNothing) {
  device_options opt;
  opt.pre = {kProject};
  device_run r = run_device({kReady, "project-load /data/Song.xpj", "pad-reset 3", "idle", "pad-param 1 519",
                             "pad-param 3 519", "quit"},
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "pad-param 1 519 0.000000\npad-param 3 519 0.000000\n")) << r.out;
  EXPECT_FALSE(contains(r.log(), "defattack:")) << r.log();
}

}  // namespace
