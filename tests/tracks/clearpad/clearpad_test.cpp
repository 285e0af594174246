// ERASE + pad over a stand-in erase handler: which presses the question takes, gathering pads
// while it is open, what Do It! erases, and the mute flags after a stock mute entry.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "core/builds/layout.h"
#include "core/padroute.h"
#include "core/settings.h"
#include "tests/core/log_capture.h"
#include "tests/fake_object.h"
#include "tracks/clearpad/clearpad.h"
#include "ui/dialog.h"

namespace {

namespace L = stock_layout;
constexpr int kSampleScreen = 8360, kSampleRecord = 8361, kTopLayer = 12416, kPadMuteScreen = 12536;
// The tests set this row to 1 to be asked every time and to 2 for Pads With Events.
constexpr int kAskErasePadRow = 17;

using block = fake_object<128>;

// The stock side: the erase handler with its transport, the pad-bank controls and what was done.
struct fake_stock {
  block handler, transport, controls, bank;
  std::deque<std::pair<void (*)(void*), uint64_t>> queue;  // the stock UI thread's closures
  std::vector<int> erased;
  std::vector<const void*> requests;
  std::vector<std::string> popups;
  std::vector<std::vector<uint32_t>> lights;  // each override given, empty for a release
  int erase_held = 0;
  uintptr_t setter = 0;
  int (*question_active)() = [] { return 0; };

  // The code under test follows pointers from the handler to the transport and from the controls
  // to the bank, so the blocks are linked here before any press.
  fake_stock() {
    handler.put(L::erh_transport, transport.at());
    controls.put(L::padbank_bank, bank.at());
    show(kSampleScreen, true);
  }
  // The screen id stays at the top layer and the main mode tells the screens apart. The last
  // argument is the handler's own ERASE flag, separate from erase_held.
  void show(int screen, bool erase_on_handler) {
    handler.put(L::erh_screen_id, int32_t(kTopLayer));
    handler.put(L::erh_main_mode, int32_t(screen));
    handler.put(L::erh_erase, int32_t(erase_on_handler));
  }
  void play(bool on) { transport.put(L::transport_running, int32_t(on)); }
  void pad_bank(int b) { bank.put(L::bank_index, int32_t(b)); }
  // Runs until the queue is empty, so closures posted by a closure run in the same call. Each is
  // removed before it is called, and its argument is a local copy whose address holds only during
  // that call.
  void run_ui() {
    while (!queue.empty()) {
      auto [fn, arg] = queue.front();
      queue.pop_front();
      fn(&arg);
    }
  }
};
fake_stock* stock;

clearpad_stock stand_in() {
  return {
      .post = [](void (*fn)(void*), uint64_t arg) { stock->queue.emplace_back(fn, arg); },
      .erase =
          [](const void* request) {
            // The pad number is copied out at once, because one request block can serve several
            // erases; the address is kept as well, so that a test can tell which block was used.
            clearpad_request r;
            memcpy(&r, request, sizeof r);
            stock->erased.push_back(r.pad);
            stock->requests.push_back(request);
          },
      .select_pad = [](uintptr_t, int) {},
      .padled_override =
          [](const uint32_t* c) {
            // Null means the override is released and is stored as an empty list; otherwise there
            // are 16 colours, one for each pad of a bank.
            stock->lights.push_back(c ? std::vector<uint32_t>(c, c + 16) : std::vector<uint32_t>{});
            return 1;
          },
      .eraser = [] { return uintptr_t(0); },
      .setter = [] { return stock->setter; },
      .padbank = [] { return stock->controls.at(); },
      .question_active = [] { return stock->question_active(); },
      .popup = [](const char* title, const char* text) { return stock->popups.push_back(std::string(title) + "|" + text), 0; },
      .erase_emit = [](int, const char*) { return 0; },
      .erase_held = [] { return stock->erase_held; },
  };
}

struct Clearpad : testing::Test {
  fake_stock s;
  void SetUp() override {
    stock = &s;
    settings_load();
    settings_set_value(kAskErasePadRow, 1);  // always ask
    clearpad_use_stock(stand_in());
  }
  // Returns 1 when the question takes the press and 0 when it is left to the stock. Velocity 0 is
  // a release.
  int press(int pad, float velocity = 1.0f) { return clearpad_press(s.handler.at(), pad, velocity); }
  static void button(int note) {
    dialog_note(note, 127);
    dialog_note(note, 0);
  }
};

// B1 closes the question without erasing, B3 is Do It!.
constexpr int kB1 = 12, kB3 = 14;

}  // namespace

TEST_F(Clearpad, WhichPressesTheQuestionTakes) {
  // The Sample Record row holds only as long as clearpad_record_hooks(1) has not been called in
  // this process.
  struct {
    const char* what;
    int screen;
    bool erase_on_handler, erase_held, playing;
    float velocity;
    int pad, taken;
  } cases[] = {
      {"Sample screen, ERASE held", kSampleScreen, true, false, false, 1.0f, 3, 1},
      {"a release", kSampleScreen, true, false, false, 0.0f, 3, 0},
      {"the stock's copy of the press without ERASE", kSampleScreen, false, false, false, 1.0f, 3, 0},
      {"while playing the stock erases", kSampleScreen, true, false, true, 1.0f, 3, 0},
      {"no pad", kSampleScreen, true, false, false, 1.0f, 128, 0},
      {"Sample Record without its hooks", kSampleRecord, true, true, false, 1.0f, 3, 0},
      {"another screen", 0x1234, true, true, false, 1.0f, 3, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    s.show(c.screen, c.erase_on_handler);
    s.erase_held = c.erase_held;
    s.play(c.playing);
    EXPECT_EQ(press(c.pad, c.velocity), c.taken);
    // A press that is taken only posts a closure; the dialog opens when run_ui runs it.
    EXPECT_EQ(s.queue.size(), size_t(c.taken));
    if (c.taken) {  // the question is pending: another ERASE + pad does nothing until it is answered
      EXPECT_EQ(press(c.pad + 1), 1);
      EXPECT_EQ(s.queue.size(), 1u);
      s.run_ui();
      ASSERT_EQ(dialog_open(), 1);
      // Answering ends the pending question, so that the next row starts without one.
      button(kB1);
      s.run_ui();
    }
  }
  EXPECT_TRUE(s.erased.empty());
}

TEST_F(Clearpad, PadsGatheredAcrossBanksAreErasedAsOneStep) {
  s.pad_bank(0);
  ASSERT_EQ(press(2), 1);
  s.run_ui();
  ASSERT_EQ(dialog_open(), 1);
  s.pad_bank(1);
  // The first argument is the pad's place in the current bank, 0 to 15: place 4 in bank 1 is pad 1
  // x 16 + 4 = 20. A second press of a gathered pad takes it out again, so pad 21 is not among
  // those erased.
  EXPECT_EQ(bkn_clear_pad_block(4, 1, 0), 1) << "B05 joins";
  EXPECT_EQ(bkn_clear_pad_block(4, 0, 1), 1) << "its release too";
  EXPECT_EQ(bkn_clear_pad_block(5, 1, 0), 1);
  EXPECT_EQ(bkn_clear_pad_block(5, 1, 0), 1) << "B06 again leaves";
  EXPECT_EQ(bkn_clear_pad_block(16, 1, 0), 0) << "no pad";
  s.run_ui();
  button(kB3);
  s.run_ui();
  EXPECT_EQ(dialog_open(), 0);
  EXPECT_EQ(s.erased, (std::vector<int>{2, 20}));
  EXPECT_EQ(s.popups, std::vector<std::string>{"Erase|Erased 2 Pads"});
  EXPECT_EQ(bkn_clear_pad_block(4, 1, 0), 0) << "answered: pads go to the stock again";
}

TEST_F(Clearpad, NothingIsErasedWhenPlayStartsBeforeDoIt) {
  ASSERT_EQ(press(0), 1);
  s.run_ui();
  // Play starts while the question is open, so the check made at the press no longer holds and Do
  // It! has to check again.
  s.play(true);
  button(kB3);
  s.run_ui();
  EXPECT_TRUE(s.erased.empty());
  EXPECT_NE(log_text().find("clearpad: playing or screen changed at Do It!: nothing done\n"), std::string::npos);
}

TEST_F(Clearpad, SampleRecordErasesThroughItsOwnRequestOnTheFirstPressBank) {
  clearpad_record_hooks(1);
  // The handler's ERASE flag is off here; on this screen the press counts because erase_held
  // reports the button down.
  s.show(kSampleRecord, false);
  s.erase_held = 1;
  s.pad_bank(2);
  ASSERT_EQ(press(33), 1);
  s.run_ui();
  s.pad_bank(5);
  // Pad 33 lies in bank 33 / 16 = 2, and that bank stays in force although the stock now reports
  // 5: place 0 is pad 32, not 80.
  EXPECT_EQ(bkn_clear_pad_block(0, 1, 0), 1);  // C01, the bank of the first press
  button(kB3);
  s.run_ui();
  // Pads are erased in rising order, not in the order pressed: 33 came first.
  EXPECT_EQ(s.erased, (std::vector<int>{32, 33}));
  for (const void* r : s.requests) EXPECT_EQ(r, &clearpad_record_block);
}

TEST_F(Clearpad, PadMuteScreenErasesTheMuteAutomationInstead) {
  s.show(kPadMuteScreen, true);
  EXPECT_EQ(press(7), 0) << "no eraser object: the stock";
  clearpad_stock with_eraser = stand_in();
  // Static, because a lambda that captures nothing can still name static locals.
  static block eraser, pad_context;
  eraser.put(L::eraser_context, pad_context.at());
  with_eraser.eraser = [] { return eraser.at(); };
  clearpad_use_stock(with_eraser);
  EXPECT_EQ(press(7), 1);
  ASSERT_EQ(s.queue.size(), 1u);
  s.run_ui();
  EXPECT_NE(log_text().find("mute: erase dialog pad=7"), std::string::npos);
  EXPECT_EQ(dialog_open(), 0) << "not the ERASE PAD question";
}

// A pad bank the stock reports outside 0-7 selects no pad and leaves the lights as they are.
TEST_F(Clearpad, APadBankPast7TouchesNeitherSelectionNorLights) {
  ASSERT_EQ(press(2), 1);
  s.run_ui();
  ASSERT_EQ(dialog_open(), 1);
  // Opening the question sets the lights once; the same count at the end shows that neither
  // refresh below set them again.
  ASSERT_EQ(s.lights.size(), 1u);
  s.pad_bank(9);
  // Worked out like any other, bank 9 and place 3 would give pad 9 x 16 + 3 = 147, the number the
  // log must not contain.
  EXPECT_EQ(bkn_clear_pad_block(3, 1, 0), 1) << "taken, but no pad";
  s.run_ui();
  s.pad_bank(0);
  EXPECT_EQ(bkn_clear_pad_block(5, 1, 0), 1);
  // The bank changes after the press and before the queued refresh runs, so pad 5 is gathered in
  // bank 0 while the refresh finds bank 8.
  s.pad_bank(8);
  s.run_ui();  // the refresh meets bank 8
  EXPECT_EQ(s.lights.size(), 1u);
  EXPECT_EQ(log_text().find("pad=147"), std::string::npos);
  s.pad_bank(0);
  button(kB3);
  s.run_ui();
  EXPECT_EQ(s.erased, (std::vector<int>{2, 5}));
}

// "holds a sample" is any of the pad's layers holding one: A02's sample sits in its fourth layer.
TEST_F(Clearpad, LightsMarkPadsWithASampleInAnyLayer) {
  struct instrument_block {
    // Zero-filled, so every layer starts without a sample; aligned to 8 because the layers are
    // read as pointers.
    alignas(8) unsigned char bytes[L::instr_layer_samples + 8 * L::instr_layer_count] = {};
  };
  static instrument_block instruments[128];
  static uintptr_t pads[128];
  static block program, setter, selection;
  static const int drum_vtable = 0;
  for (int i = 0; i < 128; i++) pads[i] = uintptr_t(instruments[i].bytes);
  // Any non-zero pointer counts as a sample. No memory lies behind this one, so it may be tested
  // but not followed.
  uintptr_t sample = 0x5000;
  memcpy(instruments[1].bytes + L::instr_layer_samples + 3 * 8, &sample, sizeof sample);
  // The program's first word is the same address that padroute_use gets below, which marks it as a
  // drum program. From there the path is setter, selection, program, then the list of 128 pad
  // pointers.
  program.put(0, uintptr_t(&drum_vtable));
  program.put(L::program_pads_begin, uintptr_t(pads));
  program.put(L::program_pads_end, uintptr_t(pads + 128));
  selection.put(L::selection_program, program.at());
  setter.put(L::setter_selection, selection.at());
  s.setter = setter.at();
  padroute_use({nullptr, uintptr_t(&drum_vtable)});
  ASSERT_EQ(press(0), 1);
  s.run_ui();
  ASSERT_EQ(s.lights.size(), 1u);
  std::vector<uint32_t> want(16, 0);
  // The pressed pad A01 is red, A02 gets the colour for a pad with a sample, and the other 14 stay
  // dark.
  want[0] = 0xff0000;
  want[1] = 0x061e28;
  EXPECT_EQ(s.lights[0], want);
  // The route setting outlives the test, so it is cleared again.
  padroute_use({nullptr, 0});
}

// Pads With Events checks the screen again before it counts: a stock question that opened in
// between ends it with nothing done, and the next ERASE + pad is asked again.
TEST_F(Clearpad, PadsWithEventsChecksTheScreenBeforeCounting) {
  settings_set_value(kAskErasePadRow, 2);
  static int calls;
  calls = 0;
  // The first call, made during the press, answers 0 and every later one 1, as if a stock question
  // had opened in between. The counter is set to 0 above so that a repeated run starts the same
  // way.
  s.question_active = [] { return int(++calls > 1); };
  ASSERT_EQ(press(0), 1);
  s.run_ui();
  EXPECT_EQ(dialog_open(), 0);
  EXPECT_TRUE(s.erased.empty());
  EXPECT_NE(log_text().find("clearpad: screen changed before the check: nothing done\n"), std::string::npos);
  s.question_active = [] { return 0; };
  EXPECT_EQ(press(0), 1);
  EXPECT_EQ(s.queue.size(), 1u) << "no longer pending";
}

TEST(ClearpadMute, BothStockMuteOptionsAfterAMuteEntry) {
  static block sequencer, options;
  static std::vector<std::pair<size_t, int>> cells;
  static std::deque<void (*)(void*)> queue;
  sequencer.put(L::seq_mute_options, options.at());
  clearpad_mute_use({[](void (*fn)(void*), uint64_t) { queue.push_back(fn); }, [] { return sequencer.at(); },
                     [](uintptr_t cell, int v) { cells.emplace_back(cell - options.at(), v); }});
  bkn_mute_flags_loaded(0);
  EXPECT_TRUE(queue.empty()) << "a load alone waits for the captures";
  clearpad_mute_captured(1);
  bkn_mute_flags_loaded(0);
  clearpad_mute_entry();
  // With the captures in place, the load and the entry post one closure each; running the first is
  // enough to set both options to 1.
  ASSERT_EQ(queue.size(), 2u);
  queue.front()(nullptr);
  EXPECT_EQ(cells, (std::vector<std::pair<size_t, int>>{{L::muteopt_first, 1}, {L::muteopt_second, 1}}));
}

TEST(ClearpadText, StepEditQuestionNamesTrackAndSequence) {
  // Sequences count from 0, so 415 is shown as S416 and is the last one accepted; 416 and -1 give
  // no text at all, even with a valid track. Track 0 leaves out the track part.
  struct {
    int track, sequence;
    const char* more;
  } cases[] = {{3, 0, "/T03/S01"}, {0, 41, "/S42"}, {12, 415, "/T12/S416"}, {3, 416, ""}, {3, -1, ""}};
  for (const auto& c : cases) {
    // Starts as "x", so an empty result proves that the function wrote it.
    char more[24] = "x";
    clearpad_stepedit_more(c.track, c.sequence, more, sizeof more);
    EXPECT_STREQ(more, c.more) << c.track << " " << c.sequence;
  }
}
