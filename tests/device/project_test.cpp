// Projects on the simulated device: the library's per-project values go into the side file
// beside a saved project, come back with it, start empty with a new one; loads are counted and
// the drum tracks of the loaded project are found.
#include "tests/device/device.h"

namespace {

const char kValues[] =
    "v=1\n"
    "kfx=hidden\n"
    "padfx=insert\n"
    "kfx.fx=12\n"
    "kfx.en=1\n"
    "kfx.p0=0.5\n"
    "kfx.p1=0.25\n"
    "padname.Kit.A.3=Snr\n"
    "midich.Bass=17\n"
    "mutegrp.Bass=2\n"
    "submixgrp.1=3\n"
    "recqstrength=40\n"
    "autorest.Level.7=0.25\n";

}  // namespace

TEST(Project, SideFileGoesWithTheProject) {
  device_options opt;
  opt.pre = {"printf 'not a project\\n' > /media/VAZSD/Broken.xpj"};
  device_run r = run_device({"call padroute_loads",
                             "project-new",
                             "mod-sidecar kfx 7",
                             "mod-sidecar row 1 1",
                             "mod-sidecar fx 0 12 0.5,0.25",
                             "mod-sidecar padname Kit.A 3 Snr",
                             "mod-sidecar midich Bass 17",
                             "mod-sidecar mutegrp Bass 2",
                             "mod-sidecar submixgrp 1 3",
                             "mod-sidecar recqstrength 40",
                             "mod-sidecar autorest Level 7 0.25",
                             "project-save /media/VAZSD/Song.xpj",
                             "project-new",
                             "mod-sidecar",
                             "project-load /media/VAZSD/Song.xpj",
                             "mod-sidecar",
                             "call padroute_loads",
                             "project-load /media/VAZSD/Missing.xpj",
                             "mod-sidecar",
                             "project-load /media/VAZSD/Broken.xpj",
                             "mod-sidecar",
                             "quit"},
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "padroute_loads -> 0\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "project-save ok\n")) << r.out;
  EXPECT_EQ(r.file("card/Song_[ProjectData]/.brakken"), kValues);
  EXPECT_EQ(r.file("card/Song.xpj"), "vaz-project 1\ntrack drum Drum Track\nroute 2 0 3 0 1 1\ncurrent 0\ntime-correct 5\n")
      << "the stock saved its new project";

  std::string out = r.out;
  size_t after_new = out.find("project-new ok\nv=1\nsidecar end\n", out.find("project-save ok"));
  EXPECT_NE(after_new, std::string::npos) << "a new project starts empty\n" << out;
  EXPECT_TRUE(contains(out, "project-load ok\n" + std::string(kValues) + "sidecar end\npadroute_loads -> 1\n")) << out;
  EXPECT_TRUE(contains(out, "project-load failed\n" + std::string(kValues) + "sidecar end\n"))
      << "a file that cannot be read keeps the values\n" << out;
  EXPECT_TRUE(contains(out, "project-load failed\nv=1\nsidecar end\n")) << "a file that is no project: defaults\n"
                                                                          << out;
  std::string log = r.log();
  EXPECT_TRUE(contains(log, "sidecar: made /media/VAZSD/Song_[ProjectData]: 1\n")) << log;
  EXPECT_TRUE(contains(log, "sidecar: load error, old state kept\n")) << log;
  EXPECT_TRUE(contains(log, "sidecar: new / failed load -> defaults\n")) << log;
  EXPECT_FALSE(r.has_file("data/TempProjects/Temp-Project_[ProjectData]/.brakken"))
      << "the failed load's new project deleted the working copy's values";
}

// A loaded project lives on as a working copy in the temp project; its drum tracks are found.
TEST(Project, LoadMakesAWorkingCopyAndFindsTheDrumTracks) {
  std::string project = "vaz-project 1\n";
  for (int i = 1; i <= 22; i++) {
    project += std::string("track ") + (i % 8 == 4 ? "keygroup" : "drum") + " T" + std::to_string(i) + "\n";
    project += "route 2 " + std::to_string(i % 4) + " 3 0 1 1\n";
  }
  device_options opt;
  opt.pre = {"mkdir /data/BrakkenTemps /media/VAZSD/Big_[ProjectData]",
             "printf '" + project + "' > /media/VAZSD/Big.xpj",
             "printf 'v=1\\npadname.T1.0=Kick\\n' > '/media/VAZSD/Big_[ProjectData]/.brakken'",
             "printf 'RIFF' > '/media/VAZSD/Big_[ProjectData]/take.wav'"};
  device_run r =
      run_device({"project-load /media/VAZSD/Big.xpj", "mod-drum-tracks", "project", "mod-sidecar", "quit"}, opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "project-load ok\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "drum tracks 16: T1 T2 T3 T5 T6 T7 T8 T9 T10 T11 T13 T14 T15 T16 T17 T18\n")) << r.out;
  // the first track is current; after the load none was armed, so it is armed; the other drum
  // tracks, at the factory pad colours, have the Sample ones
  std::string now = "vaz-project 1\n";
  for (int i = 1; i <= 22; i++) {
    now += std::string("track ") + (i % 8 == 4 ? "keygroup" : "drum") + " T" + std::to_string(i) + "\n";
    now += "route 2 " + std::to_string(i % 4) + " 3 0 1 1\n";
    now += i == 1 ? "arm\n" : i % 8 == 4 ? "" : "pad-colours 4 229ed0 0\n";
  }
  now += "current 0\n";  // stored mute values may follow, when the writer was found before the load
  EXPECT_TRUE(contains(r.out, now)) << r.out;
  EXPECT_TRUE(contains(r.out, "v=1\npadname.T1.0=Kick\nsidecar end\n")) << r.out;
  EXPECT_EQ(r.file("data/BrakkenTemps/Temp-Project.xpj"), project);
  EXPECT_EQ(r.file("data/BrakkenTemps/original_project_data.txt"), "Big\n/media/VAZSD/Big.xpj\n");
  EXPECT_EQ(r.file("data/BrakkenTemps/Temp-Project_[ProjectData]/take.wav"), "RIFF");
  EXPECT_EQ(r.file("data/BrakkenTemps/Temp-Project_[ProjectData]/.brakken"), "v=1\npadname.T1.0=Kick\n");
}

// The stock starts with its default project, one drum track, and a new project is the same; the
// switch for a project without tracks gives none in both.
TEST(Project, TheDefaultProjectHoldsOneDrumTrack) {
  device_options opt;
  opt.pre = {"printf 'vaz-project 1\\ntrack drum A\\ntrack drum B\\n' > /media/VAZSD/Two.xpj"};
  const std::vector<std::string> script = {"tracks", "project-load /media/VAZSD/Two.xpj", "project-new", "tracks",
                                           "quit"};
  device_run r = run_device(script, opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(count_of(r.out, "tracks 1 current 1: \"Drum Track\"/"), 2u) << r.out;

  opt.env = {"SIM_NO_TRACKS=1"};
  device_run none = run_device(script, opt);
  ASSERT_EQ(none.status, 0) << none.out;
  EXPECT_EQ(count_of(none.out, "tracks 0 current 0:\n"), 2u) << none.out;
}

// The stock's load and save steps still run under the library's hooks: the Knob FX sync after a
// load, and the save step with the current track the library saves (track 1).
TEST(Project, LoadAndSaveStillRunTheStockSteps) {
  device_options opt;
  opt.pre = {"printf 'vaz-project 1\\ntrack drum A\\ntrack drum B\\ncurrent 1\\n' > /media/VAZSD/Two.xpj"};
  device_run r = run_device({"project-load /media/VAZSD/Two.xpj", "trace", "project-save /media/VAZSD/Two.xpj", "trace",
                             "quit"},
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "project-load ok\nknobfx-sync\ntrace end\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "project-save ok\nsave-step current=0\ntrace end\n")) << r.out;
  EXPECT_TRUE(contains(r.file("card/Two.xpj"), "\ncurrent 0\n")) << r.file("card/Two.xpj");
}

// With the notices alone, loads are still counted and the side file's hooks stay out.
TEST(Project, LoadsAreCountedWithTheNoticesAlone) {
  device_options opt;
  opt.env = {"BRAKMOD_ONLY=padroute"};
  opt.pre = {"printf 'vaz-project 1\\ntrack drum Kick\\n' > /media/VAZSD/One.xpj"};
  device_run r = run_device({"project-load /media/VAZSD/One.xpj", "project-load /media/VAZSD/One.xpj",
                             "call padroute_loads", "mod-drum-tracks", "quit"},
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "padroute_loads -> 2\ndrum tracks 1: Kick\n")) << r.out;
  std::string log = r.log();
  EXPECT_TRUE(contains(log, "padroute_load: wrap installed")) << log;
  EXPECT_FALSE(contains(log, "sidecar")) << log;
}

// A project saved again to a card that has become full: the project file is rewritten in its
// own room, its side file finds none. The user is told once; once room is made the values reach
// the card (at the latest before the next new project), and loading the project brings the new
// pad name back.
TEST(Project, ASideFileTheFullCardRefusedIsWrittenOnceThereIsRoom) {
  device_run r = run_device({"wait-log context: Message popup @", kPopupsReady, "project-new", "mod-sidecar padname Kit 2 Hat",
                             "project-save /media/VAZSD/Song.xpj", "mod-sidecar padname Kit 3 Snr", "card-full",
                             "project-save /media/VAZSD/Song.xpj", "wait-log sidecar: write /media/VAZSD/Song_",
                             "project-save /media/VAZSD/Song.xpj", "until objects ~ popups 1", "card-room", "project-new",
                             "project-load /media/VAZSD/Song.xpj", "mod-sidecar", "objects", "quit"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "card-full /media/VAZSD free=0\n")) << r.out;
  EXPECT_EQ(count_of(r.out, "project-save ok\n"), 3u) << "the project file fits: " << r.out;
  EXPECT_TRUE(contains(r.out, "popup \"Message\" \"Side file not saved: card full or read-only\"\npopups 1\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "project-load ok\nv=1\npadname.Kit.2=Hat\npadname.Kit.3=Snr\nsidecar end\n"))
      << "the pad name is back: " << r.out;
  EXPECT_EQ(count_of(r.out, "popups 1\n"), 2u) << "told once: " << r.out;
  EXPECT_EQ(r.file("card/Song_[ProjectData]/.brakken"), "v=1\npadname.Kit.2=Hat\npadname.Kit.3=Snr\n");
  EXPECT_EQ(count_of(r.log(), "kept to try again\n"), 1u) << r.log();
}
