// The metronome popup over a metronome laid out in memory: the volume's dB texts, the sound row's
// ends, which taps open the dialog and which leave the stock popup, and the apply step's writes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/builds/layout.h"
#include "sequencer/metro.h"
#include "tests/fake_object.h"
#include "ui/dialog.h"

// The library's dialog behind a seam (the link wraps it): a test can hold back the answer of the
// next opening, as when the dialog thread has closed a dialog and not yet answered it.
extern "C" int __real__Z10dialog_askPK11dialog_spec(const dialog_spec* request);

namespace {

namespace L = stock_layout;

// One-shot switch: the wrapper below clears it as it holds an opening, so the opening after that
// gets its answer directly.
bool hold_next_answer;
void (*held_answer)(int);
int held_code;
void hold(int code) { held_code = code; }

}  // namespace

// The linker's wrap option sends calls of dialog_ask here and leaves the library's own function
// under the __real_ name. Both names already contain the mangled C++ name, so extern "C" keeps
// them from being mangled again.
extern "C" int __wrap__Z10dialog_askPK11dialog_spec(const dialog_spec* request) {
  if (!hold_next_answer) return __real__Z10dialog_askPK11dialog_spec(request);
  hold_next_answer = false;
  // The request is const, so a copy takes the swapped answer. The caller's own callback stays in
  // held_answer for the test to run later with held_code.
  dialog_spec held = *request;
  held_answer = request->answer;
  held.answer = hold;
  return __real__Z10dialog_askPK11dialog_spec(&held);
}

namespace {

constexpr int kB1 = 12;

fake_object<128> sequencer, metronome, handler;
std::vector<std::string> calls;
int64_t clock_ms = 10000;
int question = 0;

// Plays the stock tap handler that metro_tap is given: it steps the metronome's mode through 0 to
// 3 and calls metro_popup, which decides whether "stock popup" is recorded.
void stock_handler(uintptr_t h) {
  auto* mode = reinterpret_cast<int32_t*>(metronome.at() + L::metro_mode);
  *mode = (*mode + 1) % 4;
  metro_popup(0x1234, 0, 0);  // the stock's popup call, redirected
  (void)h;
}

class Metro : public ::testing::Test {
 protected:
  void SetUp() override {
    // A test may end with a dialog open, and the dialog's state outlives the fixture. It is closed
    // before the resets below, so that whatever its answer does is wiped before the next test
    // starts.
    if (dialog_open()) press(kB1);
    metro_reset();
    calls.clear();
    clock_ms = 10000;
    question = 0;
    hold_next_answer = false;
    held_answer = nullptr;
    sequencer.put(L::seq_metronome, metronome.at());
    handler.put(L::metrotap_metronome, metronome.at());
    metronome.put<int32_t>(L::metro_sound, 1);
    metronome.put<float>(L::metro_volume + L::fcell_value, 0.5f);
    metro_stock s{};
    s.sequencer = [] { return sequencer.at(); };
    s.set_sound = [](uintptr_t holder, int sound) {
      calls.push_back("sound " + std::to_string(sound));
      // The value changes only when the address is that of the sound choice; with a wrong one the
      // row would go on showing the old sound.
      if (holder == metronome.at() + L::metro_sound_choice) metronome.put<int32_t>(L::metro_sound, sound);
    };
    s.set_float = [](uintptr_t cell, float v) {
      calls.push_back("volume " + std::to_string(v).substr(0, 5));
      memcpy(reinterpret_cast<void*>(cell), &v, sizeof v);
    };
    // Runs the closure at once, so a write posted by a row is in calls when metro_value returns.
    s.post = [](ui_closure* c) { c->invoker(c->captured); };
    s.show_popup = [](uintptr_t, uintptr_t, uintptr_t) { calls.push_back("stock popup"); };
    s.question_active = [] { return question; };
    s.takeover_mode = [] { return 2; };  // jump
    s.now_ms = [] { return clock_ms; };
    metro_use(s, 0);
  }
  void tap() { metro_tap(handler.at(), stock_handler); }
  static void press(int note) {
    dialog_note(note, 127);
    dialog_note(note, 0);
  }
};

// Gives one knob value to a row and returns its text: -1 only reads, 0 to 127 is a knob position,
// 200 is one step up and 201 one step down. A row that doesn't exist leaves the text empty.
std::string row(int r, int value) {
  char text[40] = "";
  int level = 0;
  metro_value(r, value, text, sizeof text, &level);
  return text;
}

}  // namespace

// The expected texts follow 40 x log10(volume) + 6: 0.5 gives -12.04 + 6 = -6.04 and 0.25 gives
// -24.08 + 6 = -18.08. 0.001 would be -114 dB and already reads -INF.
TEST(MetroText, VolumeInDecibels) {
  struct {
    float volume;
    const char* text;
  } const cases[] = {{1.0f, "+6.00 dB"}, {0.5f, "-6.04 dB"}, {0.0f, "-INF dB"},
                     {0.70794576f, "+0.00 dB"}, {0.001f, "-INF dB"}, {0.25f, "-18.08 dB"}};
  for (const auto& c : cases) {
    char text[40];
    metro_db_text(c.volume, text, sizeof text);
    EXPECT_STREQ(text, c.text) << c.volume;
  }
}

TEST_F(Metro, TapOpensTheDialogInPlaceOfTheStockPopupAndLaterTapsRetitleIt) {
  tap();
  EXPECT_TRUE(dialog_open());
  EXPECT_TRUE(metro_mine());
  EXPECT_EQ(calls, std::vector<std::string>{}) << "the stock popup was skipped";
  EXPECT_EQ(metro_pass(53, 127), 1) << "TAP TEMPO goes on to the stock";
  EXPECT_EQ(metro_pass(14, 127), 0);
  tap();
  EXPECT_TRUE(calls.empty());
  // Both taps came at 10000 ms, so the dialog is still valid at 11999 and no longer at 12000.
  clock_ms += 1999;
  EXPECT_EQ(metro_still_valid(), 1);
  clock_ms += 1;
  EXPECT_EQ(metro_still_valid(), 0) << "2 s after the last tap";
  metro_answer(1);
  EXPECT_FALSE(metro_mine());
  EXPECT_EQ(metro_pass(53, 127), 0);
}

TEST_F(Metro, AQuestionOrAnotherDialogKeepsTheStockPopup) {
  question = 1;
  tap();
  EXPECT_FALSE(dialog_open());
  EXPECT_EQ(calls, std::vector<std::string>{"stock popup"});
  // With the question gone, the open dialog alone has to bring the stock popup.
  question = 0;
  calls.clear();
  dialog_spec other{};
  other.title = "Other";
  ASSERT_EQ(dialog_ask(&other), 0);
  tap();
  EXPECT_EQ(calls, std::vector<std::string>{"stock popup"});
  EXPECT_FALSE(metro_mine()) << "the other dialog stays";
}

TEST_F(Metro, SoundStaysWithinClapAndCowbell) {
  tap();
  EXPECT_EQ(row(0, -1), "Metroclick");
  // One step down from sound 1 reaches 0, the lower end. The second step down has nowhere to go
  // and writes nothing, hence the single entry in calls.
  EXPECT_EQ(row(0, 201), "Clap");
  EXPECT_EQ(row(0, 201), "Clap");
  EXPECT_EQ(calls, std::vector<std::string>{"sound 0"});
  EXPECT_EQ(row(0, 127), "Cowbell");
  EXPECT_EQ(row(0, 200), "Cowbell");
  EXPECT_EQ(calls, (std::vector<std::string>{"sound 0", "sound 7"}));
}

TEST_F(Metro, VolumeKnobWritesItsStepAndShowsIt) {
  tap();
  EXPECT_EQ(row(2, -1), "-6.04 dB");
  EXPECT_EQ(row(2, 127), "+6.00 dB");
  EXPECT_EQ(calls, std::vector<std::string>{"volume 1.000"});
  EXPECT_EQ(row(2, 0), "-INF dB");
  EXPECT_EQ(calls, (std::vector<std::string>{"volume 1.000", "volume 0.000"}));
  EXPECT_EQ(row(1, 64), "") << "K2 has no row";
}

TEST_F(Metro, AStockQuestionClosesTheDialog) {
  tap();
  ASSERT_TRUE(dialog_open());
  EXPECT_EQ(metro_still_valid(), 1);
  question = 1;
  EXPECT_EQ(metro_still_valid(), 0) << "well within its 2 s";
}

TEST_F(Metro, AnOldAnswerAfterTheNextOpeningLeavesTheNewDialogMine) {
  hold_next_answer = true;
  tap();
  press(kB1);  // the dialog closes; its answer waits
  ASSERT_FALSE(dialog_open());
  ASSERT_NE(held_answer, nullptr);
  tap();
  ASSERT_TRUE(dialog_open());
  // The first dialog's answer arrives while the second is open. If it were taken for the second's,
  // metro_mine would turn false and the next tap would show the stock popup over the dialog.
  held_answer(held_code);
  EXPECT_TRUE(metro_mine());
  EXPECT_EQ(metro_pass(53, 127), 1) << "TAP TEMPO still goes on to the stock";
  tap();
  EXPECT_TRUE(calls.empty()) << "the stock popup showed over the dialog";
  press(kB1);
  EXPECT_FALSE(metro_mine()) << "its own answer closes it";
}
