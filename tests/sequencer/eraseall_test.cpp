// The "All" erase: which events the all-of-pad filter takes, the B2 toggle on the dialog, the
// notice when nothing would go, and track erases remembered only while their dialog shows.
#include "sequencer/eraseall.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/builds/layout.h"
#include "core/regions.h"
#include "tests/event_tree.h"

namespace {

namespace L = stock_layout;

constexpr int kPad = 2, kPadNote = 38, kOtherNote = 40;
constexpr int kLevel = 518, kPadParam = 0x2100;

// A program whose note table sends note 38 to pad 2 and note 40 to pad 3, and whose pad 2
// plays note 38.
struct fake_program {
  alignas(8) unsigned char b[L::program_note_table + L::notetable_pads + 4 * 128] = {};
  fake_program() {
    for (int n = 0; n < 128; n++) put(n, 200);  // no pad
    put(kPadNote, kPad);
    put(kOtherNote, kPad + 1);
  }
  // Entries are four bytes wide and indexed by note, so note 38 lies 152 bytes into the table.
  void put(int note, uint32_t pad) { memcpy(b + L::program_note_table + L::notetable_pads + 4 * note, &pad, 4); }
  uintptr_t addr() { return reinterpret_cast<uintptr_t>(b); }
};

// The dialog's filter state: its parameter list (or one id), the program and the pad.
struct fake_state {
  alignas(8) unsigned char b[L::efilter_size] = {};
  std::vector<int32_t> ids;
  // The list form stores raw pointers into ids, so ids must not change and the object must not be
  // copied while the state is in use. The single-id form stores the first id, or -1 for an empty
  // list, and leaves the list pointers zero.
  fake_state(std::vector<int32_t> list, uintptr_t program, int pad, bool id_alone = false) : ids(std::move(list)) {
    if (id_alone) {
      int32_t id = ids.empty() ? -1 : ids[0];
      memcpy(b + L::efilter_id, &id, 4);
    } else {
      const int32_t *begin = ids.data(), *end = ids.data() + ids.size();
      memcpy(b + L::efilter_ids_begin, &begin, 8);
      memcpy(b + L::efilter_ids_end, &end, 8);
    }
    memcpy(b + L::efilter_program, &program, 8);
    int32_t p = pad;
    memcpy(b + L::efilter_pad, &p, 4);
  }
  uintptr_t addr() { return reinterpret_cast<uintptr_t>(b); }
};

// The stock's erase-by-pad test: an automation point of a named parameter on the note 38 of pad 2.
int stock_match(const void* state, uintptr_t event) {
  // The record is copied out before its fields are read. The list is dereferenced last, after kind
  // and target have matched, so the empty-list row, whose target is pad index 2 and not note 38,
  // never reads through it.
  test_event e;
  memcpy(e.b, reinterpret_cast<const void*>(event), L::ev_size);
  const auto* s = static_cast<const unsigned char*>(state);
  const int32_t* begin;
  memcpy(&begin, s + L::efilter_ids_begin, 8);
  return e.b[L::ev_kind] == L::ev_kind_point && e.get<int32_t>(L::ev_target) == kPadNote &&
         e.get<int32_t>(L::ev_param) == *begin;
}
// The same test for the single-id state, whose list pointers are zero and could not be followed.
int stock_match_alone(const void* state, uintptr_t event) {
  test_event e;
  memcpy(e.b, reinterpret_cast<const void*>(event), L::ev_size);
  int32_t id;
  memcpy(&id, static_cast<const unsigned char*>(state) + L::efilter_id, 4);
  return e.b[L::ev_kind] == L::ev_kind_point && e.get<int32_t>(L::ev_target) == kPadNote && e.get<int32_t>(L::ev_param) == id;
}
int per_pad_never(uintptr_t, int) { return 0; }
int per_pad_range(uintptr_t, int p) { return p >= 0x2000 && p <= 0x5FFF; }

// A clock the tests move by hand, so the two-second limit is checked to the millisecond without
// waiting.
int64_t clock_ms;
int64_t now() { return clock_ms; }
int start_on;
int start() { return start_on; }
std::vector<std::string> notices;
int notice(const char* title, const char* text) {
  notices.push_back(std::string(title) + "|" + text);
  return 0;
}
// Calls in the order they came, so a test can check the sequence as well as the regions.
std::vector<std::pair<int, int>> shows;
int show(int region, int on) {
  shows.push_back({region, on});
  return 0;
}
int last_setting = -1;
void setting_last(int on) { last_setting = on; }

// The eraser with its dialog object's shown word.
struct fake_eraser {
  // Holds a pointer to the dialog, whose first word says whether it shows; the code under test
  // follows that pointer, and dialog() changes the word.
  alignas(8) unsigned char b[L::eraser_dialog + 8] = {};
  int32_t dialog[2] = {};
  fake_eraser() {
    int32_t* d = dialog;
    memcpy(b + L::eraser_dialog, &d, 8);
  }
} eraser;
uintptr_t eraser_addr() { return reinterpret_cast<uintptr_t>(eraser.b); }

// This and take_none both take nothing; what matters is the address. This one is registered as the
// stock's filter, the other stands for a function the code doesn't know.
int stock_fn_marker(const void*, uintptr_t) { return 0; }
int take_none(const void*, uintptr_t) { return 0; }

// The id_alone flag and the matcher must go together, since each matcher reads a different field
// of the state.
eraseall_stock table(bool id_alone = false) {
  eraseall_stock s{};
  s.eraser = eraser_addr;
  s.setting_start = start;
  s.setting_last = setting_last;
  s.show = show;
  s.notice = notice;
  s.now_ms = now;
  s.stock_filter_fn = reinterpret_cast<uintptr_t>(stock_fn_marker);
  s.filter_match = id_alone ? stock_match_alone : stock_match;
  s.param_per_pad = per_pad_range;
  s.id_alone = id_alone;
  return s;
}

// The dialog shows (or not) for one cycle of its thread.
void dialog(int shown) {
  // The word alone changes nothing: opening and closing are noticed in eraseall_cycle, so the two
  // steps must stay together and in this order.
  eraser.dialog[0] = shown;
  eraseall_cycle();
}

int accept(fake_state& s, const test_event& e) { return eraseall_accept(s.addr(), reinterpret_cast<uintptr_t>(e.b)); }

struct EraseAll : ::testing::Test {
  void SetUp() override {
    clock_ms = 100000;
    start_on = 0;
    notices.clear();
    shows.clear();
    // The table has to be in place before the cycle that follows, which starts the test with the
    // dialog closed.
    eraseall_use(table());
    dialog(0);
  }
  // The module's state outlives a test, so a dialog left open is closed here before the next one
  // starts.
  void TearDown() override { dialog(0); }
};

TEST_F(EraseAll, TheFilterTakesThePadsAutomationAndNeverANote) {
  fake_program program;
  // A per-pad parameter is matched by pad index, any other lane by the note it targets: with pad 2
  // chosen, target 2 matches for 0x2100, while for 518 note 38 matches and note 40, sent to pad 3,
  // doesn't. The row with 0x6001 in the list is taken although stock_match, given that list, would
  // refuse 518.
  struct row {
    const char* what;
    std::vector<int32_t> ids;
    test_event event;
    int (*per_pad)(uintptr_t, int);
    int taken;
  };
  const row rows[] = {
      {"a note of the pad stays", {kLevel}, test_note(0, kPadNote), per_pad_range, 0},
      {"a note stays in a track erase", {256}, test_note(0, kPadNote), per_pad_range, 0},
      {"per-pad parameter on the pad index", {kLevel}, test_point(0, kPadParam, kPad), per_pad_range, 1},
      {"per-pad parameter of another pad", {kLevel}, test_point(0, kPadParam, kPad + 1), per_pad_range, 0},
      {"no stock per-pad test: the id range decides", {kLevel}, test_point(0, kPadParam, kPad), nullptr, 1},
      {"the stock says not per pad: keyed by note", {kLevel}, test_point(0, kPadParam, kPad), per_pad_never, 0},
      {"note-keyed lane the stock takes", {kLevel}, test_point(0, kLevel, kPadNote), per_pad_range, 1},
      {"a lane not in the dialog's list goes too", {0x6001}, test_point(0, kLevel, kPadNote), per_pad_range, 1},
      {"note-keyed lane of another pad's note", {kLevel}, test_point(0, kLevel, kOtherNote), per_pad_range, 0},
      {"a note out of range", {kLevel}, test_point(0, kLevel, 300), per_pad_range, 0},
      {"track mute first: every lane of the track", {256}, test_point(0, 7, 257), per_pad_range, 1},
      {"volume first outside a track dialog", {7}, test_point(0, 7, 257), per_pad_range, 0},
      {"an empty list goes by the lane", {}, test_point(0, kPadParam, kPad), per_pad_range, 1},
  };
  for (const row& r : rows) {
    // Each row installs a fresh table, so the per-pad test of one row, null included, doesn't
    // carry over to the next.
    eraseall_stock s = table();
    s.param_per_pad = r.per_pad;
    eraseall_use(s);
    fake_state state(r.ids, program.addr(), kPad);
    EXPECT_EQ(accept(state, r.event), r.taken) << r.what;
  }
  // without a program the id range decides and the note-keyed branch refuses
  fake_state bare({kLevel}, 0, kPad);
  EXPECT_EQ(accept(bare, test_point(0, kPadParam, kPad)), 1);
  EXPECT_EQ(accept(bare, test_point(0, kLevel, kPadNote)), 0);
}

TEST_F(EraseAll, TheOneIdStateOfStock130) {
  fake_program program;
  eraseall_stock s = table(true);
  // With no per-pad test the id range decides, and the two checks below pin its upper end: 0x5FFF
  // is still per pad, 0x6000 is not.
  s.param_per_pad = nullptr;  // that build has no per-pad test
  eraseall_use(s);
  fake_state state({kLevel}, program.addr(), kPad, true);
  EXPECT_EQ(accept(state, test_point(0, 0x5FFF, kPad)), 1);
  EXPECT_EQ(accept(state, test_point(0, 0x6000, kPad)), 0);
  EXPECT_EQ(accept(state, test_point(0, kLevel, kPadNote)), 1);
  fake_state mute({256}, program.addr(), kPad, true);
  EXPECT_EQ(accept(mute, test_point(0, 256, 256)), 1);
}

TEST_F(EraseAll, B2TogglesOnlyOnTheDialogAndItsReleaseFollowsThePress) {
  EXPECT_EQ(eraseall_note(13, 1), 0);  // no dialog
  EXPECT_EQ(eraseall_note(13, 0), 0);
  dialog(1);
  EXPECT_EQ(eraseall_all(), 0);
  EXPECT_EQ(eraseall_note(12, 1), 0);
  EXPECT_EQ(eraseall_note(13, 1), 1);
  EXPECT_EQ(eraseall_all(), 1);
  EXPECT_EQ(last_setting, 1);
  dialog(0);                           // closed before the release
  // The press was taken, so its release is taken too although the dialog has gone; otherwise the
  // pad's release would go on without its press. The second release finds nothing pending and
  // returns 0.
  EXPECT_EQ(eraseall_note(13, 0), 1);
  EXPECT_EQ(eraseall_note(13, 0), 0);
  // each showing starts from the setting; the note shows with All on and goes with the dialog
  start_on = 1;
  // Drops the calls recorded by the first showing, so the list compared below holds just this one.
  shows.clear();
  dialog(1);
  EXPECT_EQ(eraseall_all(), 1);
  dialog(0);
  std::vector<std::pair<int, int>> want = {{REGION_eraseall_b2, 1}, {REGION_eraseall_msg, 1},
                                           {REGION_eraseall_msg, 0}, {REGION_eraseall_b2, 0}};
  EXPECT_EQ(shows, want);
}

// The closure as the dialog passes it: the state's address, then its manager and function.
struct fake_closure {
  // Only the state's address and the function are filled in; the rest stays zero.
  alignas(8) unsigned char b[L::fclosure_fn + 8] = {};
  fake_closure(uintptr_t state, uintptr_t fn) {
    memcpy(b + L::fclosure_state, &state, 8);
    memcpy(b + L::fclosure_fn, &fn, 8);
  }
  uintptr_t fn() const {
    uintptr_t f;
    memcpy(&f, b + L::fclosure_fn, 8);
    return f;
  }
  uintptr_t addr() { return reinterpret_cast<uintptr_t>(b); }
};

TEST_F(EraseAll, AllPutsItsFilterInTheStockClosureAndNoticesAnEmptyErase) {
  fake_program program;
  fake_state state({kLevel}, program.addr(), kPad);
  test_list clip;
  // The clip holds a note, which must stay, and one automation point of the pad, which All can
  // take, so no notice may open.
  clip.add(test_note(0, kPadNote)).add(test_point(960, kPadParam, kPad));
  clip.put_count(2);
  dialog(1);
  // Press and release together turn All on, which is what makes the call below swap the stock's
  // function for eraseall_filter.
  eraseall_note(13, 1);
  eraseall_note(13, 0);
  fake_closure closure(state.addr(), reinterpret_cast<uintptr_t>(stock_fn_marker));
  eraseall_before_erase(clip.addr(), closure.addr());
  EXPECT_EQ(closure.fn(), reinterpret_cast<uintptr_t>(eraseall_filter));
  EXPECT_TRUE(notices.empty());
  // another function stays; it takes nothing here, so the notice opens, as a pad's
  test_list notes;
  notes.add(test_note(0, kPadNote));
  notes.put_count(1);
  fake_closure other(state.addr(), reinterpret_cast<uintptr_t>(take_none));
  eraseall_before_erase(notes.addr(), other.addr());
  EXPECT_EQ(other.fn(), reinterpret_cast<uintptr_t>(take_none));
  EXPECT_EQ(notices, std::vector<std::string>{"ERASE PAD AUTOMATION|No automation to erase."});
}

TEST_F(EraseAll, TrackTextsWithinTwoSecondsOfTheTrackDialog) {
  fake_program program;
  test_list empty;
  empty.put_count(0);
  fake_state state({7}, program.addr(), kPad);
  fake_closure closure(state.addr(), reinterpret_cast<uintptr_t>(eraseall_filter));
  // The limit is exclusive: 1999 ms after the track dialog was announced the text still says
  // track, at 2000 ms it says pad.
  for (int64_t late : {1999, 2000}) {
    notices.clear();
    eraseall_track_dialog();
    clock_ms += late;
    dialog(1);
    eraseall_before_erase(empty.addr(), closure.addr());
    // Closing makes the next round a new showing; without it the second dialog(1) would be no
    // change.
    dialog(0);
    EXPECT_EQ(notices.at(0), std::string(late < 2000 ? "ERASE TRACK" : "ERASE PAD") + " AUTOMATION|No automation to erase.");
  }
}

TEST_F(EraseAll, ATrackEraseIsForgottenWhenItsDialogCloses) {
  fake_program program;
  // With the same state address for both dialogs, and a clock that doesn't move in this test,
  // neither a new address nor the two-second limit can explain the change: only the close between
  // them can.
  fake_state state({7}, program.addr(), kPad);  // the next dialog's state lies at the same address
  test_event volume = test_point(0, 7, 257);
  eraseall_track_dialog();
  dialog(1);
  EXPECT_EQ(accept(state, volume), 1);
  dialog(0);
  dialog(1);  // a pad dialog now
  EXPECT_EQ(accept(state, volume), 0);
}

}  // namespace
