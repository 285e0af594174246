// The Save Folder page's start folder, the name it takes, and its input as the control-parser
// thread sees it.
#include "files/savefolder.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks three parts of the Save Folder page: the folder it starts in, the trimming of the typed
// name, and which buttons and controls it takes while closed, open or reading a name. The first
// two are plain calls that fill a buffer. The input tests run against one shared page state and an
// environment of callbacks that read this file's globals. A test therefore calls use_env first,
// which clears both, then sets the screen and cover it wants and sends notes and control changes.
int exists_all(const char*) { return 1; }
int exists_none(const char*) { return 0; }

// Packs the arguments in the field order of the input struct and copies the result out of the
// local buffer. exists replaces the disk lookup, so no folder has to be there.
std::string start(int page, const char* name, const char* orig, const char* last, int external, const char* sd,
                  int (*exists)(const char*) = exists_all) {
  char out[kFpickPathSize];
  savefolder_start_folder({page, name, orig, last, external, sd, exists}, out, sizeof out);
  return out;
}

}  // namespace

// The order of choice is the loaded project's folder, then the last chosen folder, then the
// default. The first counts only for Save Project, when the first line equals the name, the path
// is on the card or internal storage, and the folder exists.
TEST(Savefolder, TheStartFolder) {
  // /media/SD/Live lies outside this folder and is still accepted as being on the card, so the
  // check is wider than sd itself.
  const char* sd = "/media/SD/VAZ-Sample";
  struct {
    int page;
    const char* name;
    const char* orig;
    const char* last;
    int external;
    int (*exists)(const char*);
    const char* want;
  } cases[] = {
      // the loaded project's folder, on the card or under internal storage, when it exists
      {kSfProject, "Song", "Song\n/media/SD/Live/Song.xpj\n", "", 0, exists_all, "/media/SD/Live"},
      {kSfProject, "Song", "Song\r\n/data/UserContent/A/Song.xpj\r\n", "/x", 0, exists_all, "/data/UserContent/A"},
      {kSfProject, "Song", "Song\n/media/SD/Live/Song.xpj", "/x", 0, exists_none, "/x"},
      // another name, another place, or no second line: the last chosen folder
      {kSfProject, "Other", "Song\n/media/SD/Live/Song.xpj\n", "/x", 0, exists_all, "/x"},
      {kSfProject, "Song", "Song\n/tmp/Song.xpj\n", "/x", 0, exists_all, "/x"},
      {kSfProject, "Song", "Song\n/data/UserContentX/Song.xpj\n", "/x", 0, exists_all, "/x"},
      {kSfProject, "Song", "Song", "/x", 0, exists_all, "/x"},
      {kSfProject, "", "\n/media/SD/Live/Song.xpj\n", "/x", 0, exists_all, "/x"},
      // the defaults, by the screen's drive choice; no card leaves internal storage
      {kSfProject, "Song", nullptr, "", 1, exists_all, "/media/SD/VAZ-Sample/Projects"},
      {kSfProject, "Song", nullptr, "", 0, exists_all, "/data/UserContent/Projects/User"},
      // Save Sample: never the loaded project's folder; its own drive choice
      {kSfSample, "Song", "Song\n/media/SD/Live/Song.xpj\n", "", 1, exists_all, "/media/SD/VAZ-Sample/Samples/User"},
      {kSfSample, "", nullptr, "", 0, exists_all, "/data/UserContent/Samples/User"},
      {kSfSample, "", nullptr, "/media/SD/Kicks", 0, exists_all, "/media/SD/Kicks"},
  };
  for (auto& c : cases)
    EXPECT_EQ(start(c.page, c.name, c.orig, c.last, c.external, sd, c.exists), c.want) << c.orig << " " << c.name;
  EXPECT_EQ(start(kSfProject, "Song", nullptr, "", 1, ""), "/data/UserContent/Projects/User");
  EXPECT_EQ(start(kSfSample, "", nullptr, "", 1, ""), "/data/UserContent/Samples/User");
}

TEST(Savefolder, TheNameLosesOuterSpacesAndIsCutOnACharacter) {
  char out[kSavefolderName];
  savefolder_trim_name("  My Song  ", out, sizeof out);
  EXPECT_STREQ(out, "My Song");
  // 126 + 2 + 4 = 132 bytes. A cut after byte 127 would leave half of the é, so the whole
  // character goes and 126 bytes stay.
  std::string long_name = std::string(126, 'a') + "\xc3\xa9" + "tail";  // é across byte 127
  savefolder_trim_name(long_name.c_str(), out, sizeof out);
  EXPECT_EQ(std::string(out), std::string(126, 'a'));
  savefolder_trim_name("   ", out, sizeof out);
  EXPECT_STREQ(out, "");
}

namespace {

// Globals, because the environment's lambdas become plain function pointers and cannot capture
// anything.
int sample_on, project_on, cover_code, name_posts;

void use_env() {
  // Static, so the address handed over stays valid after this function returns and later notes
  // call through it.
  static const savefolder_env env{[] { return sample_on; }, [] { return project_on; }, [] { return cover_code; },
                                  [] { name_posts++; }};
  savefolder_use_env(&env);
  savefolder_state& s = savefolder_ui();
  s.page = kSfClosed, s.open_request = 0, s.reading = 0, s.in_progress = 0;
  // A press left marked by an earlier case would decide where the next release goes.
  for (auto& p : s.pressed) p = 0;
  s.picker.action = 0;
  s.picker.selection = 0;
  sample_on = project_on = cover_code = name_posts = 0;
}

}  // namespace

TEST(Savefolder, B3OpensThePageOnlyWhereTheStockWouldTakeIt) {
  struct {
    int sample, project, cover, shift, busy;
    int consumed, page;
  } cases[] = {
      {1, 0, kSfCoverNone, 0, 0, 1, kSfSample},    {0, 1, kSfCoverNone, 0, 0, 1, kSfProject},
      {0, 1, kSfCoverKnobFx, 0, 0, 1, kSfProject}, {0, 1, kSfCoverNoteRepeat, 0, 0, 0, kSfClosed},
      {1, 0, kSfCoverOther, 0, 0, 0, kSfClosed},   {0, 1, kSfCoverNone, 1, 0, 0, kSfClosed},  // SHIFT+B3: a random name
      {1, 0, kSfCoverNone, 0, 1, 0, kSfClosed},    {0, 0, kSfCoverNone, 0, 0, 0, kSfClosed},
  };
  for (auto& c : cases) {
    // Has to come before the case's values are set, since it zeroes them.
    use_env();
    sample_on = c.sample, project_on = c.project, cover_code = c.cover;
    savefolder_ui().in_progress = c.busy;
    EXPECT_EQ(savefolder_note(14, 1, c.shift), c.consumed);
    EXPECT_EQ(savefolder_ui().page.load(), c.page);
    EXPECT_EQ(savefolder_note(14, 0, c.shift), c.consumed) << "the release goes where the press went";
    EXPECT_EQ(name_posts, c.page == kSfProject ? 1 : 0) << "Save Project reads its name first";
    // Save Sample asks for the page to open at once. Save Project has only posted the name request
    // by now, so its open request is still 0.
    EXPECT_EQ(savefolder_ui().open_request.load(), c.page == kSfSample ? 1 : 0);
  }
}

TEST(Savefolder, WhileOpenThePickerTakesItsButtonsAndTheEncoder) {
  use_env();
  sample_on = 1;
  ASSERT_EQ(savefolder_note(14, 1, 0), 1);
  savefolder_note(14, 0, 0);
  savefolder_state& s = savefolder_ui();
  // Gives the encoder rows to move over.
  s.picker.count = 10;
  EXPECT_EQ(savefolder_note(12, 1, 0), 1);
  // exchange reads the action and clears it, so the next check cannot see this press again.
  EXPECT_EQ(s.picker.action.exchange(0), kFpickUp);
  EXPECT_EQ(savefolder_note(20, 1, 0), 0) << "not a picker button";
  // Encoder values are 7-bit signed steps: 3 moves down three rows and 127 is -1, so the selection
  // goes from 0 to 3 to 2.
  EXPECT_EQ(savefolder_cc(100, 3), 1);
  EXPECT_EQ(savefolder_cc(100, 127), 1);
  EXPECT_EQ(s.picker.selection.load(), 2);
  EXPECT_EQ(savefolder_cc(17, 64), 1);
  EXPECT_EQ(savefolder_cc(7, 64), 0);
  cover_code = kSfCoverKnobFx;
  EXPECT_EQ(savefolder_cc(17, 64), 0) << "Knob FX keeps its knobs";
  cover_code = kSfCoverNoteRepeat;
  EXPECT_EQ(savefolder_note(14, 1, 0), 0) << "Note Repeat keeps B1 to B3";
  EXPECT_EQ(savefolder_note(111, 1, 0), 1);
  cover_code = kSfCoverOther;
  EXPECT_EQ(savefolder_note(111, 1, 0), 0);
  EXPECT_EQ(savefolder_cc(100, 1), 0);
  cover_code = kSfCoverNone;
  // Nothing tells the page that its screen has gone. It finds out from the callback when the next
  // press arrives.
  sample_on = 0;
  EXPECT_EQ(savefolder_note(14, 1, 0), 0) << "the screen went: the page closes and the press goes on";
  EXPECT_EQ(s.page.load(), kSfClosed);
}

TEST(Savefolder, WhileTheNameIsReadEveryPressIsTakenAndTheEncoderDoesNothing) {
  use_env();
  project_on = 1;
  // The fake post only counts, so the name never arrives and the page stays in its reading state
  // for the rest of the test.
  ASSERT_EQ(savefolder_note(14, 1, 0), 1);
  savefolder_state& s = savefolder_ui();
  s.picker.count = 10;
  s.picker.selection = 0;
  // The same button is passed on when the page is open and not reading.
  EXPECT_EQ(savefolder_note(20, 1, 0), 1);
  EXPECT_EQ(savefolder_cc(100, 2), 1);
  EXPECT_EQ(s.picker.selection.load(), 0);
}
