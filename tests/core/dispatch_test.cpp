// The control-input chains: what reaches the stock note handler and what the chain keeps, over
// test tables and over the library's own order of rows.
#include <gtest/gtest.h>

#include <type_traits>
#include <utility>
#include <vector>

#include "core/dispatch.h"

namespace {

using note_event_pair = std::pair<int, int>;
const dispatch_chain* chain;
std::vector<note_event_pair> stock_notes;  // what the stock note handler played
std::vector<note_event_pair> seen;         // what the test handlers were offered
int answer;                                // what the test handler answers
int parser_object;

// The stock note handler behind its capture.
int stock_note(void* parser, int note, int velocity) {
  if (note_chain_run(*chain, parser, note, velocity)) return 0;
  stock_notes.emplace_back(note, velocity);
  return 1;
}

void press(int note, int velocity) { stock_note(&parser_object, note, velocity); }

int take_all(const note_event& e) {
  seen.emplace_back(e.n, e.v);
  return answer;
}

struct fixture : testing::Test {
  void SetUp() override {
    dispatch_set_note_entry(reinterpret_cast<uintptr_t>(stock_note));
    stock_notes.clear();
    seen.clear();
  }
};

}  // namespace

using Dispatch = fixture;

TEST_F(Dispatch, ShiftAndEraseAreTrackedEvenWhenAnEarlierHandlerTakesThem) {
  static int shift_seen = -1;
  static const note_step early[] = {{"takes everything", take_all, step_consumes, 0}};
  static const note_step shift[] = {{"shift", [](const note_event&) { return shift_seen = shift_held(); },
                                     step_ignored, 0}};
  static const dispatch_chain c{nullptr, 0, early, 1, shift, 1, nullptr, 0, {}};
  chain = &c;
  answer = 1;

  press(49, 127);
  EXPECT_EQ(shift_held(), 1);
  EXPECT_EQ(shift_seen, 1);
  press(9, 127);
  EXPECT_EQ(erase_held(), 1);
  press(12, 127);
  press(9, 0);
  press(49, 0);
  EXPECT_EQ(shift_held(), 0);
  EXPECT_EQ(shift_seen, 0);
  EXPECT_EQ(erase_held(), 0);
  // SHIFT reaches the stock whatever the handlers answer; ERASE and B1 were taken
  EXPECT_EQ(stock_notes, (std::vector<note_event_pair>{{49, 127}, {49, 0}}));
  EXPECT_EQ(seen.size(), 5u);
}

TEST_F(Dispatch, ButtonToStockReachesTheStockAndNoHandler) {
  static const note_step rows[] = {{"records", take_all, step_consumes, 0}};
  static const dispatch_chain c{nullptr, 0, rows, 1, nullptr, 0, rows, 1, {}};
  chain = &c;
  answer = 1;
  bkn_button_to_stock(&parser_object, 12, 127);
  bkn_button_to_stock(nullptr, 13, 127);  // no parser: nothing
  EXPECT_EQ(stock_notes, (std::vector<note_event_pair>{{12, 127}}));
  EXPECT_TRUE(seen.empty());
  // the bypass was only for that call
  press(14, 127);
  EXPECT_EQ(seen, (std::vector<note_event_pair>{{14, 127}}));
}

TEST_F(Dispatch, ShortcutTakesShiftSampleAndSeqAndTheirReleases) {
  static int shortcut_fn, button_fn;
  static const note_step rest[] = {{"SAMPLE and SEQ with SHIFT", dispatch_sample_seq, step_consumes, 0}};
  struct {
    int note, function;
    bool taken;
  } cases[] = {{6, 4, true}, {6, 7, true}, {6, 6, false}, {7, 6, true}, {7, 5, true}, {7, 3, false}};
  for (const auto& k : cases) {
    SCOPED_TRACE(testing::Message() << "note " << k.note << " function " << k.function);
    stock_notes.clear();
    button_fn = k.function;
    shortcut_fn = 0;
    dispatch_chain c{nullptr, 0, nullptr, 0, nullptr, 0, rest, 1, {}};
    c.nb.settings_sample_fn = [] { return button_fn; };
    c.nb.settings_seq_fn = [] { return button_fn; };
    c.nb.shortcuts_button = [](void*, int fn) { return shortcut_fn = fn; };
    chain = &c;
    press(49, 127);
    press(k.note, 127);
    press(49, 0);  // SHIFT let go before the button
    press(k.note, 0);
    EXPECT_EQ(shortcut_fn, k.taken ? k.function : 0);
    std::vector<note_event_pair> want{{49, 127}};
    if (!k.taken) want.emplace_back(k.note, 127);
    want.emplace_back(49, 0);
    if (!k.taken) want.emplace_back(k.note, 0);
    EXPECT_EQ(stock_notes, want);
  }
}

TEST_F(Dispatch, ReplaysPlayPastTheChain) {
  static const note_step rest[] = {{"answers", take_all, step_replays, 0}};
  static const dispatch_chain c{nullptr, 0, nullptr, 0, nullptr, 0, rest, 1, {}};
  chain = &c;
  struct {
    int answer;
    std::vector<note_event_pair> stock;
  } cases[] = {
      {0, {{5, 127}}},                      // the chain goes on to the stock
      {1, {}},                              // consumed
      {2, {{0, 127}, {0, 0}}},              // tap of note 0, consumed
      {3, {{0, 127}, {5, 127}}},            // press of note 0, then the event itself
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.answer);
    stock_notes.clear();
    seen.clear();
    answer = k.answer;
    press(5, 127);
    EXPECT_EQ(stock_notes, k.stock);
    EXPECT_EQ(seen.size(), 1u);  // the replays did not pass the chain again
  }
}

TEST_F(Dispatch, ControllerReplayNeedsAParserAndTheChainGoesOn) {
  static int later_calls;
  static const cc_step steps[] = {{"kfxpick-like", [](const cc_event&) { return 2; }, step_press_goes_on, 0},
                                  {"later", [](const cc_event&) { return ++later_calls, 0; }, step_consumes, 0}};
  static const dispatch_chain c{steps, 2, nullptr, 0, nullptr, 0, nullptr, 0, {}};
  chain = &c;
  EXPECT_EQ(cc_chain_run(c, nullptr, 16, 3), 0);
  EXPECT_TRUE(stock_notes.empty());
  EXPECT_EQ(cc_chain_run(c, &parser_object, 16 + 128, 3), 0);
  EXPECT_EQ(stock_notes, (std::vector<note_event_pair>{{0, 127}}));
  EXPECT_EQ(later_calls, 2);
}

TEST_F(Dispatch, SeqGoesToTheTrackPickOnlyWhenTheStepGridAnswers0) {
  static int step_answer, pick_answer, pick_calls;
  static const note_step rest[] = {{"SEQ owners", dispatch_seq_note, step_replays, 7}};
  dispatch_chain c{nullptr, 0, nullptr, 0, nullptr, 0, rest, 1, {}};
  c.nb.stepscr_seq_note = [](int, int, int) { return step_answer; };
  c.nb.trksel_seq_note = [](int, int, int) { return ++pick_calls, pick_answer; };
  chain = &c;
  struct {
    int step, pick, pick_calls;
    std::vector<note_event_pair> stock;
  } cases[] = {
      {3, 1, 0, {{7, 127}, {7, 127}}},  // the step grid's press replay; the chain goes on to the stock
      {1, 1, 0, {}},
      {0, 2, 1, {{7, 127}, {7, 0}}},    // declined: the track pick taps SEQ
      {0, 0, 1, {{7, 127}}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(testing::Message() << "step grid " << k.step << " track pick " << k.pick);
    step_answer = k.step;
    pick_answer = k.pick;
    pick_calls = 0;
    stock_notes.clear();
    press(7, 127);
    EXPECT_EQ(pick_calls, k.pick_calls);
    EXPECT_EQ(stock_notes, k.stock);
  }
}


// ---- the library's chains: which row is offered an event first, and which rows a taker hides ----

namespace {

// A row that ran, as one number across the four chains.
int id(cc_row r) { return int(r); }
int id(early_row r) { return 100 + int(r); }
int id(shift_row r) { return 200 + int(r); }
int id(rest_row r) { return 300 + int(r); }

std::vector<int> ran;
int answers[400];

template <auto Row>
int record_cc(const cc_event&) {
  ran.push_back(id(Row));
  return answers[id(Row)];
}
template <auto Row>
int record_note(const note_event&) {
  ran.push_back(id(Row));
  return answers[id(Row)];
}

template <auto Row>
void join(int answer) {
  answers[id(Row)] = answer;
  if constexpr (std::is_same_v<decltype(Row), cc_row>)
    dispatch_join(Row, record_cc<Row>);
  else
    dispatch_join(Row, record_note<Row>);
}

struct library : testing::Test {
  void SetUp() override {
    dispatch_set_note_entry(reinterpret_cast<uintptr_t>(+[](void*, int note, int velocity) {
      stock_notes.emplace_back(note, velocity);
      return 1;
    }));
    stock_notes.clear();
    ran.clear();
    join<cc_row::trksel_enc_seen>(1);  // never consumes, whatever it answers
    join<cc_row::midilearn_cc>(0);
    join<cc_row::trkmute_fader_erase>(1);
    join<cc_row::tuner_cc>(0);
    join<cc_row::dialog_cc>(0);
    join<cc_row::trkname_cc>(0);
    join<cc_row::settings_cc>(0);
    join<cc_row::fadercc_cc>(0);
    join<early_row::midilearn_note>(0);
    join<early_row::trkmute_note>(0);
    join<shift_row::trksel_shift>(0);
    join<shift_row::dialog_shift>(1);
    join<shift_row::trkname_shift>(0);
    join<rest_row::trksel_note>(1);
    join<rest_row::selgrid_note>(0);
    join<rest_row::dialog_note>(0);
    join<rest_row::trkname_note>(0);
    join<rest_row::settings_note>(0);
  }
};

}  // namespace

using LibraryChains = library;

// MIDI learn hears every controller first; a dialog, once open, takes the knobs from the screens
// behind it; the rows that only watch never stop the chain.
TEST_F(LibraryChains, AControllerStopsAtTheFirstRowThatTakesIt) {
  struct {
    const char* what;
    int taker;  // id of the row answering 1, or -1
    std::vector<int> ran;
    int taken;
  } cases[] = {
      {"no taker", -1,
       {id(cc_row::trksel_enc_seen), id(cc_row::midilearn_cc), id(cc_row::trkmute_fader_erase), id(cc_row::tuner_cc),
        id(cc_row::dialog_cc), id(cc_row::trkname_cc), id(cc_row::settings_cc), id(cc_row::fadercc_cc)},
       0},
      {"MIDI learn", id(cc_row::midilearn_cc), {id(cc_row::trksel_enc_seen), id(cc_row::midilearn_cc)}, 1},
      {"dialog",
       id(cc_row::dialog_cc),
       {id(cc_row::trksel_enc_seen), id(cc_row::midilearn_cc), id(cc_row::trkmute_fader_erase), id(cc_row::tuner_cc),
        id(cc_row::dialog_cc)},
       1},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    ran.clear();
    answers[id(cc_row::midilearn_cc)] = k.taker == id(cc_row::midilearn_cc);
    answers[id(cc_row::dialog_cc)] = k.taker == id(cc_row::dialog_cc);
    EXPECT_EQ(cc_dispatch(&parser_object, 16, 3), k.taken);
    EXPECT_EQ(ran, k.ran);
  }
}

// A pad taken by the mute screen's early row is never offered to the dialog; the track pick's
// row sees every later note although it never takes one; SHIFT goes to every SHIFT row and
// then to the stock, never to the rows for other notes.
TEST_F(LibraryChains, NotesReachTheEarlyRowsFirstAndShiftOnlyItsOwn) {
  answers[id(early_row::trkmute_note)] = 1;
  EXPECT_EQ(note_dispatch(&parser_object, 37, 100), 1);
  EXPECT_EQ(ran, (std::vector<int>{id(early_row::midilearn_note), id(early_row::trkmute_note)}));

  answers[id(early_row::trkmute_note)] = 0;
  answers[id(rest_row::dialog_note)] = 2;  // any nonzero answer of the dialog takes the note
  ran.clear();
  EXPECT_EQ(note_dispatch(&parser_object, 12, 127), 1);
  EXPECT_EQ(ran, (std::vector<int>{id(early_row::midilearn_note), id(early_row::trkmute_note),
                                   id(rest_row::trksel_note), id(rest_row::selgrid_note), id(rest_row::dialog_note)}));

  ran.clear();
  EXPECT_EQ(note_dispatch(&parser_object, 49, 127), 0);
  EXPECT_EQ(ran, (std::vector<int>{id(early_row::midilearn_note), id(early_row::trkmute_note),
                                   id(shift_row::trksel_shift), id(shift_row::dialog_shift),
                                   id(shift_row::trkname_shift)}));
  EXPECT_EQ(shift_held(), 1);
}

// ERASE is told to COPY PAD and offered to the dialog after the early rows, whoever else is there.
TEST_F(LibraryChains, EraseGoesToCopyPadAndThenTheDialog) {
  static std::vector<note_event_pair> copyx_saw;
  static int dialog_answer;
  chain_neighbours& nb = dispatch_neighbours();
  nb.copyx_note = [](int n, int v, int) { return copyx_saw.emplace_back(n, v), 0; };
  nb.dialog_note = [](int, int) { return dialog_answer; };
  dialog_answer = 1;
  EXPECT_EQ(note_dispatch(&parser_object, 9, 127), 1);
  dialog_answer = 0;
  EXPECT_EQ(note_dispatch(&parser_object, 9, 0), 0);
  EXPECT_EQ(copyx_saw, (std::vector<note_event_pair>{{9, 127}, {9, 0}}));
  EXPECT_EQ(ran, (std::vector<int>{id(early_row::midilearn_note), id(early_row::trkmute_note),
                                   id(early_row::midilearn_note), id(early_row::trkmute_note)}));
  nb.copyx_note = nullptr;
  nb.dialog_note = nullptr;
}

// ---- the core's own steps over a stand-in stock ----

namespace {

struct fake_stock {
  int question = 0, sample_select = 1, note_repeat = 0, sample_mode = 1, other_screen = 0;
  uintptr_t smode = 0x1000, fsel = 0x2000, setter = 0x3000;
  std::vector<void (*)(void*)> posted;
};
fake_stock fake;

void run_closure(ui_closure* c) {
  fake.posted.push_back(c->invoker);
  c->invoker(c->captured);
}

const dispatch_stock kFakeStock = {
    [] { return stock_post_fn(run_closure); },
    [] { return fake.question; },
    [] { return fake.sample_select; },
    [] { return fake.sample_mode; },
    [] { return fake.note_repeat; },
    [](uintptr_t) { return fake.other_screen; },
    [] { return fake.smode; },
    [] { return fake.fsel; },
    [] { return fake.setter; },
};

int new_folders;
std::vector<uintptr_t> deleted;

}  // namespace

// B3 in Sample Select opens New Folder, or with SHIFT deletes the selected folder; the release of
// a taken press is taken too; Note Repeat or a hidden label leaves B3 to the stock.
TEST_F(Dispatch, B3MakesOrDeletesAFolderInSampleSelect) {
  static const note_step rest[] = {{"B3", dispatch_b3_folders, step_consumes, 0}};
  static int delete_shown;
  dispatch_chain c{nullptr, 0, nullptr, 0, nullptr, 0, rest, 1, {}};
  c.nb.newfolder_shown = [] { return 1; };
  c.nb.newfolder_delete_shown = [] { return delete_shown; };
  c.nb.new_folder_invoker = [](void*) { new_folders++; };
  c.nb.newfolder_delete = [](uintptr_t fsel) { deleted.push_back(fsel); };
  chain = &c;
  fake = {};
  dispatch_use_stock(&kFakeStock);

  press(14, 127);
  press(14, 0);
  EXPECT_EQ(new_folders, 1);
  EXPECT_TRUE(stock_notes.empty());

  press(49, 127);
  press(14, 127);  // Delete Folder not offered: the stock has B3
  delete_shown = 1;
  press(14, 127);
  press(14, 0);
  press(49, 0);
  EXPECT_EQ(deleted, (std::vector<uintptr_t>{0x2000}));

  fake.note_repeat = 1;
  press(14, 127);
  press(14, 0);
  EXPECT_EQ(new_folders, 1);
  EXPECT_EQ(stock_notes, (std::vector<note_event_pair>{{49, 127}, {14, 127}, {49, 0}, {14, 127}, {14, 0}}));
  dispatch_use_stock(nullptr);
}

// SAMPLE on the Sample screen with 16 Levels on taps 16 Levels off first, and SAMPLE still goes on.
TEST_F(Dispatch, SampleTurns16LevelsOffOnlyOnTheSampleScreen) {
  static const note_step rest[] = {{"L16", dispatch_l16_off, step_ignored, 0}};
  dispatch_chain c{nullptr, 0, nullptr, 0, nullptr, 0, rest, 1, {}};
  c.nb.scale_l16_on = [] { return 1; };
  chain = &c;
  dispatch_use_stock(&kFakeStock);
  struct {
    const char* what;
    int question, other_screen, sample_mode;
    std::vector<note_event_pair> want;
  } cases[] = {
      {"Sample screen", 0, 0, 1, {{40, 127}, {40, 0}, {6, 127}}},
      {"a question open", 1, 0, 1, {{6, 127}}},
      {"another screen over it", 0, 1, 1, {{6, 127}}},
      {"not the Sample screen", 0, 0, 0, {{6, 127}}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    fake = {};
    fake.question = k.question;
    fake.other_screen = k.other_screen;
    fake.sample_mode = k.sample_mode;
    stock_notes.clear();
    press(6, 127);
    EXPECT_EQ(stock_notes, k.want);
  }
  dispatch_use_stock(nullptr);
}
