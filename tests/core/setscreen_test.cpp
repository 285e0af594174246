// The settings screen's page model, driven by button and encoder input over stand-ins for the
// stock screens, and the settings thread's cycle over a card, a backlight file and a dialog
// that only records what it was asked.
#include "core/setscreen/setscreen.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "core/setscreen/setcycle.h"
#include "core/settings.h"
#include "tests/core/card.h"
#include "tests/core/log_capture.h"
#include "ui/dialog.h"

namespace {

// The stock screens as the tests set them.
struct fake_stock {
  int midi_config = 1, fader_menu = 0, covered = 0, rescans = 0;
  std::vector<std::string> asked;  // dialog titles and lines
  int refuse_dialogs = 0;
  void (*answer)(int) = nullptr;
  int page_updates = 0;
  // Indexed by overlay id and holding the last show value given for it; the tests look at 1 and 5.
  int shown[64] = {};
  int fx_row = 0;  // the row id fxlist_item gives
};
fake_stock stock;

constexpr uintptr_t kMidiCfg = 0x1000, kFaderMenu = 0x2000;

// Hooks not set here stay zero from the braces. Tests that need another build, the flip hold or
// the tap light take this set, add their own hook and pass it to settings_use again.
settings_neighbours fakes() {
  settings_neighbours nb{};
  nb.midi_config_active = [] { return stock.midi_config; };
  nb.midicfg_object = [] { return kMidiCfg; };
  nb.fader_menu_active = [] { return stock.fader_menu; };
  nb.fader_menu_object = [] { return kFaderMenu; };
  nb.other_screen_active = [](uintptr_t) { return stock.covered; };
  nb.request_rescan = [] { stock.rescans++; };
  nb.overlay_update = [](int id, const uint32_t* pixels, int show) {
    stock.shown[id] = show;
    // Counts updates of overlay 1 that bring pixels; a call that just shows or hides it does not
    // count.
    stock.page_updates += id == 1 && pixels;
    return 0;
  };
  nb.ask = [](const settings_question* request) {
    // Stands for another dialog being open: the question is not recorded, and the answer callback
    // stays the one from the last accepted question.
    if (stock.refuse_dialogs) return -1;
    std::string text = request->title;
    // Title and lines are joined with "|" and null lines are left out, so one string comparison
    // checks the whole dialog.
    for (const char* line : request->lines)
      if (line) text += std::string("|") + line;
    stock.asked.push_back(text);
    // Kept so that the test can press a dialog button later by calling it.
    stock.answer = request->answer;
    return 0;
  };
  nb.fxlist_item = [](int, const char** name) {
    *name = "Reverb";
    return stock.fx_row;
  };
  return nb;
}

constexpr int kB1 = 12, kB2 = 13, kB3 = 14, kPush = 111;
constexpr const char* kConf = "/media/VAZSD/brakmod.conf";

// A velocity of 127 is the press and 0 the release; both are sent, as the screen decides about
// each of them.
void press(int note) {
  settings_note(note, 127, 0);
  settings_note(note, 0, 0);
}

// Input as words: B1 B2 B3 E (encoder push), T+n / T-n turns, S+n / S-n turns with SHIFT.
void input(const std::string& words) {
  std::istringstream in(words);
  for (std::string w; in >> w;) {
    if (w == "B1") press(kB1);
    else if (w == "B2") press(kB2);
    else if (w == "B3") press(kB3);
    else if (w == "E") press(kPush);
    else settings_cc(100, std::stoi(w.substr(1)) & 0x7f, w[0] == 'S');
  }
}

struct SettingsScreen : testing::Test {
  void SetUp() override {
    mount_drives();
    settings_load();
    settings_use(fakes());
    stock = {};
    settings_screen().shown.store(0);
  }
};

}  // namespace

TEST_F(SettingsScreen, InputSequencesLeadToPagesRowsAndValues) {
  struct {
    // Row 124 is a bit mask of the open sections. From 0, one SHIFT step leaves 2 (section 1
    // open); a second step leaves 4, because section 1 was opened by the jump and closes again.
    // With 1 << 5 set beforehand the result is 4 | 1 << 5: a section that the jump did not open
    // stays open.
    std::vector<std::pair<int, int>> before;  // rows set first
    bool fader_menu;
    const char* input;
    int page, cursor, top;
    // A row of -1 means that no stored value is checked for the case.
    int row = -1, value = 0;
  } cases[] = {
      {{}, false, "B2", kPageSettings, 0, 0},
      // every section closed: only the six headers, and the cursor stops at the last
      {{{124, 0}}, false, "B2 T1", kPageSettings, 7, 0},
      {{{124, 0}}, false, "B2 T9", kPageSettings, 52, 0},
      // a SHIFT jump opens the section it reaches and closes the one it opened before
      {{{124, 0}}, false, "B2 S1", kPageSettings, 8, 7, 124, 2},
      {{{124, 0}}, false, "B2 S1 S1", kPageSettings, 13, 12, 124, 4},
      {{{124, 1 << 5}}, false, "B2 S1 S1", kPageSettings, 13, 12, 124, 4 | 1 << 5},
      // Enter on a header folds it
      {{{124, 0}}, false, "B2 T1 E", kPageSettings, 7, 0, 124, 2},
      // Shortcuts and back to the row that opened it
      {{{124, 0}}, false, "B2 S5 E", kPageShortcuts, 68, 67},
      {{{124, 0}}, false, "B2 S5 E B1", kPageSettings, 53, 52},
      // values skip the words a row does not offer; the whole turn applies, then the clamp
      {{{124, 0}, {81, 0}}, false, "B2 S5 E T13 E T3", kPageShortcuts, 81, 75, 81, 3},
      {{{124, 0}, {81, 4}}, false, "B2 S5 E T13 E T1", kPageShortcuts, 81, 75, 81, 5},
      {{{124, 0}, {81, 7}}, false, "B2 S5 E T13 E T1", kPageShortcuts, 81, 75, 81, 7},
      {{{124, 0}, {71, 1}}, false, "B2 S5 E T3 E T1", kPageShortcuts, 71, 67, 71, 3},
      {{{124, 0}, {58, 3}}, false, "B2 S5 T5 E T-9", kPageSettings, 58, 52, 58, 0},
      // the second Enter ends editing: the turn moves the cursor again
      {{{124, 0}, {58, 3}}, false, "B2 S5 T5 E E T1", kPageSettings, 59, 53, 58, 3},
      // Fader Overrides over the FADER menu: rows 87, 89 and 90 only when they apply
      {{{86, 1}}, true, "B2 T9", kPageFader, 88, 85},
      {{{86, 2}}, true, "B2 T9", kPageFader, 88, 85},
      {{{86, 2}, {125, 1}}, true, "B2 T9", kPageFader, 90, 85},
      // MIDI Learn without entries has no Clear All: the cursor stops at Learn Command
      {{{124, 0}}, false, "B2 S5 T2 E T9", kPageLearn, 55, 52},
      // Default Template opens its list; Enter on "None" goes back
      {{{124, 1}}, false, "B2 T1 E", kPageTemplate, 1, 0},
      {{{124, 1}}, false, "B2 T1 E E", kPageSettings, 1, 0},
  };
  for (const auto& c : cases) {
    // Loaded again for each case, before its own rows are set, because the cases share one set of
    // settings.
    settings_load();
    for (auto [row, value] : c.before) settings_set_value(row, value);
    // Exactly one of the two hosts is up, and it decides whether B2 leads to Settings or to Fader
    // Overrides.
    stock.midi_config = !c.fader_menu;
    stock.fader_menu = c.fader_menu;
    settings_screen().shown.store(0);
    input(c.input);
    const settings_screen_state& s = settings_screen();
    SCOPED_TRACE(c.input);
    EXPECT_EQ(s.shown.load(), 1);
    EXPECT_EQ(s.page.load(), c.page);
    // Learn and Template are left out here, so for them the table's cursor and top are not
    // compared. Learn keeps a cursor of its own, checked below.
    if (c.page != kPageLearn && c.page != kPageTemplate) {
      EXPECT_EQ(s.cursor.load(), c.cursor);
      EXPECT_EQ(s.top.load(), c.top);
    }
    if (c.page == kPageLearn) {
      EXPECT_EQ(s.learn_cursor.load(), 2);
    }
    if (c.row >= 0) {
      EXPECT_EQ(settings_value(c.row), c.value);
    }
  }
}

TEST_F(SettingsScreen, PressesAndReleasesTakenOnlyWhenTheScreenTookThem) {
  stock.midi_config = 0;
  EXPECT_EQ(settings_note(kB2, 127, 0), 0) << "MIDI Config not found yet: the stock gets B2";
  EXPECT_EQ(stock.rescans, 1);
  // A release follows its press: the stock got the press, so it must get the release too, or it
  // would see a button that stays down.
  EXPECT_EQ(settings_note(kB2, 0, 0), 0);

  stock.midi_config = 1;
  EXPECT_EQ(settings_note(kB2, 127, 1), 0) << "SHIFT+B2 is the stock's";
  EXPECT_EQ(settings_note(kB2, 127, 0), 1);
  EXPECT_EQ(settings_note(kB2, 0, 0), 1);
  EXPECT_EQ(settings_note(kB3, 127, 0), 1) << "B3 on the Settings page does nothing, but is taken";
  EXPECT_EQ(settings_note(kB3, 0, 0), 1);
  EXPECT_EQ(settings_note(49, 127, 0), 0);
  EXPECT_EQ(settings_note(49, 0, 0), 0);

  stock.covered = 1;
  EXPECT_EQ(settings_note(kPush, 127, 0), 0) << "a popup over MIDI Config: input goes to it";
  EXPECT_EQ(settings_note(kPush, 0, 0), 0);
  EXPECT_EQ(settings_cc(100, 1, 0), 0);
  EXPECT_EQ(settings_note(kB3, 127, 0), 1) << "except B3";
  stock.covered = 0;

  stock.midi_config = 0;
  // The screen notices that its host is gone when input arrives: the press is passed on and the
  // page closes.
  EXPECT_EQ(settings_note(kPush, 127, 0), 0);
  EXPECT_EQ(settings_screen().shown.load(), 0) << "the host went away";

  stock.fader_menu = 1;
  input("B2");
  EXPECT_EQ(settings_screen().host.load(), 1);
  // B2 on the open page closes it again, with the FADER menu still up.
  input("B2");
  EXPECT_EQ(settings_screen().shown.load(), 0);
  EXPECT_NE(log_text().find("settings: Fader Overrides closes (FADER menu)\n"), std::string::npos);
}

TEST_F(SettingsScreen, HideListsFlipTheirBitsAndAlwaysSave) {
  mount_card("VAZSD");
  settings_set_value(SROW_setopen, 1);
  // T6 reaches the list's row and E opens it; T1 moves to the second entry and E flips its bit,
  // bit 1, giving a mask of 2.
  input("B2 T6 E T1 E");  // Pad Preset Names, second entry
  EXPECT_EQ(settings_screen().page.load(), kPageList);
  EXPECT_EQ(settings_mask(kListPadNames), 2u);
  // One B1 leaves the list and the next leaves Settings, so the B2 below opens the page and does
  // not close it.
  input("B1 B1");
  settings_set_value(SROW_setopen, 1 << 4);
  input("B2 T7 E");  // Insert FX List
  ASSERT_EQ(settings_screen().list_id.load(), kListInsertFx);
  stock.fx_row = 30;
  input("E");
  // The bit comes from the entry's row id, not from its place in the list: id 30 sets 1 << 30,
  // which is the 1073741824 found in the file below.
  EXPECT_EQ(settings_mask(kListInsertFx), 1ull << 30);
  settings_save();
  // With the file gone, finding it again proves that the next save really wrote, although the mask
  // did not change.
  unlink(kConf);
  stock.fx_row = -1;
  input("E");
  EXPECT_EQ(settings_mask(kListInsertFx), 1ull << 30) << "an entry without a row id changes nothing";
  settings_save();
  EXPECT_NE(read_file(kConf).find("\ninsfxoff=1073741824\n"), std::string::npos) << "but is saved";
}

TEST_F(SettingsScreen, ASaveWaitsUnderACoveringScreenForAtMostItsBound) {
  mount_card("VAZSD");
  input("B2");
  settings_cycle(true);
  EXPECT_EQ(stock.shown[1], 1);
  EXPECT_EQ(stock.shown[5], 1);
  // Removed after the first cycle, so that an empty read below means no save has happened since.
  unlink(kConf);
  stock.covered = 1;
  settings_set_sort(0, 2);
  // Starts at 1 and so runs one cycle fewer than the bound; the single cycle after the checks is
  // the one that must save.
  for (int i = 1; i < kSettingsCoveredSaveCycles; i++) settings_cycle(true);
  EXPECT_EQ(stock.shown[1], 0) << "the page hides under the stock popup";
  EXPECT_EQ(stock.shown[5], 0);
  EXPECT_EQ(read_file(kConf), "") << "the save waits a while";
  settings_cycle(true);
  EXPECT_NE(read_file(kConf).find("\nsssort=2\n"), std::string::npos) << "but not for ever";
  stock.covered = 0;
  // Taken before the next cycle, to show that uncovering brings exactly one new page image.
  int updates = stock.page_updates;
  settings_cycle(true);
  EXPECT_EQ(stock.page_updates, updates + 1) << "the page comes back";
  EXPECT_EQ(stock.shown[1], 1);
}

TEST_F(SettingsScreen, RestartSettingsAskOrTell) {
  settings_set_value(SROW_setopen, 1 << 5);
  input("B2 T18 E T1");  // USB 48 kHz (Beta) On
  // Input changes just the value; the dialog is asked for by the settings cycle, so nothing is in
  // stock.asked before this call.
  settings_cycle(true);
  ASSERT_EQ(stock.asked.size(), 1u);
  EXPECT_EQ(stock.asked[0], "USB 48 KHZ|USB input: +1 ms latency.|Restart the VAZ to apply.");
  stock.answer(kAnswerCancel);
  EXPECT_EQ(settings_value(SROW_usb48k), 0) << "Cancel turns it Off again";
  EXPECT_NE(log_text().find("settings: USB 48 kHz canceled -- Off\n"), std::string::npos);

  // The 48 kHz row is still being edited: the first E ends that, T1 moves to the next row, E
  // starts editing there and T1 turns it On.
  input("E T1 E T1");  // 16 USB Outputs On
  settings_cycle(true);
  ASSERT_EQ(stock.asked.size(), 2u);
  EXPECT_EQ(stock.asked[1],
            "16 USB OUTPUTS|Restart the VAZ to apply.|While On, every boot-up|takes a few seconds more.");

  stock.refuse_dialogs = 1;
  // Leaves the 16 outputs row, goes one row back and turns 48 kHz On. As the question cannot be
  // shown, the next cycle must set it Off again and not leave it On unasked.
  input("E T-1 E T1");  // USB 48 kHz On again, with another dialog open
  settings_cycle(true);
  EXPECT_EQ(settings_value(SROW_usb48k), 0);
  EXPECT_NE(log_text().find("settings: usb48k question not shown (another dialog is open) -- Off\n"),
            std::string::npos);
}

// Stock 1.3.0 has no "USB 48 kHz (Beta)" and latches no "Time Sig": the cursor passes over
// row 65 both ways, and a Time Sig change brings no notice.
TEST_F(SettingsScreen, OnStock130TheUsb48RowIsNeverReachedAndTimeSigNeedsNoNotice) {
  settings_neighbours nb = fakes();
  nb.build = &stock_layout::build_130;
  settings_use(nb);
  settings_set_value(SROW_setopen, 1 << 5);
  std::vector<int> seen;
  input("B2");
  // One detent at a time, so that each row where the cursor rests is recorded; a single T25 would
  // show the last one alone.
  for (int i = 0; i < 25; i++) {
    input("T1");
    seen.push_back(settings_screen().cursor.load());
  }
  for (int i = 0; i < 25; i++) {
    input("T-1");
    seen.push_back(settings_screen().cursor.load());
  }
  EXPECT_EQ(std::count(seen.begin(), seen.end(), 65), 0);
  // Guards the check above: a cursor that stopped short of row 65 would also never have been on
  // it.
  EXPECT_GT(std::count(seen.begin(), seen.end(), 66), 0) << "the row after it is reached";

  for (const auto* build : {&stock_layout::build_current, &stock_layout::build_130}) {
    nb.build = build;
    settings_use(nb);
    settings_load();
    settings_screen().timesig_notice.store(0);
    // Bits 0 to 5 for the six sections. With all of them open, 39 detents from the top land on row
    // 39, which lies before row 65 and so is reached alike on both builds.
    settings_set_value(SROW_setopen, 0x3f);  // every section open
    settings_screen().shown.store(0);
    input("B2 T39 E T1");
    ASSERT_EQ(settings_screen().cursor.load(), 39);
    EXPECT_EQ(settings_screen().timesig_notice.load(), build->timesig_latched);
  }
}

TEST_F(SettingsScreen, TemplateListHoldsTheFirst128ProjectsInternalFirst) {
  mount_card("VAZSD");
  make_dir("/data/UserContent/Projects");
  make_dir("/media/VAZSD/VAZ-Sample");
  make_dir("/media/VAZSD/VAZ-Sample/Projects");
  // Names are made in falling order, i199 down to i100, so the rising order expected below cannot
  // come from the order of creation.
  for (int i = 0; i < 100; i++) write_text("/data/UserContent/Projects/i" + std::to_string(199 - i) + ".xpj", "");
  for (int i = 0; i < 30; i++) write_text("/media/VAZSD/VAZ-Sample/Projects/c" + std::to_string(130 - i) + ".XPJ", "");
  make_dir("/data/UserContent/Projects/Song");
  make_dir("/data/UserContent/Projects/Song/Song_[ProjectData]");
  write_text("/data/UserContent/Projects/Song/Song_[ProjectData]/old.xpj", "");
  write_text("/data/UserContent/Projects/.hidden.xpj", "");
  write_text("/data/UserContent/Projects/notes.xp", "");
  write_text("/data/UserContent/Projects/Song/Song.xpj", "");
  settings_set_value(SROW_setopen, 1);
  input("B2 T1 E");
  settings_cycle(true);
  // There are 101 internal projects (100 plus Song.xpj) and 30 on the card, 131 together, so the
  // last three card projects are cut. The file inside the project data folder, the hidden one and
  // notes.xp do not count; an extra internal entry would also push the first card project off
  // index 101.
  ASSERT_EQ(settings_project_count(), 128);
  EXPECT_STREQ(settings_project(0), "/data/UserContent/Projects/i100.xpj");
  EXPECT_STREQ(settings_project(99), "/data/UserContent/Projects/i199.xpj");
  EXPECT_STREQ(settings_project(100), "/data/UserContent/Projects/Song/Song.xpj");
  EXPECT_STRNE(settings_project(101), "");
  EXPECT_EQ(std::string(settings_project(101)).rfind("/media/VAZSD/VAZ-Sample/Projects/c", 0), 0u);

  // "None" takes the first place in the list, so two steps down is project 1.
  input("T2 E");
  settings_cycle(true);
  char stored[200];
  ASSERT_EQ(settings_template(stored, sizeof stored), 1);
  EXPECT_STREQ(stored, settings_project(1));
  input("E E");  // None
  settings_cycle(true);
  EXPECT_EQ(settings_template(stored, sizeof stored), 0);
}

TEST_F(SettingsScreen, BacklightFollowsTheLevelButNeverRaisesADimmedScreen) {
  // Covers the real /sys/class with an empty file system, so that the brightness file is an
  // ordinary one the test can write.
  ASSERT_EQ(mount("tmpfs", "/sys/class", "tmpfs", 0, nullptr), 0);
  make_dir("/sys/class/backlight");
  make_dir("/sys/class/backlight/backlight");
  const char* file = "/sys/class/backlight/backlight/brightness";
  // Optionally writes a brightness first, runs the cycles and returns what the file then holds.
  // With null the value from the step before stays.
  auto level_after = [&](const char* before, int cycles) {
    if (before) write_text(file, before);
    for (int i = 0; i < cycles; i++) settings_cycle(true);
    return read_file(file);
  };
  settings_set_value(SROW_screenlevel, 2);
  // The file follows the level plus 3: level 1 gives 4, level 2 gives 5 and level 3 gives 6.
  EXPECT_EQ(level_after("4\n", 1), "5\n");
  settings_set_value(SROW_screenlevel, 3);
  EXPECT_EQ(level_after("4\n", 1), "6\n") << "a changed level raises";
  EXPECT_EQ(level_after("3\n", 20), "3\n") << "an unchanged level never raises a dimmed screen";
  settings_set_value(SROW_screenlevel, 1);
  // The file still holds 3 from the step before, and the changed level writes 4.
  EXPECT_EQ(level_after(nullptr, 1), "4\n") << "nor stays above a lower level";
  EXPECT_EQ(level_after("6\n", 10), "4\n") << "a brighter screen is lowered back";
  EXPECT_EQ(level_after("0\n", 10), "0\n") << "a dark screen stays dark";
}

TEST_F(SettingsScreen, ShiftPad8OpensTheSettingsPageOnceMidiConfigShows) {
  // Static, so that the lambda below can set it without a capture.
  static int held_ms;
  settings_neighbours nb = fakes();
  nb.overlay_hold_flips = [](int ms) {
    held_ms = ms;
    return 0;
  };
  settings_use(nb);
  stock.midi_config = 0;
  settings_pad8_press();
  EXPECT_EQ(settings_screen().pad8_countdown.load(), 0) << "Shift+Pad 8 set to MIDI Config: nothing to do";

  settings_set_value(SROW_pad8opens, 1);
  settings_pad8_press();
  // Page flips are held from the press itself, before any cycle has run.
  EXPECT_EQ(held_ms, 120);
  settings_cycle(false);
  EXPECT_EQ(settings_screen().pad8_countdown.load(), 34) << "fast cycles count nothing";
  settings_cycle(true);
  EXPECT_EQ(settings_screen().pad8_countdown.load(), 33);
  EXPECT_EQ(stock.rescans, 1);
  // The countdown only limits the wait: as soon as MIDI Config shows, even a fast cycle opens the
  // page and lifts the hold.
  stock.midi_config = 1;
  settings_cycle(false);
  EXPECT_EQ(settings_screen().shown.load(), 1);
  EXPECT_EQ(settings_screen().page.load(), kPageSettings);
  EXPECT_EQ(stock.shown[1], 1);
  EXPECT_EQ(settings_screen().fast_cycles.load(), 0) << "the page is up: page flips go on";
  EXPECT_EQ(held_ms, 0);
  EXPECT_NE(log_text().find("settings: SHIFT+PAD 8 opens Settings\n"), std::string::npos);
}

TEST_F(SettingsScreen, TapLightIsRetriedUntilItCanBePatchedThenOnlyOnAChange) {
  static int busy_answers;  // the stock base is not published yet
  static std::vector<int> calls;
  settings_neighbours nb = fakes();
  nb.tapled = [](int blink) {
    calls.push_back(blink);
    // Fails while the counter is above zero: with 3 the first three calls return -1 and the fourth
    // succeeds. That makes four calls in six cycles, as the last two have nothing left to write.
    return busy_answers-- > 0 ? -1 : 0;
  };
  settings_use(nb);
  busy_answers = 3;
  for (int i = 0; i < 6; i++) settings_cycle(true);
  EXPECT_EQ(calls, (std::vector<int>{0, 0, 0, 0})) << "Dimmed, once it could be written";
  settings_set_value(SROW_taplight, 1);
  // Three cycles but one more call: the new value is written at once and not repeated.
  for (int i = 0; i < 3; i++) settings_cycle(true);
  EXPECT_EQ(calls, (std::vector<int>{0, 0, 0, 0, 1}));
}
