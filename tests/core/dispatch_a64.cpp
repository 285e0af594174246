// The control-input chains over test tables: what reaches the stock note handler, and what
// the chain keeps, as the captures would see it.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "core/dispatch.h"
#include "core/init.h"

// The stock cells the constructor would fill: no UI queue here.
const core_cells* core_stock_cells() {
  static core_cells none{};
  return &none;
}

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
