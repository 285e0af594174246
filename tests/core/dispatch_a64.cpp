// The control-input chains over test tables: what reaches the stock note handler, and what
// the chain keeps, as the captures would see it.
#include <gtest/gtest.h>

#include <cstdio>
#include <utility>
#include <vector>

#include "core/dispatch.h"
#include "core/init.h"
#include "ui/dialog.h"
#include "ui/knobval.h"

// The stock cells the constructor would fill: no UI queue here.
const core_cells* core_stock_cells() {
  // Static, so the pointer stays valid after the return; callers get a real object with empty
  // cells, not null.
  static core_cells none{};
  return &none;
}

namespace {

using note_event_pair = std::pair<int, int>;
// The tables live in the test bodies, so each Dispatch test sets this before its first event.
const dispatch_chain* chain;
std::vector<note_event_pair> stock_notes;  // what the stock note handler played
std::vector<note_event_pair> seen;         // what the test handlers were offered
int answer;                                // what the test handler answers
// Only its address is used, as a parser that is not null.
int parser_object;

// The stock note handler behind its capture.
int stock_note(void* parser, int note, int velocity) {
  // Replays and bkn_button_to_stock come back in through this function, as it is the registered
  // note entry. They are recorded only because the chain answers 0 for them; a chain that ran its
  // rows again would show up in seen.
  if (note_chain_run(*chain, parser, note, velocity)) return 0;
  stock_notes.emplace_back(note, velocity);
  return 1;
}

void press(int note, int velocity) { stock_note(&parser_object, note, velocity); }

// Records the offer and returns the answer the test chose; what that answer means depends on the
// kind of the row.
int take_all(const note_event& e) {
  seen.emplace_back(e.n, e.v);
  return answer;
}

// Clears the two records but not answer, chain or the held state of SHIFT and ERASE, so a test
// that presses SHIFT or ERASE also releases it.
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
  // Starts at -1, so a later 0 or 1 can only have come from the SHIFT row. It is static because a
  // handler is a plain function pointer and its lambda can capture nothing.
  static int shift_seen = -1;
  static const note_step early[] = {{"takes everything", take_all, step_consumes, 0}};
  // Reads shift_held() while the row runs, which shows that the state is updated before the SHIFT
  // rows see the event.
  static const note_step shift[] = {{"shift", [](const note_event&) { return shift_seen = shift_held(); },
                                     step_ignored, 0}};
  // The pairs are rows and count for the controller, early, SHIFT and remaining note chains,
  // followed by the neighbour functions.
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
  // All five events were offered to the early row, SHIFT's press and release included.
  EXPECT_EQ(seen.size(), 5u);
}

TEST_F(Dispatch, ButtonToStockReachesTheStockAndNoHandler) {
  static const note_step rows[] = {{"records", take_all, step_consumes, 0}};
  // The same recording row stands in both the early and the last chain, so a bypass that skipped
  // only one of them would be noticed.
  static const dispatch_chain c{nullptr, 0, rows, 1, nullptr, 0, rows, 1, {}};
  chain = &c;
  answer = 1;
  bkn_button_to_stock(&parser_object, 12, 127);
  bkn_button_to_stock(nullptr, 13, 127);  // no parser: nothing
  EXPECT_EQ(stock_notes, (std::vector<note_event_pair>{{12, 127}}));
  EXPECT_TRUE(seen.empty());
  // the bypass was only for that call
  press(14, 127);
  // One entry, not two: the early row takes the note and the last chain is not reached.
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
    // Built anew for each case, so that the neighbour functions can be filled in; the others stay
    // null.
    dispatch_chain c{nullptr, 0, nullptr, 0, nullptr, 0, rest, 1, {}};
    c.nb.settings_sample_fn = [] { return button_fn; };
    c.nb.settings_seq_fn = [] { return button_fn; };
    // Records the function and returns it as its answer, which is nonzero for every function in
    // the table.
    c.nb.shortcuts_button = [](void*, int fn) { return shortcut_fn = fn; };
    chain = &c;
    press(49, 127);
    press(k.note, 127);
    // The release must follow what happened to its press and not the current state of SHIFT, or
    // the stock would get a release without a press.
    press(49, 0);  // SHIFT let go before the button
    press(k.note, 0);
    EXPECT_EQ(shortcut_fn, k.taken ? k.function : 0);
    // SHIFT's own two events reach the stock in either case. For note 6 with function 6 the full
    // order is 49 down, 6 down, 49 up, 6 up; with function 4 only the two events of 49 remain.
    std::vector<note_event_pair> want{{49, 127}};
    if (!k.taken) want.emplace_back(k.note, 127);
    want.emplace_back(49, 0);
    if (!k.taken) want.emplace_back(k.note, 0);
    EXPECT_EQ(stock_notes, want);
  }
}

TEST_F(Dispatch, ReplaysPlayPastTheChain) {
  // The last field is the note to replay. It is 0 while the event is note 5, so the record tells a
  // replay from the event itself.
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
  // Answer 2 here plays a press of note 0 without a release and lets the chain go on, unlike
  // answer 2 of a step_replays row, which taps and consumes.
  static const cc_step steps[] = {{"kfxpick-like", [](const cc_event&) { return 2; }, step_press_goes_on, 0},
                                  {"later", [](const cc_event&) { return ++later_calls, 0; }, step_consumes, 0}};
  static const dispatch_chain c{steps, 2, nullptr, 0, nullptr, 0, nullptr, 0, {}};
  // Needed although cc_chain_run gets c directly: the replayed press enters stock_note, which runs
  // the chain set here.
  chain = &c;
  // Without a parser there is nothing to replay into, but the later row still runs.
  EXPECT_EQ(cc_chain_run(c, nullptr, 16, 3), 0);
  EXPECT_TRUE(stock_notes.empty());
  // 144 is controller 16 with bit 7 set, and the replay still happens.
  EXPECT_EQ(cc_chain_run(c, &parser_object, 16 + 128, 3), 0);
  EXPECT_EQ(stock_notes, (std::vector<note_event_pair>{{0, 127}}));
  // One call from each run: neither the skipped replay nor the played one stopped the chain.
  EXPECT_EQ(later_calls, 2);
}

TEST_F(Dispatch, SeqGoesToTheTrackPickOnlyWhenTheStepGridAnswers0) {
  static int step_answer, pick_answer, pick_calls;
  // One row covers both owners of SEQ, and both answers are read as replays of note 7.
  static const note_step rest[] = {{"SEQ owners", dispatch_seq_note, step_replays, 7}};
  dispatch_chain c{nullptr, 0, nullptr, 0, nullptr, 0, rest, 1, {}};
  c.nb.stepscr_seq_note = [](int, int, int) { return step_answer; };
  // Counts the call before answering, so a case can tell "not asked" from "asked and declined".
  c.nb.trksel_seq_note = [](int, int, int) { return ++pick_calls, pick_answer; };
  chain = &c;
  // The pick answer of 1 in the first two cases would consume the note if it were asked for; with
  // step answer 3 the two presses in the record show that it was not.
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

namespace {

// What one row of a library chain must look like. The handler text is compared letter by letter,
// and built says whether the row has a function to run.
struct row_want {
  const char* handler;
  bool built;
  step_kind kind;
  int note;
};

template <typename Step, size_t N>
void expect_rows(const Step* rows, size_t count, const row_want (&want)[N]) {
  // Stops this function on a wrong count, before the loop could read past the shorter table.
  // ASSERT returns only from here, so the calling test goes on to its next chain.
  ASSERT_EQ(count, N);
  for (size_t i = 0; i < N; i++) {
    SCOPED_TRACE(testing::Message() << "row " << i << ": " << want[i].handler);
    EXPECT_STREQ(rows[i].handler, want[i].handler);
    EXPECT_EQ(rows[i].run != nullptr, want[i].built);
    EXPECT_EQ(rows[i].kind, want[i].kind);
    EXPECT_EQ(rows[i].note, want[i].note);
  }
}

constexpr step_kind C = step_consumes, A = step_any_consumes, I = step_ignored, R = step_replays,
                    P = step_press_goes_on, B = step_plays_b1;

}  // namespace

// The library's chains in their order, each row with its arguments, how its answer counts and
// whether its module is built.
TEST(LibraryChains, RowsInTheirOrder) {
  const dispatch_chain& c = dispatch_library_chain();
  // The order is part of what is checked: a row that takes an event hides it from the rows below,
  // so moving a row changes who gets it. Rows that are not built keep their place with a null
  // function.
  const row_want cc[] = {
      {"trksel_enc_seen (k)", true, I, 0},
      {"k 16-18: knobval_turned (k - 16)", true, I, 0},
      {"k 16-18, 20: ktake_cc (k - 16, or 3 for 20)", true, I, 0},
      {"midilearn_cc (k, v)", true, C, 0},
      {"k 20 with debug_on: faderstep_log_state (v)", false, I, 0},
      {"split_cc (k, v)", false, C, 0},
      {"splitui_cc (k, v)", false, C, 0},
      {"ERASE held: padmix_erase (1, k, 127, 1, s)", false, C, 0},
      {"ERASE held, k 20: trkmute_fader_erase (1)", true, I, 0},
      {"tuner_cc (k, v)", true, C, 0},
      {"padfxfix_cc (k, v)", false, C, 0},
      {"k 18, SHIFT not held: chop_k3_raw (v)", false, I, 0},
      {"dialog_cc (k, v, s)", true, C, 0},
      {"kfxpick_cc (k, v)", false, P, 0},
      {"trkname_cc (k, v)", true, C, 0},
      {"copyx_cc (k, v)", true, C, 0},
      {"trksel_cc (k, v)", true, C, 0},
      {"padmix_cc (k, v)", false, C, 0},
      {"export_cc (k, v)", false, C, 0},
      {"savefolder_cc (k, v)", false, C, 0},
      {"settings_cc (k, v, s)", true, C, 0},
      {"rsui_cc (k, v)", false, C, 0},
      {"stepscr_cc (k, v, s)", false, C, 0},
      {"recq_cc (k, v, s, e)", false, C, 0},
      {"eq_ui_cc (k, v, s, e)", false, C, 0},
      {"tail_ui_cc (k, v, e)", false, C, 0},
      {"chop_cc (k, v)", false, C, 0},
      {"scale_ui_cc (k, v, s)", false, C, 0},
      {"ERASE not held: keys_ui_cc (k, v, s)", false, C, 0},
      {"ERASE not held: stereo_ui_cc (k, v, s)", false, C, 0},
      {"browse_cc (k, v, s)", false, C, 0},
      {"sspads_cc (k, v)", false, C, 0},
      {"k 20: fadercc_cc (v)", true, C, 0},
      {"k 18, stock 1.3.0: preview volume on Sample Select", true, I, 0},
  };
  expect_rows(c.cc, c.cc_count, cc);
  const row_want early[] = {
      {"midilearn_note (n, v, s)", true, C, 0}, {"split_note (n, v)", false, C, 0},
      {"splitui_note (n, v, s)", false, C, 0},   {"tuner_note (n, v)", true, C, 0},
      {"stepscr_mute (n, v, s)", false, C, 0},   {"trkmute_note (n, v, s)", true, C, 0},
  };
  expect_rows(c.early, c.early_count, early);
  // Every row here is step_ignored, so no answer can keep SHIFT from the stock.
  const row_want shift[] = {
      {"eq_ui_note (49, v, s)", false, I, 0},   {"scale_ui_shift (s)", false, I, 0},
      {"namegen_note (49, v, s)", false, I, 0}, {"chop_shift (s)", false, I, 0},
      {"trksel_shift (s)", true, I, 0},         {"keys_ui_shift (s)", false, I, 0},
      {"stereo_ui_shift (s)", false, I, 0},     {"recfx_shift (s)", false, I, 0},
      {"songclr_shift (s)", false, I, 0},       {"rsui_shift (s)", false, I, 0},
      {"stepscr_shift (s)", false, I, 0},       {"dialog_shift (s)", true, I, 0},
      {"padmix_shift (s)", false, I, 0},        {"trkname_shift (s)", true, I, 0},
      {"newfolder_shift (s)", false, I, 0},     {"browsesort_shift (s)", false, I, 0},
      {"sspads_shift (s)", false, I, 0},       {"stock 1.3.0: overlay_shift (s)", true, I, 0},
  };
  expect_rows(c.shift, c.shift_count, shift);
  // The note column is nonzero in just two rows, 7 for SEQ and 6 for SAMPLE, both of them
  // step_replays rows.
  const row_want rest[] = {
      {"press with ERASE held: stepscr_erase_combo ()", false, I, 0},
      {"padmix_erase (0, n, v, erase_held, s)", false, C, 0},
      {"trksel active: trksel_note (n, v)", true, I, 0},
      {"selgrid_note (n, v)", true, C, 0},
      {"recq_note (n, v)", false, I, 0},
      {"unless metro_pass (n): dialog_note (n, v)", true, A, 0},
      {"browsesort_note (n, v, s)", false, C, 0},
      {"kfxpick_note (n, v, s)", false, R, 0},
      {"kfxpick_b3 (n, v, s)", false, C, 0},
      {"knobfx_recundo_note (n, v, s)", false, I, 0},
      {"trkname_note (n, v, s)", true, C, 0},
      {"trksel_move_note (n, v, s)", true, C, 0},
      {"padmix_note (n, v, s)", false, C, 0},
      {"export_note (n, v, s)", false, C, 0},
      {"savefolder_note (n, v, s)", false, C, 0},
      {"stepscr_erase_q_note (n, v)", false, B, 0},
      {"SAMPLE and SEQ with SHIFT", true, C, 0},
      {"stepscr_seq_note (n, v, s), when it answers 0 and trksel active: trksel_seq_note (n, v, s)", true, R, 7},
      {"SAMPLE turns 16 Levels off", true, I, 0},
      {"stepscr_sample_note (n, v, s)", false, R, 6},
      {"settings_note (n, v, s)", true, C, 0},
      {"stepscr_note (n, v, s)", false, C, 0},
      {"eq_ui_note (n, v, s)", false, C, 0},
      {"tail_ui_note (n, v)", false, C, 0},
      {"splitui_entry (n, v, s)", false, C, 0},
      {"rsui_note (n, v)", false, C, 0},
      {"recfx_note (n, v)", false, C, 0},
      {"songclr_note (n, v)", false, C, 0},
      {"tseq_note (n, v)", false, C, 0},
      {"overdub_note (n, v)", false, C, 0},
      {"eraseall_note (n, v)", false, C, 0},
      {"namegen_note (n, v, s)", false, C, 0},
      {"scale_note (n, v, s)", false, C, 0},
      {"B3 New Folder / Delete Folder", true, C, 0},
  };
  expect_rows(c.rest, c.rest_count, rest);
  EXPECT_NE(c.nb.dialog_note, nullptr) << "ERASE is offered to the dialog";
}

// The built rows get their arguments: the knob for the turn counters and the dialog, SHIFT for
// the dialog's rows, the note and velocity for its buttons, ERASE taken while it is open.
TEST(LibraryChains, BuiltRowsGetTheirArguments) {
  static std::vector<std::pair<int, int>> rows;
  static int answer_got;
  rows.clear();
  answer_got = 0;
  // Records without running a chain, unlike stock_note, because this test calls the dispatch
  // functions itself. The plus turns the lambda into a function pointer that can be cast to an
  // address.
  dispatch_set_note_entry(reinterpret_cast<uintptr_t>(+[](void*, int note, int velocity) {
    stock_notes.emplace_back(note, velocity);
    return 1;
  }));
  stock_notes.clear();
  // A clock that stands still, so no time passes between the turn and the check of the key.
  knobval_use_clock([] { return 5000u; });
  // The bit of value 2 is K2's: controller 17 is knob 17 - 16 = 1, and 1 << 1 is 2. It has to be
  // clear first, or the check after the turn would prove nothing.
  EXPECT_EQ(knobval_key() & 2, 0);
  EXPECT_EQ(cc_dispatch(&parser_object, 17, 70), 0) << "no dialog: the stock takes it";
  EXPECT_EQ(knobval_key() & 2, 2) << "K2 counted as turned";
  dialog_spec d{};
  d.title = "Chain";
  d.b3_label = "Go";
  // Index 1 is K2, the knob turned below, with one label for the plain turn and one for the turn
  // with SHIFT.
  d.knob_labels[1] = "Level";
  d.shift_knob_labels[1] = "Fine";
  d.value = [](int row, int value, char* text, int size, int* level) {
    // Calls with a negative value are left out, so rows holds only values that came from a turn.
    if (value >= 0) rows.emplace_back(row, value);
    snprintf(text, size, "%d", value);
    *level = -1;
  };
  d.answer = [](int a) { answer_got = a; };
  ASSERT_EQ(dialog_ask(&d), 0);
  EXPECT_EQ(cc_dispatch(&parser_object, 17, 70), 1);
  EXPECT_EQ(note_dispatch(&parser_object, 49, 127), 0) << "SHIFT always reaches the stock";
  // 145 & 127 is 17 and 199 & 127 is 71, so this is K2 again with value 71.
  EXPECT_EQ(cc_dispatch(&parser_object, 17 + 128, 71 + 128), 1) << "masked to 7 bits";
  EXPECT_EQ(note_dispatch(&parser_object, 49, 0), 0);
  // SHIFT moves K2 from row 1 to row 4, three rows further on.
  EXPECT_EQ(rows, (std::vector<std::pair<int, int>>{{1, 70}, {4, 71}}));
  EXPECT_EQ(note_dispatch(&parser_object, 9, 127), 1) << "ERASE is the dialog's while it is open";
  // The held state is kept even though the dialog took the press.
  EXPECT_EQ(erase_held(), 1);
  EXPECT_EQ(note_dispatch(&parser_object, 14, 127), 1);
  EXPECT_EQ(answer_got, kAnswerB3);
  EXPECT_EQ(note_dispatch(&parser_object, 14, 0), 1) << "the release of a taken press";
  // The dialog already has its answer, but ERASE's press was taken, so its release is too.
  EXPECT_EQ(note_dispatch(&parser_object, 9, 0), 1);
  EXPECT_EQ(erase_held(), 0);
  // SHIFT is absent as well: note_dispatch only answers 0 for it and leaves the playing to its
  // caller. An entry here would be a replay that nobody asked for.
  EXPECT_EQ(stock_notes, (std::vector<note_event_pair>{}));
  // The clock is shared by the whole process, so the test takes its own out again.
  knobval_use_clock(nullptr);
}
