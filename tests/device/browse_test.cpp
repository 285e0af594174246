// The file browser on the simulated device: the fader and SHIFT+encoder scroll the list, and a
// folder's row comes back when the user returns to it.
#include "tests/device/device.h"
#include "tests/frame_check.h"

namespace {

const char kFsel[] = "wait-log context: Sample Select object @";

// The selected row the browser reports.
std::vector<std::string> rows_seen(const std::string& out) {
  std::vector<std::string> rows;
  for (size_t at = out.find("browser-rows mode="); at != std::string::npos; at = out.find("browser-rows mode=", at + 1)) {
    size_t row = out.find(" row=", at);
    rows.push_back(out.substr(row + 5, out.find('\n', row) - row - 5));
  }
  return rows;
}

// The fader arrow in the lower right corner while the browser is in front, gone with it.
TEST(Browse, TheFaderArrowShowsWithTheBrowser) {
  device_run r = run_device({kFsel, "browser-open sample /data/UserContent",
                             "until call overlay_on_screen 22 ~ overlay_on_screen -> 1", "go MainScreen",
                             "until call overlay_on_screen 22 ~ overlay_on_screen -> 0", "quit"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
}

TEST(Browse, TheFaderAndShiftEncoderScrollTheList) {
  device_options opt;
  opt.pre = {"mkdir -p /data/UserContent/Many && cd /data/UserContent/Many && for i in $(seq 10 39); do touch s$i.wav; "
             "done"};
  device_run r = run_device({kFsel, "browser-open sample /data/UserContent/Many", "cc 20 0", "idle", "browser-rows",
                             "cc 20 127", "idle", "browser-rows", "note 49 127", "cc 100 1", "idle", "browser-rows",
                             "cc 100 127", "cc 100 2", "idle", "browser-rows", "note 49 0", "cc 100 1", "idle",
                             "browser-rows", "quit"},
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(rows_seen(r.out), (std::vector<std::string>{"29", "0", "10", "20", "21"}))
      << "fader 0 the last row, 127 the first; SHIFT ten rows a step\n" << r.out;
}

// Row 7 of folder A (the folder F7) is left for F7; back in A the list is on row 7 again.
TEST(Browse, AFolderComesBackOnTheRowItWasLeft) {
  device_options opt;
  opt.pre = {"mkdir -p /data/UserContent/A && cd /data/UserContent/A && mkdir F0 F1 F2 F3 F4 F5 F6 F7 && "
             "touch a.wav F7/in.wav"};
  device_run r = run_device({kFsel, "browser-open sample /data/UserContent/A", "browser-push 7", "idle",
                             "browser-rows", "note 12 127", "note 12 0",
                             "wait-log browse: /data/UserContent/A back on row 7", "idle", "browser-rows",
                             "mod-page-text name=F7", "quit"},
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  EXPECT_TRUE(contains(r.out, "browser-rows mode=sample kind=1 folder=/data/UserContent/A/F7 row=0\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "browser-rows mode=sample kind=1 folder=/data/UserContent/A row=7\n")) << r.out;
  std::string page = page_text(r, 0);
  EXPECT_TRUE(contains(page, "folder=/data/UserContent/A\nitem=8 of 9\nname=F7\ntype=folder\n")) << page;
}

}  // namespace

namespace {

// Rows: the folder Z first, then files named a to d whose dates and types differ; Load Project
// lists the two projects, the older one first by name.
std::string sort_folder() {
  return "mkdir -p /data/UserContent/S/Z && cd /data/UserContent/S && touch -d 2021-01-01 a.aif && "
         "touch -d 2022-01-01 b.wav && touch -d 2023-01-01 c.WAV && touch -d 2020-01-01 d.mp3 && "
         "touch -d 2019-01-01 a.xpj && touch -d 2024-01-01 b.xpj";
}

std::string names_of(const std::string& out, int nth) {
  size_t at = 0;
  for (int i = 0; i <= nth && at != std::string::npos; i++) at = out.find("browser-rows mode=", i ? at + 1 : 0);
  if (at == std::string::npos) return "";
  std::string names;
  for (size_t line = out.find("\nrow ", at); line != std::string::npos && line < out.find("browser-rows end", at);
       line = out.find("\nrow ", line + 1)) {
    size_t name = out.find(' ', line + 5) + 1;
    names += out.substr(name, out.find(' ', name) - name) + " ";
  }
  return names;
}

// SHIFT+B1 steps Name, Date, Type and back to Name with the order on B1 while SHIFT is held; the
// selected file stays selected; "Back" comes back with SHIFT released. Load Project keeps an
// order of its own.
TEST(Browse, ShiftB1StepsTheSortOrders) {
  device_options opt;
  opt.pre = {sort_folder()};
  device_run r = run_device({kFsel, "wait-log browsesort: installed", "browser-open sample /data/UserContent/S",
                             "cc 100 2", "idle", "browser-rows", "note 49 127", "note 12 127", "note 12 0",
                             "wait-log browsesort: Sample Select Sort: Date", "idle", "browser-rows", "note 12 127",
                             "note 12 0", "wait-log browsesort: Sample Select Sort: Type",
                             "wait-log back on row 3", "idle", "browser-rows", "note 49 0", "idle", "browser-rows",
                             "browser-open project /data/UserContent/S", "idle", "browser-rows", "note 49 127",
                             "note 12 127", "note 12 0", "wait-log browsesort: Load Project Sort: Date", "idle",
                             "browser-rows", "note 49 0", "browser-open sample /data/UserContent/S", "idle",
                             "browser-rows", "note 49 127", "note 12 127", "note 12 0",
                             "wait-log browsesort: Sample Select Sort: Name", "idle", "browser-rows", "note 49 0",
                             "quit"},
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  EXPECT_EQ(names_of(r.out, 0), "Z/ a.aif b.wav c.WAV d.mp3 ") << r.out;
  EXPECT_EQ(names_of(r.out, 1), "Z/ c.WAV b.wav a.aif d.mp3 ") << "newest first\n" << r.out;
  EXPECT_EQ(names_of(r.out, 2), "Z/ a.aif d.mp3 b.wav c.WAV ") << "by extension, any case\n" << r.out;
  EXPECT_TRUE(contains(r.out, "row=2\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "row=3\n")) << "b.wav stays selected\n" << r.out;
  EXPECT_TRUE(contains(r.out, "browser-rows end B1=Sort: Date B3=Preview\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "browser-rows end B1=Sort: Type B3=Preview\n")) << r.out;
  EXPECT_EQ(names_of(r.out, 4), "Z/ a.xpj b.xpj ") << "Load Project keeps its own order (Name)\n" << r.out;
  EXPECT_EQ(names_of(r.out, 5), "Z/ b.xpj a.xpj ") << "Load Project by date\n" << r.out;
  EXPECT_EQ(names_of(r.out, 6), "Z/ a.aif d.mp3 b.wav c.WAV ") << "Sample Select kept Type\n" << r.out;
  EXPECT_EQ(names_of(r.out, 7), "Z/ a.aif b.wav c.WAV d.mp3 ") << "the third step: Name again\n" << r.out;
  EXPECT_TRUE(contains(r.out, "browser-rows end B1=Sort: Name B3=Preview\n")) << r.out;
  EXPECT_EQ(count_of(r.out, "browser-rows end B1=Back"), 4u) << "SHIFT released: Back again\n" << r.out;
}

// SHIFT+B1 as drawn: the order in place of "Back", against its reference, so a label left to the
// stock's shows. The stand-in draws its soft labels at the foot of the screen, where the
// quick-settings panel covers B1 while SHIFT is held: that module stays out of this run.
TEST(BrowseSortFrame, ShiftB1DrawsTheOrderOnB1) {
  device_options opt;
  opt.env = {"BRAKMOD_ONLY=context,overlay,settings,storage,browse,browsesort"};
  opt.pre = {sort_folder()};
  device_run r = run_device({kFsel, "wait-log browsesort: installed", "browser-open sample /data/UserContent/S",
                             "note 49 127", "note 12 127", "note 12 0", "wait-log browsesort: Sample Select Sort: Date",
                             "until browser-rows ~ B1=Sort: Date", "flips 3", "frame /tmp/b1.png", "note 49 0", "quit"},
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  frame_image panel = frame_read(r.keep + "/tmp/b1.png");
  ASSERT_EQ(panel.w, 320) << r.out;
  expect_frame(frame_crop(panel.px.data(), panel.w, {0, 220, 120, 20}), "browse_sort_b1");
}

}  // namespace

namespace {

std::string conf(const std::string& lines) { return "printf '" + lines + "' > /media/VAZSD/brakmod.conf"; }

std::string folder_seen(const std::string& out) {
  size_t at = out.rfind("browser-rows mode=");
  if (at == std::string::npos) return "";
  size_t f = out.find(" folder=", at) + 8;
  return out.substr(f, out.find(" row=", f) - f);
}

// Opened from the main screen: the home folder on the card; a home folder that is gone leaves it
// to the Start Drive; Load Project (through the enable's second entry) follows its own.
TEST(Browse, TheBrowserOpensOnTheHomeFolderOrTheStartDrive) {
  struct {
    const char* conf;
    const char* open;
    const char* log;
    const char* folder;
  } cases[] = {
      {"samplehome=1\\nhomedir=/media/VAZSD/Home\\nstorage=2\\n", "browser-open sample /data/UserContent",
       "storage: Sample Select -> home /media/VAZSD/Home", "/media/VAZSD/Home"},
      {"samplehome=1\\nhomedir=/media/VAZSD/Gone\\nstorage=1\\n", "browser-open sample /data/UserContent",
       "storage: browser mode 0 -> External", "/media/VAZSD"},
      {"projstorage=0\\n", "browser-open project /media/VAZSD/Home", "storage: browser mode 1 -> Internal",
       "/data/UserContent"},
  };
  for (const auto& c : cases) {
    device_options opt;
    opt.pre = {"mkdir -p /media/VAZSD/Home && touch /media/VAZSD/Home/h.wav", conf(c.conf)};
    device_run r = run_device({kScreensFound, kFsel, c.open, std::string("wait-log ") + c.log, "idle", "browser-rows",
                               "quit"},
                              opt);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_FALSE(contains(r.out, "timeout")) << c.log << "\n" << r.out << r.log();
    EXPECT_EQ(folder_seen(r.out), c.folder) << r.out;
  }
}

// With Preview, a pad tap in Sample Select selects its pad and restarts the audition of the
// highlighted file, also while it plays; the stock sees neither the press nor the release.
TEST(Browse, APadTapSelectsItsPadAndRestartsThePreview) {
  device_options opt;
  opt.pre = {"mkdir -p /data/UserContent/S && touch /data/UserContent/S/a.wav /data/UserContent/S/b.wav",
             conf("sspads=0\\n")};
  // the encoder's step auditions b.wav: the taps find it playing
  device_run r = run_device({kScreensFound, kSetterFound, kFsel, "browser-open sample /data/UserContent/S", "cc 100 1",
                             "until audition ~ b.wav playing=1", "audition-starts", "trace", "pad 4 100", "pad 4 0",
                             "until select-pad ~ select-pad 4", "until audition-starts ~ audition-starts 2",
                             "pad 6 100", "pad 6 0", "until select-pad ~ select-pad 6",
                             "until audition-starts ~ audition-starts 3", "idle", "audition", "trace", "quit"},
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  EXPECT_TRUE(contains(r.out, "audition-starts 1\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "audition /data/UserContent/S/b.wav playing=1")) << r.out;
  std::vector<std::string> t = traces(r.out);
  ASSERT_EQ(t.size(), 2u) << r.out;
  EXPECT_FALSE(contains(t[1], "pad 4 ") || contains(t[1], "pad 6 ")) << t[1];
}

// SHIFT with K1 and K2 in Sample Select sets the list filter and what pads play; without SHIFT
// the knobs are the stock's.
TEST(Browse, ShiftK1AndK2SetTheFilterAndThePads) {
  device_run r = run_device({kScreensFound, kFsel, "browser-open sample /data/UserContent", "cc 16 100", "note 49 127",
                             "cc 16 100", "cc 17 0", "note 49 0", "until cat /media/VAZSD/brakmod.conf ~ ssfilter=2",
                             "until cat /media/VAZSD/brakmod.conf ~ sspads=0", "quit"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  EXPECT_TRUE(contains(r.log(), "sspads: Preview\n")) << r.log();
}

// Save Project opened from the main screen takes the project Start Drive; Last Used leaves it.
TEST(Browse, SaveProjectOpensOnTheProjectStartDrive) {
  for (const char* start : {"0", "1", "2"}) {
    device_options opt;
    opt.pre = {conf(std::string("projstorage=") + start + "\\n")};
    device_run r = run_device({kScreensFound, "go MainScreen", "idle", "save-screen", "idle", "save-screen-state", "quit"},
                              opt);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
    std::string external = start[0] == '1' ? "1" : "0";
    EXPECT_TRUE(contains(r.out, "external=" + external + "\n")) << start << "\n" << r.out;
    EXPECT_EQ(contains(r.log(), "storage: project save -> "), start[0] != '2') << r.log();
  }
}

}  // namespace

namespace {

// A project whose pads 1 and 3 hold samples (the stock saves a sample only from such a track).
const char kWithSamples[] = "printf 'vaz-project 1\\ntrack drum T\\nsample 0\\nsample 2\\n' > /data/s.xpj";

// Load Project opened from the Save Project screen takes the project Start Drive: Save Project is
// one of the screens a browser is opened from.
TEST(Browse, LoadProjectFromSaveProjectTakesTheProjectStartDrive) {
  device_options opt;
  opt.env = {"BRAKMOD_DEBUG=1"};
  opt.pre = {"mkdir -p /media/VAZSD/Home", conf("projstorage=0\\n")};
  device_run r = run_device({kScreensFound, kFsel, "save-screen", "wait-log storage: last screen 17SaveProjectScreen",
                             "browser-open project /media/VAZSD/Home", "wait-log storage: browser mode 1 -> Internal",
                             "quit"},
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out << r.log();
}

// A browser opened from a screen outside the list, or opened again while it is the screen in view,
// keeps the drive and folder the stock gave it.
TEST(Browse, OutsideTheListOrAlreadyInViewTheBrowserKeepsItsFolder) {
  const char* const kOpen = "browser-open project /media/VAZSD/Home";
  struct {
    const char* before;
    const char* seen;
    size_t choices;  // the Start Drive choices logged
  } cases[] = {
      {"go PreferencesScreen", "wait-log storage: last screen 17PreferencesScreen", 0},
      {kOpen, "wait-log storage: last screen 18SampleSelectScreen", 1},
  };
  for (const auto& c : cases) {
    device_options opt;
    opt.env = {"BRAKMOD_DEBUG=1"};
    opt.pre = {"mkdir -p /media/VAZSD/Home", conf("projstorage=0\\n")};
    device_run r = run_device({kScreensFound, kFsel, c.before, c.seen, kOpen, "idle", "browser-rows", "quit"}, opt);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_FALSE(contains(r.out, "timeout")) << c.before << "\n" << r.out << r.log();
    EXPECT_EQ(folder_seen(r.out), "/media/VAZSD/Home") << c.before << "\n" << r.out;
    EXPECT_EQ(count_of(r.log(), "storage: browser mode 1 -> "), c.choices) << c.before << "\n" << r.log();
  }
}

// Save Sample opened from the main screen takes the sample Start Drive; Last Used leaves the
// drive the stock used last.
TEST(Browse, SaveSampleOpensOnTheSampleStartDrive) {
  struct {
    const char *start, *last;
    int external;
  } cases[] = {{"0", "card", 0}, {"1", "", 1}, {"2", "card", 1}};
  for (const auto& c : cases) {
    device_options opt;
    opt.pre = {conf(std::string("storage=") + c.start + "\\n"), kWithSamples};
    device_run r = run_device({kScreensFound, "project-load /data/s.xpj", "go MainScreen", "idle",
                               std::string("sample-save ") + c.last, "idle",
                               "sample-save-state", "quit"},
                              opt);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
    EXPECT_TRUE(contains(r.out, "sample-save-state shown=1 external=" + std::to_string(c.external) + "\n"))
        << c.start << "\n" << r.out;
    EXPECT_EQ(contains(r.log(), "storage: sample save -> "), c.start[0] != '2') << r.log();
  }
}

// A show routine that runs well after the screen is in view lets the screen poller see Save
// Sample itself before the show capture asks where it was opened from: still the main screen.
TEST(Browse, SaveSampleSeenWhileItOpensStillTakesTheStartDrive) {
  device_options opt;
  opt.env = {"SIM_SLOW_SHOW_MS=300", "BRAKMOD_DEBUG=1"};
  opt.pre = {conf("storage=0\\n"), kWithSamples};
  device_run r = run_device({kScreensFound, "wait-log storage: last screen 10MainScreen", "project-load /data/s.xpj",
                             "sample-save card", "wait-log storage: last screen 16SaveSampleScreen", "idle",
                             "sample-save-state", "quit"},
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out << r.log();
  EXPECT_TRUE(contains(r.out, "sample-save-state shown=1 external=0\n")) << r.out;
  EXPECT_TRUE(contains(r.log(), "storage: sample save -> Internal")) << r.log();
}

}  // namespace

namespace {

// SHIFT in Sample Select brings up the quick-settings panel (210 pixels wide, 300 on stock
// 1.3.0) with the filter and pad setting; releasing SHIFT takes it down.
TEST(Browse, ShiftShowsTheQuickSettingsPanel) {
#ifdef DEVICE_STOCK_130
  const std::string kPast = "panel-count 216 200 90 40 141418 ~ panel-count 3600 of 3600";
#else
  const std::string kPast = "panel-count 216 200 90 40 141418 ~ panel-count 0 of 3600";
#endif
  device_run r = run_device({kScreensFound, kFsel, "browser-open sample /data/UserContent", "note 49 127",
                             "until panel-has 6 200 210 40 45454d ~ panel-has yes", "until " + kPast,
                             "panel-count 6 200 210 40 141418", "note 49 0",
                             "until panel-has 6 200 300 40 45454d ~ panel-has no", "quit"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  EXPECT_FALSE(contains(r.out, "panel-count 0 of 8400\n")) << r.out;
}

// With Own Sample, a pad that holds a sample plays it and the pad being filled stays selected;
// an empty pad is selected and previews the file.
TEST(Browse, AnOwnSamplePadKeepsTheSelection) {
  device_options opt;
  opt.pre = {"mkdir -p /data/UserContent/S && touch /data/UserContent/S/a.wav", conf("sspads=1\\n"), kWithSamples};
  device_run r = run_device({kScreensFound, kSetterFound, kFsel, "wait-log padhit_select: call hook installed",
                             "project-load /data/s.xpj", "browser-open sample /data/UserContent/S",
                             "pad 9 100", "pad 9 0", "until select-pad ~ select-pad 9", "pad 2 100", "pad 2 0", "idle",
                             "select-pad", "until voices ~ notes=1 ", "quit"},
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  size_t last = r.out.rfind("select-pad ");
  ASSERT_NE(last, std::string::npos) << r.out;
  EXPECT_EQ(r.out.compare(last, 13, "select-pad 9\n"), 0) << r.out;
  // the empty pad 10 only previewed: the one note the program played is pad 3's own sample's
  EXPECT_TRUE(contains(r.out, " notes=1 ")) << r.out;
}

}  // namespace
