// Samples and kits loaded into drum tracks on the simulated device: each file copied into the
// project's data folder first, kits from a folder or a kit program, and the stock's own kit load
// in a project of several drum tracks.
#include <regex>

#include "tests/device/device.h"

namespace {

const char kUser[] = "/data/UserContent";

// A project file of drum tracks "Track 1".."Track N", track 1 holding a sample on pad 0.
std::string project(int tracks) {
  std::string text = "vaz-project 1\\n";
  for (int i = 1; i <= tracks; i++) text += "track drum Track " + std::to_string(i) + "\\n";
  return "printf '" + text + "' > /data/Song.xpj && sed -i '2a sample 0' /data/Song.xpj";
}

std::string touch(const std::string& path) { return "mkdir -p \"$(dirname '" + path + "')\" && printf RIFF > '" + path + "'"; }

// The script after the library found the stock controller and let 16 tracks in.
std::vector<std::string> ready(std::vector<std::string> script) {
  script.insert(script.begin(), {"wait-log context: AutomationParameterSetter",
                                 "wait-log tracklimit: Half/Double Seq all tracks"});
  return script;
}

// The developer command file's "ldwav": one file into a pad of the current track.
device_options with_words(device_options opt) {
  opt.env.push_back("BRAKMOD_SYNTH=1");
  return opt;
}
std::vector<std::string> words_ready(std::vector<std::string> script) {
  script.insert(script.begin(), "wait-log synth: watcher on");
  return ready(script);
}
std::string ldwav(int pad, const std::string& path) {
  return "put /tmp/brakmod.cmd ldwav " + std::to_string(pad) + " " + path;
}

using script = std::vector<std::string>;

// A push on a file in the Sample Select or the Load Project browser, once the library found the
// Sample Select screen.
// The Load Project browser's Start Drive (External by default) left at Last Used, so it opens
// where the test put its kits.
const char kLastUsed[] = "printf 'projstorage=2\\n' > /media/VAZSD/brakmod.conf";

script push(const char* browser, const std::string& folder, const std::string& name) {
  return {"wait-log context: Sample Select object @", std::string("browser-open ") + browser + " " + folder,
          "browser-push " + name};
}
script operator+(script a, const script& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace

TEST(Loading, AFileLoadedTwiceIsCopiedUnderTheNextFreeNumber) {
  device_options opt;
  opt.pre = {project(1), touch(std::string(kUser) + "/Kick.wav")};
  device_run r = run_device(words_ready({"project-load /data/Song.xpj", ldwav(1, "/data/UserContent/Kick.wav"),
                                         "wait-log pad 1: ", ldwav(2, "/data/UserContent/Kick.wav"), "wait-log pad 2: ",
                                         ldwav(3, "/data/UserContent/Missing.wav"), "wait-log synth: value out of range",
                                         "pads 1", "undo-name", "quit"}),
                            with_words(opt));
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "pads 1 \"Track 1\" A01= A02=Kick.wav A03=Kick001.wav pool 2\nundo-name \"Split \"\n"))
      << r.out;
  const std::string data = "data/TempProjects/Temp-Project_[ProjectData]/";
  EXPECT_EQ(r.file(data + "Kick.wav"), "RIFF");
  EXPECT_EQ(r.file(data + "Kick001.wav"), "RIFF");
  std::string log = r.log();
  EXPECT_TRUE(contains(log, "newtrack: ldwav '/data/UserContent/Kick.wav' pad 2: loaded\n")) << log;
  // a file that is not there never reaches the load
  EXPECT_TRUE(contains(log, "synth: value out of range in 'ldwav 3 /data/UserContent/Missing.wav'\n")) << log;
  EXPECT_FALSE(contains(log, "pad 3: ")) << log;
}

// No project file: nothing to copy into. A data folder that is a file: the copy fails and the
// pad stays empty. A command too long for the command file is refused whole, never cut into
// another file's path.
TEST(Loading, WithoutAProjectOrAPlaceForTheCopyNothingIsLoaded) {
  device_options opt;
  opt.pre = {touch(std::string(kUser) + "/Kick.wav")};
  const std::string overlong = "/data/" + std::string(510, 'k') + ".wav";
  device_run r = run_device({"wait-log synth: watcher on", ldwav(0, "/data/UserContent/Kick.wav"), "wait-log pad 0: ",
                             ldwav(5, overlong), "wait-log synth: /tmp/brakmod.cmd refused", "quit"},
                            with_words(opt));
  ASSERT_EQ(r.status, 0) << r.out;
  std::string log = r.log();
  EXPECT_TRUE(contains(log, "newtrack: Split: no project -- nothing loaded\n")) << log;
  EXPECT_TRUE(contains(log, "synth: /tmp/brakmod.cmd refused (longer than 255 bytes) -- deleted\n")) << log;
  EXPECT_FALSE(contains(log, "pad 5: ")) << log;

  opt.pre.push_back(project(1));
  r = run_device(words_ready({"project-load /data/Song.xpj", "put /data/TempProjects/Temp-Project_[ProjectData]",
                              ldwav(1, "/data/UserContent/Kick.wav"), "wait-log pad 1: ", "pads 1", "quit"}),
                 with_words(opt));
  ASSERT_EQ(r.status, 0) << r.out;
  log = r.log();
  EXPECT_TRUE(contains(log, "newtrack: copy of '/data/UserContent/Kick.wav' failed -- not loaded\n")) << log;
  EXPECT_TRUE(contains(log, "newtrack: ldwav '/data/UserContent/Kick.wav' pad 1: FAILED\n")) << log;
  EXPECT_TRUE(contains(r.out, "pads 1 \"Track 1\" A01= pool 0\n")) << "nothing loaded\n" << r.out;
}

// Kick_A01 on A01, Snr_A03 on A03, Hat on the lowest free pad; the track takes the kit's name.
TEST(Loading, AVazsampleFolderFillsPadsByTheirNamesAndNamesTheTrack) {
  const std::string dir = std::string(kUser) + "/Drums/";
  device_options opt;
  opt.pre = {"printf 'vaz-project 1\\ntrack drum Track 1\\n' > /data/Song.xpj", touch(dir + "Snr_A03.wav"),
             touch(dir + "Hat.wav"), touch(dir + "Kick_A01.wav"), touch(dir + ".Hidden.wav"),
             touch(dir + "Notes.txt"), touch(dir + "Street.vazsample")};
  device_run r = run_device(ready(script{"project-load /data/Song.xpj"} + push("sample", dir, "Street.vazsample") +
                                  script{"wait-log Load Kit: 'Street'", "pads 1", "quit"}),
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.log(), "loadguard: Sample Select push on kit '" + dir + "Street.vazsample'\n")) << r.log();
  EXPECT_TRUE(contains(r.out, "pads 1 \"Street\" A01=Kick_A01.wav A02=Hat.wav A03=Snr_A03.wav pool 3\n")) << r.out;
  EXPECT_TRUE(contains(r.log(), "newtrack: Load Kit: 'Street' on track 1: 3 WAV(s), name \"Street\"\n")) << r.log();
}

// The program's pads and name; a sample whose file is missing is told in a notice.
TEST(Loading, AnXpmKitFillsItsPadsAndTellsOfMissingFiles) {
  const std::string dir = std::string(kUser) + "/Kits/";
  device_options opt;
  opt.pre = {"printf 'vaz-project 1\\ntrack drum Track 1\\ntrack drum Eight\\ncurrent 0\\n' > /data/Song.xpj",
             touch(dir + "Kick.wav"), touch(dir + "Snare.wav"),
             "printf '%s' '<?xml?><MPCVObject><Program type=\"Drum\"><ProgramName>Eight</ProgramName><Instruments>"
             "<Instrument number=\"1\"><SampleName>Kick</SampleName></Instrument>"
             "<Instrument number=\"3\"><SampleName>Snare</SampleName></Instrument>"
             "<Instrument number=\"4\"><SampleName>Gone</SampleName></Instrument>"
             "</Instruments></Program></MPCVObject>' > " + dir + "808.xpm",
             "printf '%s' '<Program type=\"Keygroup\"><ProgramName>K</ProgramName></Program>' > " + dir + "Keys.xpm",
             kLastUsed};
  device_run r = run_device(ready(script{"project-load /data/Song.xpj"} + push("project", dir, "Keys.xpm") +
                                  script{"mod-page-text can load as a kit.", "note 14 127",
                                                           "note 14 0", "idle", "browser-push 808.xpm",
                                                           "mod-page-text Their pads stay empty.", "pads 1", "quit"}),
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  std::string notice = page_text(r, 0);
  EXPECT_TRUE(contains(notice, "LOAD KIT") && contains(notice, "Only a drum program")) << notice;
  notice = page_text(r, 1);
  EXPECT_TRUE(contains(notice, "1 sample(s) not found.")) << notice;
  EXPECT_TRUE(contains(r.out, "pads 1 \"Eight-2\" A01=Kick.wav A03=Snare.wav pool 2\n"))
      << "another track is named Eight\n" << r.out;
  EXPECT_TRUE(contains(r.log(), "newtrack: Load Kit program '/data/UserContent/Kits/808.xpm': result 0, name "
                                "\"Eight\", 2 sample(s), 1 missing, dir '/data/UserContent/Kits'\n"))
      << r.log();
}

// With 16 drum tracks there is no room for a new one: the question offers only Replace.
TEST(Loading, AtSixteenTracksLoadKitOffersOnlyReplace) {
  const std::string dir = std::string(kUser) + "/Drums/";
  device_options opt;
  opt.pre = {project(16), touch(dir + "Kick.wav"), touch(dir + "Kit.vazsample")};
  device_run r = run_device(ready(script{"project-load /data/Song.xpj"} + push("sample", dir, "Kit.vazsample") +
                                  script{"mod-page-text Replace", "note 13 127", "note 13 0", "note 14 127", "note 14 0",
                                                           "wait-log Load Kit: 'Kit'", "pads 1", "quit"}),
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  std::string question = page_text(r, 0);
  EXPECT_TRUE(contains(question, "Track 1 has samples.")) << question;
  EXPECT_TRUE(contains(question, "16 tracks: no new track.")) << question;
  EXPECT_FALSE(contains(question, "New Track")) << question;
  EXPECT_TRUE(contains(r.out, "pads 1 \"Kit\" A01=Kick.wav pool 1\n")) << "B2 did nothing, B3 replaced\n" << r.out;
  EXPECT_TRUE(contains(r.log(), "newtrack: Load Kit: track 1 has samples -- question (16 tracks)\n")) << r.log();
}

// B3 "Load Kit" on a kit file selected in Sample Select loads it, through the same question.
TEST(Loading, B3LoadKitOnASelectedKitFileLoadsIt) {
  const std::string dir = std::string(kUser) + "/Drums";
  device_options opt;
  opt.pre = {project(1), touch(dir + "/Kick.wav"), touch(dir + "/Kit.vazsample")};
  device_run r = run_device(ready(script{"project-load /data/Song.xpj", "wait-log newfolder: installed",
                                         "wait-log context: Sample Select object @", "browser-open sample " + dir,
                                         "cc 100 1", "until browser-rows ~ B3=Load Kit", "note 14 127", "note 14 0",
                                         "mod-page-text Replace", "note 14 127", "note 14 0",
                                         "wait-log Load Kit: 'Kit'", "pads 1", "quit"}),
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out << r.log();
  EXPECT_TRUE(contains(r.log(), "newfolder: B3 Load Kit '/data/UserContent/Drums/Kit.vazsample'\n")) << r.log();
  EXPECT_TRUE(contains(r.out, "pads 1 \"Kit\" A01=Kick.wav pool 1\n")) << r.out;
}

// "New Track" puts the kit on a new track after the current one, in one undo step; the current
// track keeps its samples.
TEST(Loading, LoadKitOnANewTrackIsOneUndoStep) {
  const std::string dir = std::string(kUser) + "/Drums/";
  device_options opt;
  opt.pre = {project(2), touch(dir + "Kick.wav"), touch(dir + "Kit.vazsample")};
  device_run r = run_device(ready(script{"project-load /data/Song.xpj"} + push("sample", dir, "Kit.vazsample") +
                                  script{"mod-page-text New Track", "note 13 127", "note 13 0",
                                                           "wait-log Load Kit: 'Kit'", "wait-log newtrack: group closed",
                                                           "tracks", "pads 1", "pads 2", "undo-name", "undo", "tracks",
                                                           "quit"}),
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  std::string question = page_text(r, 0);
  EXPECT_TRUE(contains(question, "Track 1 has samples.")) << question;
  EXPECT_FALSE(contains(question, "16 tracks")) << question;
  EXPECT_TRUE(contains(r.out, "pads 1 \"Track 1\" A01= pool 1\npads 2 \"Kit\" A01=Kick.wav pool 1\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "undo-name \"Load\xc2\xa0Kit\xc2\xa0T02 \"\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "tracks 3 current 2:")) << r.out;
  EXPECT_TRUE(contains(r.out, "tracks 2 current")) << "one Undo takes the new track away\n" << r.out;
  EXPECT_TRUE(contains(r.log(), "newtrack: Load Kit: 'Kit' on track 2: 1 WAV(s), name \"Kit\"\n")) << r.log();
}

// The stock's kit load empties the sample pool first, and with it every track's pads; with two
// drum tracks the library keeps the pool, and the repeated name gets a number.
TEST(Loading, AStockKitLoadWithTwoDrumTracksKeepsTheOtherTracksSamples) {
  const std::string dir = std::string(kUser) + "/Kick/";
  device_options opt;
  opt.pre = {"printf 'vaz-project 1\\ntrack drum Kick\\ntrack drum Track 2\\ncurrent 0\\n' > /data/Song.xpj",
             touch(dir + "Kick.wav"), touch(dir + "Rim.wav")};
  device_run r = run_device(words_ready({"project-load /data/Song.xpj", ldwav(0, "/data/UserContent/Kick/Rim.wav"),
                                         "wait-log pad 0: ", "track 2", "stock-kit /data/UserContent/Kick",
                                         "wait-log Load Kit: track 2", "pads 1", "pads 2", "undo", "pads 2", "quit"}),
                            with_words(opt));
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "pads 1 \"Kick\" A01=Rim.wav pool 3\npads 2 \"Kick-2\" A01=Kick.wav A02=Rim.wav pool 3\n"))
      << r.out;
  EXPECT_TRUE(contains(r.out, "pads 2 \"Track 2\" A01=Kick.wav A02=Rim.wav")) << "undo gives the old name back\n"
                                                                                << r.out;
  std::string log = r.log();
  // other threads' lines may come between these
  EXPECT_TRUE(in_order(log, {"newtrack: Load Kit: 2 drum tracks -- sample pool kept\n",
                             "newtrack: Load Kit: pool before kit: 1 samples\n",
                             "newtrack: Load Kit: pool after kit: 3 samples\n"}))
      << log;
  EXPECT_TRUE(contains(log, "newtrack: Load Kit: track 2 \"Kick\" -> \"Kick-2\"\n")) << log;

  // one drum track: the stock clears its pool as it would
  device_options one = opt;
  one.pre[0] = "printf 'vaz-project 1\\ntrack drum Kick\\n' > /data/Song.xpj";
  r = run_device(words_ready({"project-load /data/Song.xpj", ldwav(5, "/data/UserContent/Kick/Rim.wav"),
                              "wait-log pad 5: ", "stock-kit /data/UserContent/Kick", "pads 1", "quit"}),
                 with_words(one));
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "pads 1 \"Kick\" A01=Kick.wav A02=Rim.wav pool 2\n")) << r.out;
  EXPECT_FALSE(contains(r.log(), "sample pool kept")) << r.log();

  device_options stock = opt;
  stock.mod = false;
  std::vector<std::string> plain = {"project-load /data/Song.xpj", "track 1", "stock-kit /data/UserContent/Kick",
                                    "track 2", "stock-kit /data/UserContent/Kick", "pads 1", "pads 2", "quit"};
  r = run_device(plain, stock);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "pads 1 \"Kick\" pool 2\npads 2 \"Kick\" A01=Kick.wav A02=Rim.wav pool 2\n"))
      << "the stock alone empties the first track\n" << r.out;
}

// A clip the stock replaces stays alive in the command, so Undo brings that clip back.
TEST(Loading, AReplacedClipIsKeptForUndo) {
  device_options opt;
  opt.pre = {project(2)};
  device_run r = run_device(ready({"wait-log context: Sequencer", "project-load /data/Song.xpj", "clips 1",
                             "clip-replace 1 1", "undo", "clips 1", "quit"}),
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  // the fresh clip's id depends on how many clips the load made
  EXPECT_TRUE(std::regex_search(r.out, std::regex("clips 1 \"Sequence 01\" Track 1=101/1 Track 2=102/1\n"
                                                  "clip-replace old=101 new=[0-9]+ kept=1\n")))
      << r.out;
  EXPECT_TRUE(contains(r.out, "\nclips 1 \"Sequence 01\" Track 1=101/1 Track 2=102/1\n"))
      << r.out;

  opt.mod = false;
  r = run_device({"project-load /data/Song.xpj", "clips 1", "clip-replace 1 1", "undo",
                  "clips 1", "quit"},
                 opt);
  std::smatch fresh;
  ASSERT_TRUE(std::regex_search(r.out, fresh, std::regex("clip-replace old=101 new=([0-9]+) kept=0\n"))) << r.out;
  EXPECT_TRUE(contains(r.out, "\nclips 1 \"Sequence 01\" Track 1=" + fresh[1].str() + "/0"))
      << "the stock alone loses the clip\n" << r.out;
}

// A FIFO named as a track kit and a track kit cut short (half its gzip stream): each is refused
// at once with the notice, and the UI thread goes on answering.
TEST(Loading, AFifoOrACutKitIsRefusedAndTheUiGoesOn) {
  const std::string dir = std::string(kUser) + "/Kits/";
  device_options opt;
  opt.pre = {"printf 'vaz-project 1\\ntrack drum Track 1\\ncurrent 0\\n' > /data/Song.xpj", "mkdir -p " + dir,
             "mkfifo " + dir + "Pipe.xtd", touch(dir + "Cut_[TrackData]/Kick.wav"),
             "printf '{\"data\": {\"name\": \"Cut\", \"program\": {\"type\": 0, \"drum\": {\"instruments\": "
             "[{\"layersv\": [{\"sampleName\": \"Kick\"}]}]}}}}' | gzip -n > /tmp/whole.gz && "
             "head -c $(( $(stat -c %s /tmp/whole.gz) / 2 )) /tmp/whole.gz > " + dir + "Cut.xtd", kLastUsed};
  device_run r = run_device(ready(script{"project-load /data/Song.xpj"} + push("project", dir, "Pipe.xtd") +
                                  script{
                                   "mod-page-text Cannot read the file.", "note 14 127", "note 14 0", "idle",
                                   "post-probe", "browser-push Cut.xtd",
                                   "mod-page-text Cannot read the file.", "note 14 127", "note 14 0", "idle",
                                   "post-probe", "pads 1", "quit"}),
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  EXPECT_EQ(count_of(r.out, "post-probe ok\n"), 2u) << r.out;
  EXPECT_TRUE(contains(r.out, "pads 1 \"Track 1\" pool 0\n")) << "nothing loaded: " << r.out;
  std::string log = r.log();
  EXPECT_TRUE(contains(log, "newtrack: Load Kit program '/data/UserContent/Kits/Pipe.xtd': result 1,")) << log;
  EXPECT_TRUE(contains(log, "newtrack: Load Kit program '/data/UserContent/Kits/Cut.xtd': result 1,")) << log;
}
