// The Save Folder page on the device: Save Sample and Save Project into a chosen folder, the
// overwrite questions, and the one-shot folder of a Save Sample.
#include "tests/device/device.h"
#include "tests/frame_check.h"

namespace {

std::vector<std::string> press(int note) { return {"note " + std::to_string(note) + " 127", "note " + std::to_string(note) + " 0"}; }

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// B3 opens the page on the shown screen, B2 moves it to the card's folder, B3 saves there.
std::vector<std::string> save_to_card(const char* page) {
  return press(14) + std::vector<std::string>{std::string("wait-log savefolder: page on ") + page + " in "} + press(13) +
         std::vector<std::string>{"wait-log fpick: drive -> /media/VAZSD/VAZ-Sample"} + press(14);
}

}  // namespace

TEST(Savefolder, SaveSampleLandsInTheChosenFolderOnceAndAsksBeforeOverwriting) {
  device_options opt;
  opt.pre = {"printf 'vaz-project 1\\ntrack drum Kit\\n' > /data/Song.xpj",
             std::string(SOX_PATH) + " -D -n -r 44100 -c 1 -b 16 /media/VAZSD/Kick.wav synth 0.02 sine 100",
             "mkdir -p /data/UserContent/Samples/User /media/VAZSD/VAZ-Sample && printf old > /media/VAZSD/VAZ-Sample/Kick.wav"};
  // the stock question is watched through its located screen
  std::vector<std::string> steps = {"wait-log savefolder: init", kScreensFound, "wait-log context: Question screen @", "project-load /data/Song.xpj",
                                    "current-pad 0", "sample-load /media/VAZSD/Kick.wav", "save-sample open"};
  // the chosen folder holds the name: the stock asks, Cancel keeps the file
  steps = steps + save_to_card("Save Sample") +
          std::vector<std::string>{"until question ~ question \"FILE EXISTS\"", "question-answer B1",
                                   "wait-log savefolder: Save Sample question closed -- chosen folder dropped",
                                   // the next plain save goes to the stock's folder
                                   "save-sample"};
  // again, at the folder chosen last, answered Overwrite: the chosen folder's file is replaced
  steps = steps + std::vector<std::string>{"save-sample open"} + press(14) +
          std::vector<std::string>{"wait-log savefolder: page on Save Sample in /media/VAZSD/VAZ-Sample (top",
                                   "mod-page-text Save Folder|External|Save", "frame /tmp/page.png"} +
          press(14) +
          std::vector<std::string>{"until question ~ question \"FILE EXISTS\"", "question-answer B3",
                                   "wait-log savefolder: sample path -> chosen folder",
                                   // after a save into the chosen folder, a plain one is the stock's again
                                   "save-sample open", "save-sample", "until question ~ question \"FILE EXISTS\"",
                                   "question-answer B3", "idle", "trace", "quit"};
  device_run r = run_device(steps, opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  EXPECT_TRUE(contains(r.out, "save-sample 1\n")) << r.out;
  EXPECT_EQ(count_of(r.out, "save-sample /data/UserContent/Samples/User/Kick.wav ok\n"), 2u) << r.out;
  EXPECT_TRUE(contains(r.out, "save-sample /media/VAZSD/VAZ-Sample/Kick.wav ok\n")) << r.out;
  EXPECT_EQ(count_of(r.out, "save-sample /media/VAZSD/VAZ-Sample/Kick.wav ok\n"), 1u) << r.out;
  EXPECT_EQ(r.file("data/UserContent/Samples/User/Kick.wav").substr(0, 4), "RIFF");
  EXPECT_EQ(r.file("card/VAZ-Sample/Kick.wav").substr(0, 4), "RIFF") << "Overwrite replaced it";
  EXPECT_TRUE(contains(r.log(), "savefolder: Save Sample -> /media/VAZSD/VAZ-Sample (tid ")) << r.log();
  frame_image screen = frame_read(r.keep + "/tmp/page.png");
  ASSERT_GT(screen.w, 0) << "no frame";
  expect_frame(frame_crop(screen.px.data(), screen.w, frame_rect{0, 9, 320, 231}), "savefolder_page");
}

namespace {

const char kSong[] = "/media/VAZSD/VAZ-Sample/Live/Song.xpj";

// Save Project of a project loaded from a card folder: the page opens there, and "Save" on it
// asks about the file already there; `answer` is the button that answers.
device_run save_project_over(int answer) {
  device_options opt;
  opt.pre = {std::string("mkdir -p /media/VAZSD/VAZ-Sample/Live && printf 'vaz-project 1\\ntrack drum Kit\\n' > ") + kSong};
  // Export's B3 belongs to the project save/load screen, not to Save Project
  std::vector<std::string> steps = {"wait-log savefolder: init", "wait-log export: init", kScreensFound,
                                    std::string("project-load ") + kSong, "save-screen",
                                    "until save-screen-state ~ shown=1 name=\"Song\"", "mod-page-text screen=Save Project"};
  steps = steps + press(14) +
          std::vector<std::string>{"wait-log savefolder: page on Save Project in /media/VAZSD/VAZ-Sample/Live (top",
                                   "until save-screen-state ~ widgets=0,0", "mod-page-text Save Folder"} +
          press(14) + std::vector<std::string>{"mod-page-text PROJECT EXISTS|is already in this folder.|Overwrite it?"} +
          press(answer) +
          std::vector<std::string>{answer == 14 ? "wait-log savefolder: project path -> chosen folder"
                                                : "wait-log savefolder: project exists -> cancel",
                                   "idle", "trace", "quit"};
  return run_device(steps, opt);
}

}  // namespace

TEST(Savefolder, SaveProjectCancelledAtTheQuestionKeepsTheFile) {
  device_run r = save_project_over(12);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  EXPECT_FALSE(contains(r.out, "save-project ")) << r.out;
  EXPECT_EQ(r.file("card/VAZ-Sample/Live/Song.xpj"), "vaz-project 1\ntrack drum Kit\n");
}

TEST(Savefolder, SaveProjectOverwritesInTheLoadedProjectsFolder) {
  device_run r = save_project_over(14);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  EXPECT_TRUE(contains(r.out, "save-project /media/VAZSD/VAZ-Sample/Live/Song.xpj ok\n")) << r.out;
  EXPECT_TRUE(contains(r.file("card/VAZ-Sample/Live/Song.xpj"), "current 0\n")) << r.file("card/VAZ-Sample/Live/Song.xpj");
  EXPECT_TRUE(contains(r.log(), "savefolder: Save Project \"Song\" -> /media/VAZSD/VAZ-Sample/Live (tid ")) << r.log();
}

// "Save" on a folder that holds the project while a dialog of the library is up: the question
// cannot open, so nothing is written and the page comes back at the chosen folder. The stock's UI
// thread is busy meanwhile, so the save runs only once the dialog is up.
TEST(Savefolder, SaveProjectWhenTheQuestionCannotOpenReopensThePage) {
  device_options opt;
  opt.pre = {"printf 'vaz-project 1\\ntrack drum Kit\\n' > /data/Song.xpj",
             "mkdir -p /data/UserContent /media/VAZSD/VAZ-Sample && printf 'kept\\n' > /data/UserContent/Song.xpj"};
  // the page opens on the card's folder; B2 moves it to internal storage, which holds the project
  std::vector<std::string> steps = {"wait-log savefolder: init", kScreensFound, "project-load /data/Song.xpj", "save-screen",
                                    "until save-screen-state ~ shown=1 name=\"Song\"", "save-drive external",
                                    "until save-screen-state ~ external=1"};
  steps = steps + press(14) +
          std::vector<std::string>{"wait-log savefolder: page on Save Project in /media/VAZSD/VAZ-Sample (top"} + press(13) +
          std::vector<std::string>{"wait-log fpick: drive -> /data/UserContent", "ui-busy on"} + press(14) +
          // a note the stock sees once the page had B3: the dialog opens only after it
          std::vector<std::string>{"note 120 0", "until trace ~ note 120 0", "mod-dialog", "ui-busy off",
                                   "wait-log savefolder: another dialog is up -- page back on /data/UserContent",
                                   "wait-log savefolder: page on Save Project in /data/UserContent (top", "idle", "trace",
                                   "mod-dialog-answer", "quit"};
  device_run r = run_device(steps, opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out << r.log();
  EXPECT_TRUE(contains(r.out, "dialog ask 0\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "dialog answer -1\n")) << "B3 went to the page, not the dialog\n" << r.out;
  EXPECT_FALSE(contains(r.out, "save-project ")) << r.out;
  EXPECT_EQ(r.file("data/UserContent/Song.xpj"), "kept\n");
}

// A fresh page on Save Sample opens in the sample folder of the drive the screen is on.
TEST(Savefolder, SaveSampleOnTheCardOpensInTheCardsSampleFolder) {
  device_options opt;
  // the stock saves a sample only from a track that holds one
  opt.pre = {"mkdir -p /media/VAZSD/VAZ-Sample/Samples/User",
             "printf 'vaz-project 1\\ntrack drum T\\nsample 0\\n' > /data/s.xpj"};
  std::vector<std::string> steps = {"wait-log savefolder: init", kScreensFound, "project-load /data/s.xpj",
                                    "go MainScreen", "idle", "sample-save card",
                                    "until sample-save-state ~ shown=1 external=1"};
  steps = steps + press(14) +
          std::vector<std::string>{"wait-log savefolder: page on Save Sample in /media/VAZSD/VAZ-Sample/Samples/User (top",
                                   // the two widgets that name the stock's folder are hidden under the page
                                   "until sample-save-state ~ widgets=0,0", "quit"};
  device_run r = run_device(steps, opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out << r.log();
}

TEST(Savefolder, ThePageAndTheExportScreenOwnTheBandsTheyDrewLast) {
  device_options opt;
  opt.pre = {"printf 'vaz-project 1\\ntrack drum Kit\\n' > /data/Song.xpj",
             std::string(SOX_PATH) + " -D -n -r 44100 -c 1 -b 16 /media/VAZSD/Kick.wav synth 0.02 sine 100"};
  std::vector<std::string> steps = {"wait-log savefolder: init", "wait-log export: init", kScreensFound,
                                    "project-load /data/Song.xpj", "current-pad 0", "sample-load /media/VAZSD/Kick.wav",
                                    "save-sample open"};
  steps = steps + press(14) +
          std::vector<std::string>{"wait-log savefolder: page on Save Sample in ", "until call savefolder_owns_xp ~ -> 1",
                                   // the Export screen on the project screen draws and takes them back
                                   "go ProjectSaveLoadScreen", "mod-page-text screen=Project Save Load|Export"} +
          press(14) + std::vector<std::string>{"until call savefolder_owns_xp ~ -> 0", "quit"};
  device_run r = run_device(steps, opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
}
