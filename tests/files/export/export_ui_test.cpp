// The Export screen's input: opening, covers, rows, row actions, K1's rule and the shortenings.
#include "files/export/export_ui.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/settings.h"

namespace {

// Drives the Export screen through its note and CC entry points and its row functions, with its
// surroundings played by a fake. The env callbacks read the global f or count calls in it, so a
// test changes what the screen sees by writing a field of f. The screen's state and the settings
// are global as well, which is why SetUp sets them again before a test starts. Tests that need an
// opened screen call open(), which presses the button and then fills the sequence list by hand.
struct fake {
  int shown = 1, question = 0, other = 0, nr = 0, kfx = 0, folder = 1, lists = 0, names = 0;
} f;

export_env env = {[] { return f.shown; }, [] { return f.question; }, [] { return f.other; }, [] { return f.nr; },
                  [] { return f.kfx; },   [] { return f.folder; },   [] { f.lists++; },    [] { f.names++; },
                  [] { return 0; },       1};

struct Screen : testing::Test {
  export_ui& s = export_state();
  void SetUp() override {
    f = fake{};
    export_use_env(&env);
    // Index 0 is the mixdown, 1 the stems and 3 the tail in seconds. Many expected rows and texts
    // below rest on these starting values.
    for (int n : {0, 1, 2}) settings_set_export(n, 1);
    for (int n : {3, 4, 5, 6, 7}) settings_set_export(n, 0);
    s.open = 0, s.running = 0, s.loaded = 0;
    for (auto& p : s.pressed) p = 0;
  }
  // Sends a press and its release and returns the answer to the press: 1 when the screen takes the
  // button, 0 when it goes on to others.
  int press(int note, int shift = 0) {
    int r = export_note(note, 127, shift);
    export_note(note, 0, shift);
    return r;
  }
  // Opens it and loads a list of two sequences of 8 and 4 bars.
  void open() {
    ASSERT_EQ(press(kNoteB3), 1);
    ASSERT_EQ(s.open.load(), 1);
    // The fake only counts the request for a list, so nothing else fills it. Later tests rely on 8
    // bars for the first sequence and 4 for the second.
    s.list[0].bars = 8, s.list[1].bars = 4;
    s.entries = 2, s.selected = 0, s.start = 1, s.end = 8, s.loaded = 1;
  }
};

TEST_F(Screen, Opening) {
  // Knob FX sets other as well, yet the screen still opens under it. Note Repeat and another
  // screen keep it shut.
  struct {
    const char* what;
    int shift, shown, question, other, nr, kfx, running, opens;
  } cases[] = {
      {"plain", 0, 1, 0, 0, 0, 0, 0, 1},        {"shift", 1, 1, 0, 0, 0, 0, 0, 0},
      {"not shown", 0, 0, 0, 0, 0, 0, 0, 0},    {"question", 0, 1, 1, 0, 0, 0, 0, 0},
      {"note repeat", 0, 1, 0, 1, 1, 0, 0, 0},  {"knob fx", 0, 1, 0, 1, 0, 1, 0, 1},
      {"other screen", 0, 1, 0, 1, 0, 0, 0, 0}, {"running", 0, 1, 0, 0, 0, 0, 1, 0},
  };
  for (const auto& c : cases) {
    // Called by hand because the cases share one test, and a screen opened by one case would spoil
    // the next.
    SetUp();
    f.shown = c.shown, f.question = c.question, f.other = c.other, f.nr = c.nr, f.kfx = c.kfx;
    s.running = c.running;
    EXPECT_EQ(export_note(kNoteB3, 127, c.shift), c.opens) << c.what;
    EXPECT_EQ(export_note(kNoteB3, 0, c.shift), c.opens) << c.what << ": the release follows its press";
    EXPECT_EQ(f.lists, c.opens) << c.what;
    EXPECT_EQ(s.open.load(), c.opens) << c.what;
  }
  EXPECT_EQ(press(kNoteB1), 0) << "closed: other buttons go on";
}

TEST_F(Screen, CoverCodes) {
  EXPECT_EQ(export_cover_code(0, 0, 0, 0), kCoverNone);
  EXPECT_EQ(export_cover_code(0, 1, 1, 0), kCoverNoteRepeat);
  EXPECT_EQ(export_cover_code(0, 1, 0, 1), kCoverKnobFx);
  EXPECT_EQ(export_cover_code(0, 1, 0, 0), kCoverOther);
  // The first argument gives kCoverOther by itself. The third and fourth tell which cover it is
  // when the second is set.
  EXPECT_EQ(export_cover_code(1, 0, 0, 0), kCoverOther);
}

TEST_F(Screen, ButtonsUnderCovers) {
  open();
  f.other = 1, f.nr = 1;
  EXPECT_EQ(press(kNoteB2), 0) << "Note Repeat lets B1..B3 go on";
  EXPECT_EQ(press(kNotePush), 1);
  f.nr = 0, f.kfx = 1;
  EXPECT_EQ(press(kNoteB2), 1);
  EXPECT_EQ(export_cc(kCcK1, 10), 0) << "under Knob FX only the encoder";
  EXPECT_EQ(export_cc(kCcEncoder, 1), 1);
  f.kfx = 0, f.question = 1;
  EXPECT_EQ(press(kNoteB2), 0);
  // The screen notices that the project screen has gone when the next input arrives: that press
  // closes it and is passed on.
  f.question = 0, f.other = 0, f.shown = 0;
  EXPECT_EQ(press(kNoteB2), 0);
  EXPECT_EQ(s.open.load(), 0) << "the project screen went: closed";
}

TEST_F(Screen, ExportPress) {
  open();
  EXPECT_EQ(press(kNoteB3), 1);
  EXPECT_EQ(f.names, 1);
  EXPECT_EQ(s.open.load(), 0);
  EXPECT_EQ(s.running.load(), 1);
  // No export runs here to clear the flag, and a set flag would keep open() from opening the
  // screen.
  s.running = 0;
  open();
  // Without a folder the press leads to the folder page and starts nothing, so the count of names
  // stays at 1.
  f.folder = 0;
  EXPECT_EQ(press(kNoteB3), 1);
  EXPECT_EQ(s.page.load(), kPageFolder);
  EXPECT_EQ(s.folder_request.load(), 2);
  EXPECT_EQ(f.names, 1);
}

TEST_F(Screen, RowsFollowTheSettings) {
  int rows[kRowKinds];
  EXPECT_EQ(export_shown_rows(rows), 11);
  settings_set_export(0, 0);
  EXPECT_EQ(export_shown_rows(rows), 10);
  EXPECT_EQ(rows[4], kRowStems);
  // The mixdown goes back on first, so that the stems setting alone accounts for the missing row.
  settings_set_export(0, 1);
  settings_set_export(1, 0);
  EXPECT_EQ(export_shown_rows(rows), 10);
  EXPECT_EQ(rows[8], kRowFileName);
}

TEST_F(Screen, CursorAndFirstRow) {
  open();
  // Seven rows fit on the screen. With the cursor on 7 the first row has to be 1, and on the last
  // row, 10, it is 4.
  export_cc(kCcEncoder, 7);
  EXPECT_EQ(s.cursor.load(), 7);
  EXPECT_EQ(s.first.load(), 1);
  export_cc(kCcEncoder, 50);
  EXPECT_EQ(s.cursor.load(), 10);
  EXPECT_EQ(s.first.load(), 4);
  // The encoder sends steps back as 128 minus their number, so 123 means five back. Row 5 is still
  // inside rows 4 to 10, so the first row does not move.
  export_cc(kCcEncoder, 128 - 5);
  EXPECT_EQ(s.cursor.load(), 5);
  EXPECT_EQ(s.first.load(), 4);
  export_cc(kCcEncoder, 128 - 20);
  EXPECT_EQ(s.cursor.load(), 0);
  EXPECT_EQ(s.first.load(), 0);
}

TEST_F(Screen, RowActions) {
  open();
  export_row_step(&s, kRowMix, 1, true);
  EXPECT_EQ(settings_export(0), 0);
  // Switching off the last output that is on switches the other one on, so an export cannot end up
  // with neither.
  export_row_step(&s, kRowStems, 1, true);
  EXPECT_EQ(settings_export(1), 0);
  EXPECT_EQ(settings_export(0), 1) << "one of the two stays on";
  export_row_step(&s, kRowMix, 1, true);
  EXPECT_EQ(settings_export(1), 1);
  // Start and End keep Start <= End <= bars.
  struct {
    int kind, step;
    bool wrap;
    int start, end, want_start, want_end;
  } bars[] = {
      {kRowStart, 1, false, 8, 8, 8, 8}, {kRowStart, 1, true, 8, 8, 1, 8},  {kRowStart, -1, true, 1, 5, 5, 5},
      {kRowEnd, -1, false, 3, 3, 3, 3},  {kRowEnd, -1, true, 3, 3, 3, 8},   {kRowEnd, 1, true, 2, 8, 2, 2},
      {kRowEnd, 1, false, 2, 8, 2, 8},
  };
  for (const auto& c : bars) {
    s.start = c.start, s.end = c.end;
    export_row_step(&s, c.kind, c.step, c.wrap);
    EXPECT_EQ(s.start.load(), c.want_start) << c.kind << " " << c.step << " " << c.wrap;
    EXPECT_EQ(s.end.load(), c.want_end) << c.kind << " " << c.step << " " << c.wrap;
  }
  // One step back from the first sequence wraps to the second. End was left at 8 by the last case
  // and drops to that sequence's 4 bars.
  export_row_step(&s, kRowSequence, -1, true);
  EXPECT_EQ(s.selected.load(), 1);
  EXPECT_EQ(s.end.load(), 4);
  export_row_step(&s, kRowSequence, 1, false);
  EXPECT_EQ(s.selected.load(), 1);
  export_row_step(&s, kRowTail, -1, true);
  EXPECT_EQ(settings_export(3), 10);
  export_row_step(&s, kRowTail, 1, false);
  EXPECT_EQ(settings_export(3), 10);
  // For a row that leads to a page the last argument decides: false does nothing, true opens the
  // page.
  export_row_step(&s, kRowFileName, 1, false);
  EXPECT_EQ(s.page.load(), kPageMain) << "K1 opens no page";
  export_row_step(&s, kRowFileName, 1, true);
  EXPECT_EQ(s.page.load(), kPageTemplate);
}

TEST_F(Screen, K1Relative) {
  std::atomic<int> last{-1};
  // A step needs a move of 4 from the last value that counted. From 60, 62 is too little but 64
  // gives 1; from 64, 61 is too little but 60 gives -1. A long turn is still one step, and at 0 or
  // 127 the repeated end value goes on stepping.
  struct {
    int value, want;
  } turns[] = {{60, 0}, {62, 0}, {64, 1}, {61, 0}, {60, -1}, {0, -1}, {0, -1}, {3, 0}, {127, 1}, {127, 1}, {125, 0}};
  for (const auto& t : turns) EXPECT_EQ(export_k1_relative(&last, t.value), t.want) << t.value;
}

TEST_F(Screen, K1OnStartWithOneBar) {
  open();
  s.list[0].bars = 1;
  // open() left End at 8, past the single bar. With the range shrunk to 1..1, K1 at either extreme
  // has to leave the value at 1 and still be taken.
  s.end = 1;
  export_cc(kCcEncoder, 1);  // Start
  EXPECT_EQ(export_cc(kCcK1, 127), 1);
  EXPECT_EQ(s.start.load(), 1);
  export_cc(kCcEncoder, 1);  // End
  EXPECT_EQ(export_cc(kCcK1, 0), 1);
  EXPECT_EQ(s.end.load(), 1);
}

// With the knob taking over at once, K1 sets Start over 1..End and End over Start..the bars.
TEST_F(Screen, K1SetsStartAndEndAbsolutely) {
  // Static, so it outlives the test. The next SetUp puts env back.
  static export_env jump = env;
  jump.takeover_mode = [] { return int(kTakeJump); };
  export_use_env(&jump);
  open();
  export_cc(kCcEncoder, 1);  // Start
  export_cc(kCcK1, 127);
  EXPECT_EQ(s.start.load(), 8);
  export_cc(kCcK1, 0);
  EXPECT_EQ(s.start.load(), 1);
  // A middle position has to land between the ends; the exact bar is left open so that rounding
  // may change.
  export_cc(kCcK1, 64);
  int start = s.start.load();
  EXPECT_GT(start, 1);
  EXPECT_LT(start, 8);
  export_cc(kCcEncoder, 1);  // End
  export_cc(kCcK1, 0);
  EXPECT_EQ(s.end.load(), start) << "End never goes below Start";
  export_cc(kCcK1, 127);
  EXPECT_EQ(s.end.load(), 8);
}

TEST_F(Screen, TemplatePage) {
  open();
  export_row_step(&s, kRowFileName, 1, true);
  // The page has five positions, 0 to 4, and the cursor stops at the last one.
  export_cc(kCcEncoder, 9);
  EXPECT_EQ(s.tcursor.load(), 4);
  export_cc(kCcEncoder, 128 - 2);
  EXPECT_EQ(s.tcursor.load(), 2);
  press(kNotePush);
  EXPECT_EQ(s.tedit.load(), 1);
  export_cc(kCcEncoder, 1);
  EXPECT_EQ(s.tcursor.load(), 2) << "editing changes the slot, not the cursor";
  EXPECT_NE(settings_export(7), 0);
  press(kNoteB3);
  EXPECT_EQ(s.page.load(), kPageMain);
  EXPECT_EQ(s.tedit.load(), 0);
}

// Counts 8 per character, so a width of 200 is 25 characters and 280 is 35.
int width8(const char* t) { return 8 * int(strlen(t)); }

TEST_F(Screen, Shortenings) {
  char out[128];
  export_sequence_value(out, sizeof out, "S01 Verse", 4, 200, width8);
  EXPECT_STREQ(out, "S01 Verse (4 bars)");
  export_sequence_value(out, sizeof out, "S01 A very long verse name", 4, 200, width8);
  // The result has 24 characters, 192 wide. One more would make exactly 200, which no longer
  // counts as fitting.
  EXPECT_STREQ(out, "S01 A very lo.. (4 bars)");
  export_sequence_value(out, sizeof out, "S01 Verse", 16, 40, width8);
  EXPECT_STREQ(out, "S01.. (16 bars)") << "stops at 3 characters";
  export_preview(out, sizeof out, "Song - S01", 280, width8);
  EXPECT_STREQ(out, "Song - S01.wav");
  export_preview(out, sizeof out, std::string(40, 'x').c_str(), 280, width8);
  EXPECT_LT(width8(out), 280);
  EXPECT_EQ(std::string(out).substr(strlen(out) - 6), "...wav");
  char d[128] = "My/Song: (v2) #1 \xc3\xa9!";
  export_entry_default(d);
  // The slash and the colon become _, while the brackets, the two bytes of the accented letter and
  // the exclamation mark vanish. The space before them stays at the end.
  EXPECT_STREQ(d, "My_Song_ v2 #1 ");
}

}  // namespace

namespace {

TEST_F(Screen, RowValues) {
  char out[96];
  export_row_value(kRowSequence, out, sizeof out, &s, "");
  EXPECT_STREQ(out, "...");
  s.loaded = 1, s.entries = 0;
  export_row_value(kRowSequence, out, sizeof out, &s, "");
  EXPECT_STREQ(out, "None");
  // The list holds numbers from 0, so 2 is shown as S03.
  s.entries = 1, s.selected = 0, s.list[0] = {2, 8, 120, "Verse"};
  export_row_value(kRowSequence, out, sizeof out, &s, "");
  EXPECT_STREQ(out, "S03 Verse (8 bars)");
  struct {
    int kind;
    const char* want;
  } rows[] = {{kRowMix, "On"},   {kRowMfx, "On"},           {kRowTail, "Off"},         {kRowStemsFolder, "Subfolder"},
              {kRowFileName, "Proj+Seq"}, {kRowSeparator, "\" - \""}, {kRowFolder, "SD: Export"}};
  for (const auto& r : rows) {
    export_row_value(r.kind, out, sizeof out, &s, "SD: Export");
    EXPECT_STREQ(out, r.want) << r.kind;
  }
  settings_set_export(3, 4);
  export_row_value(kRowTail, out, sizeof out, &s, "");
  EXPECT_STREQ(out, "4 s");
  settings_set_export(3, 0);
}

TEST_F(Screen, FolderPage) {
  open();
  f.folder = 0;
  press(kNoteB3);
  ASSERT_EQ(s.page.load(), kPageFolder);
  // The press only turns the page; the notice appears once the cycle has run. That is why each
  // press on this page is followed by a cycle before the checks.
  export_folder_cycle(&s, nullptr);
  EXPECT_STREQ(s.picker.notice, "Folder not found: pick one");
  EXPECT_EQ(export_cc(kCcK1, 30), 1) << "K1 does nothing here";
  // "use" with a path the settings refuse, then one they take.
  snprintf(s.picker.path, sizeof s.picker.path, "/data/%s", std::string(110, 'x').c_str());
  EXPECT_EQ(press(kNoteB3), 1);
  export_folder_cycle(&s, nullptr);
  EXPECT_STREQ(s.picker.notice, "Path too long");
  EXPECT_EQ(s.page.load(), kPageFolder);
  // Static, so that the lambda below can reach it without a capture.
  static std::string logged;
  snprintf(s.picker.path, sizeof s.picker.path, "/data/UserContent");
  press(kNoteB3);
  export_folder_cycle(&s, [](const char* folder) { logged = folder; });
  EXPECT_EQ(logged, "/data/UserContent");
  EXPECT_EQ(s.page.load(), kPageMain);
  char dir[128];
  settings_export_dir(dir, sizeof dir);
  EXPECT_STREQ(dir, "/data/UserContent");
  // SetUp does not touch the export folder, so the test has to clear it itself for those that
  // follow.
  settings_set_export_dir("");
  EXPECT_EQ(press(kNoteB2 + 50), 0) << "other buttons go on";
}

TEST(ExportFolder, Texts) {
  char out[96];
  export_folder_text(out, sizeof out, "/media/VAZSD/VAZ-Sample/Samples/User/Export", 1);
  EXPECT_STREQ(out, "SD: Export");
  export_folder_text(out, sizeof out, "/media/VAZSD/Gone", 0);
  EXPECT_STREQ(out, "SD: Gone (missing)");
  export_folder_text(out, sizeof out, "/data/UserContent/Mixes", 1);
  EXPECT_STREQ(out, "Int: Mixes");
  // Normally the last folder of the path is shown after the drive. The drive's top has no such
  // name, so a slash takes its place.
  export_folder_text(out, sizeof out, "/media/VAZSD", 1);
  EXPECT_STREQ(out, "SD: /");
}

}  // namespace
