// The load guard on the simulated device: a kit too big for the free memory is refused with a
// notice, and a project load lets go of the safety net's snapshot behind a marker.
#include "tests/device/device.h"
#include "tests/frame_check.h"

namespace {

const char kReady[] = "wait-log context: AutomationParameterSetter";
const char kKit[] = "/data/UserContent/Kits/Big.xpm";

// A gzip file whose trailer says 100 MiB of JSON.
std::string big_kit() {
  std::string zeros;
  for (int i = 0; i < 17; i++) zeros += "\\000";
  return std::string("mkdir -p /data/UserContent/Kits && printf '\\037\\213\\010") + zeros + "\\000\\000\\100\\006' > " + kKit;
}

TEST(LoadGuard, AKitTooBigForTheFreeMemoryIsRefusedWithANotice) {
  device_options opt;
  opt.pre = {big_kit()};
  device_run r = run_device({kReady, "meminfo 709", std::string("project-load ") + kKit,
                             "mod-page-text NOT ENOUGH MEMORY", "note 14 127", "note 14 0", "idle", "meminfo 710",
                             std::string("project-load ") + kKit, "wait-log need 710 MiB, free 710 MiB: load",
                             "wait-log newtrack: Load Kit", "quit"},
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  std::string notice = page_text(r, 0);
  EXPECT_TRUE(contains(notice, "Too big to load now.")) << notice;
  std::string log = r.log();
  EXPECT_TRUE(contains(log, std::string("loadguard: refused kit '") + kKit +
                                "' json 100 MiB, current 0 MiB, need 710 MiB, free 709 MiB\n"))
      << log;
  EXPECT_EQ(count_of(log, "loadguard: refused"), 1u) << "at 710 MiB the kit goes on to Load Kit\n" << log;
}

TEST(LoadGuard, AProjectLoadLetsGoOfTheSnapshotBehindAMarker) {
  device_options opt;
  opt.pre = {"printf 'vaz-project 1\\ntrack drum Kit\\n' > /data/Song.xpj",
             "mkdir -p /data/bkn-snap/live/sub /data/bkn-snap/xpj && touch /data/bkn-snap/live/a /data/bkn-snap/xpj/b"};
  device_run r = run_device({kReady, "trace", "project-load /data/Song.xpj",
                             "wait-log loadguard: load done, safety net on again", "cat /data/bkn-snap/loading",
                             "cat /data/bkn-snap/live/a", "cat /data/bkn-snap/xpj/b", "trace", "quit"},
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  std::string log = r.log();
  size_t let_go = log.find("loadguard: safety net lets go of the old project (1 links, 1 xpj)\n");
  ASSERT_NE(let_go, std::string::npos) << log;
  EXPECT_LT(let_go, log.find("loadguard: load done, safety net on again\n")) << log;
  EXPECT_TRUE(contains(r.out, "error: cannot open /data/bkn-snap/loading\nerror: cannot open /data/bkn-snap/live/a\n"
                              "error: cannot open /data/bkn-snap/xpj/b\n"))
      << r.out;
  EXPECT_EQ(count_of(r.out, "project-load under the loading marker\n"), 1u) << "the marker is there while it loads\n"
                                                                             << r.out;
}

// A stock load that gives up before its post-load broadcast: the marker goes all the same.
TEST(LoadGuard, ALoadEndingWithoutItsBroadcastRemovesTheMarker) {
  device_options opt;
  opt.pre = {"printf 'vaz-project 1\\ntrack drum Kit\\n' > /data/Song.xpj",
             "mkdir -p /data/bkn-snap/live /data/bkn-snap/xpj"};
  opt.env = {"SIM_LOAD_GIVES_UP=1"};
  device_run r = run_device({kReady, "project-load /data/Song.xpj",
                             "wait-log loadguard: load ended without post-load, safety net on again",
                             "cat /data/bkn-snap/loading", "quit"},
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  EXPECT_TRUE(contains(r.out, "error: cannot open /data/bkn-snap/loading\n")) << r.out;
  std::string log = r.log();
  EXPECT_TRUE(contains(log, "loadguard: safety net lets go of the old project (0 links, 0 xpj)\n")) << log;
  EXPECT_FALSE(contains(log, "loadguard: load done")) << log;
}

TEST(LoadGuard, WithoutASafetyNetALoadWritesNoMarker) {
  device_options opt;
  opt.pre = {"printf 'vaz-project 1\\ntrack drum Kit\\n' > /data/Song.xpj"};
  device_run r = run_device({kReady, "project-load /data/Song.xpj", "trace", "quit"}, opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  EXPECT_FALSE(contains(r.out, "under the loading marker")) << r.out;
  EXPECT_TRUE(contains(r.log(), "loadguard: project '/data/Song.xpj' json 0 MiB")) << r.log();
  EXPECT_FALSE(contains(r.log(), "safety net")) << r.log();
}

const char kFsel[] = "wait-log context: Sample Select object @";
const char kKits[] = "/data/UserContent/Kits";

// Kits beside other files; the Load Project browser's Start Drive left at Last Used, so it
// opens on this folder.
std::string kits_folder() {
  return std::string("printf 'projstorage=2\\n' > /media/VAZSD/brakmod.conf && "
                     "mkdir -p /data/UserContent/Kits/More && cd /data/UserContent/Kits && "
                     "touch 808.xpm Keys.XTD Kick.wav Song.xpj Street.vazsample .Hidden.xpm");
}

// The rows the browser listed, one "NAME icons=A,B" a line.
std::string rows_of(const std::string& out, int nth) {
  size_t at = 0;
  for (int i = 0; i <= nth; i++) {
    at = out.find("browser-rows mode=", at);
    if (at == std::string::npos) return "";
    if (i < nth) at++;
  }
  size_t end = out.find("browser-rows end", at);
  std::string rows;
  for (size_t line = out.find('\n', at) + 1; line < end; line = out.find('\n', line) + 1) {
    size_t space = out.find(' ', line + 4);
    rows += out.substr(space + 1, out.find('\n', line) - space - 1) + "\n";
  }
  return rows;
}

// Both browsers list kits, Sample Select as its filter setting says; kit rows get the kit icon.
TEST(LoadGuard, TheBrowsersListKitsAsTheFilterSays) {
  device_options opt;
  opt.pre = {kits_folder()};
  device_run r = run_device({kFsel, std::string("browser-open sample ") + kKits, "browser-rows",
                             "call settings_set_ss_filter 2", "call loadguard_ss_filter_post",
                             "wait-log loadguard: Sample Select filter Kits", "browser-rows",
                             "call settings_set_ss_filter 1", "call loadguard_ss_filter_post",
                             "wait-log loadguard: Sample Select filter Audio", "browser-rows",
                             std::string("browser-open project ") + kKits, "browser-rows", "quit"},
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  EXPECT_EQ(rows_of(r.out, 0), "More/ icons=none,none\n808.xpm icons=own,own\nKeys.XTD icons=own,own\n"
                               "Kick.wav icons=stock,stock\nStreet.vazsample icons=own,own\n")
      << r.out;
  EXPECT_EQ(rows_of(r.out, 1), "More/ icons=none,none\n808.xpm icons=own,own\nKeys.XTD icons=own,own\n"
                               "Street.vazsample icons=own,own\n")
      << r.out;
  EXPECT_EQ(rows_of(r.out, 2), "More/ icons=none,none\nKick.wav icons=stock,stock\n") << r.out;
  EXPECT_EQ(rows_of(r.out, 3), "More/ icons=none,none\n808.xpm icons=stock,stock\nKeys.XTD icons=stock,stock\n"
                               "Song.xpj icons=stock,stock\nStreet.vazsample icons=stock,stock\n")
      << "kit icons are Sample Select's\n" << r.out;
  std::string log = r.log();
  EXPECT_TRUE(contains(log, "loadguard: Load Project filter '*.xpj;*.vazsample;*.xpm;*.xtd'\n")) << log;
  EXPECT_TRUE(contains(log, "ssicon: kit icons made\n")) << log;
}

// The kit icon on the screen: four squares of the stock icon's ink where the sample icon has its
// wave; an 11 x 11 stock icon cannot carry one, and the rows keep the stock icons.
TEST(LoadGuard, KitRowsShowTheKitIconOnTheScreen) {
  device_options opt;
  opt.pre = {kits_folder()};
  // row 1 (808.xpm) and row 3 (Kick.wav): the first icon at x 12, 4 px below the row's top
  const std::vector<std::string> script = {kFsel, std::string("browser-open sample ") + kKits, "flips 3",
                                           "panel-count 12 50 14 12 e0e0e0", "panel-count 12 94 14 12 e0e0e0",
                                           "browser-rows", "quit"};
  device_run r = run_device(script, opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "panel-count 36 of")) << "four 3 x 3 squares\n" << r.out;
  EXPECT_TRUE(contains(r.out, "panel-count 10 of")) << "the sample icon's wave\n" << r.out;

  opt.env = {"SIM_ICON_SIZE=11x11"};
  r = run_device({kFsel, std::string("browser-open sample ") + kKits, "browser-rows", "quit"}, opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(rows_of(r.out, 0), "808.xpm icons=stock,stock\n")) << r.out;
  EXPECT_TRUE(contains(r.log(), "ssicon: icon 0 not made -- stock icon stays\n")) << r.log();
}

// One kit row as drawn (808.xpm, the list's second row): its icons against the reference, so a
// square out of place shows.
TEST(KitIconFrame, AKitRowAgainstItsReference) {
  device_options opt;
  opt.pre = {kits_folder()};
  device_run r = run_device({kFsel, std::string("browser-open sample ") + kKits, "flips 3", "frame /tmp/rows.png",
                             "browser-rows", "quit"},
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  ASSERT_TRUE(contains(rows_of(r.out, 0), "808.xpm icons=own,own\n")) << r.out;
  frame_image panel = frame_read(r.keep + "/tmp/rows.png");
  ASSERT_EQ(panel.w, 320) << r.out;
  expect_frame(frame_crop(panel.px.data(), panel.w, {0, 44, 320, 24}), "kit_row_icons");
}

// A kit auditioned plays its preview, the MP3 before the OGG; a kit without one stays silent.
// Rows: More/, [Previews]/, 808.xpm ...; two encoder steps land on the kit.
TEST(LoadGuard, AnAuditionedKitPlaysItsPreview) {
  device_options opt;
  opt.pre = {kits_folder() + " && mkdir '[Previews]' && touch '[Previews]/808.xpm.ogg' '[Previews]/808.xpm.mp3'"};
  device_run r = run_device({kFsel, std::string("browser-open sample ") + kKits, "cc 100 2", "idle", "audition",
                             "audition /data/UserContent/Kits/Keys.XTD", "quit"},
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "audition /data/UserContent/Kits/[Previews]/808.xpm.mp3 playing=1")) << r.out;
  EXPECT_TRUE(contains(r.out, "playing=0\n")) << "no preview, no sound\n" << r.out;
  EXPECT_TRUE(contains(r.log(), "loadguard: no preview for kit '/data/UserContent/Kits/Keys.XTD'\n")) << r.log();
}

// In Load Project a push on a kit loads it as a kit into the current track; a push on a
// ".vazsample" opens it as a project.
TEST(LoadGuard, LoadProjectPushesLoadKitsAndOpenProjects) {
  device_options opt;
  opt.pre = {"printf 'vaz-project 1\\ntrack drum Track 1\\ncurrent 0\\n' > /data/Song.xpj",
             "mkdir -p /data/UserContent/Kits && printf RIFF > /data/UserContent/Kits/Kick.wav",
             "printf '%s' '<Program type=\"Drum\"><ProgramName>Eight</ProgramName><Instruments>"
             "<Instrument number=\"1\"><SampleName>Kick</SampleName></Instrument></Instruments></Program>' > "
             "/data/UserContent/Kits/808.xpm",
             "printf 'vaz-project 1\\ntrack drum Street\\n' > /data/UserContent/Kits/Street.vazsample",
             "printf 'projstorage=2\\n' > /media/VAZSD/brakmod.conf"};
  device_run r = run_device({kReady, kFsel, "project-load /data/Song.xpj", std::string("browser-open project ") + kKits,
                             "browser-push 808.xpm", "wait-log Load Kit program", "idle", "pads 1",
                             "browser-push Street.vazsample", "wait-log loadguard: project '/data/UserContent/Kits/Street", "idle",
                             "tracks", "quit"},
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  EXPECT_TRUE(contains(r.out, "pads 1 \"Eight\" A01=Kick.wav pool 1\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "\ntracks 1 current 1: \"Street\"/")) << r.out;
  std::string log = r.log();
  EXPECT_TRUE(contains(log, "loadguard: Load Project push on kit '/data/UserContent/Kits/808.xpm'\n")) << log;
  EXPECT_TRUE(contains(log, "loadguard: project '/data/UserContent/Kits/Street.vazsample' json 0 MiB")) << log;
}

}  // namespace
