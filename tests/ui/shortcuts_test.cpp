// SHIFT+pad shortcuts over recording neighbours: which presses a shortcut takes, what follows a
// taken press until its release, and the Count-In relay into the stock pad handler.
#include "ui/shortcuts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> calls;
// Indexed from 1, while `pad()` and the cases count from 0: `pad(2, ...)` looks up `actions[3]`.
// Entry 0 is unused by the pads.
int actions[17];  // by pad number, 1 to 16
int question, copy_page, follow, popup_result;
// The function handed to `post` is only kept here. A test calls it itself, which separates what
// happens at the press from what happens on the UI thread.
void (*posted)(void*);

void note(const std::string& s) { calls.push_back(s); }

// Answers come from the globals above at the time of the call, so a test can change them without
// another `shortcuts_use`. Calls that act on a neighbour leave a line in `calls`, in order.
shortcuts_neighbours recording() {
  return {
      .shortcut = [](int pad) { return actions[pad]; },
      .question_active = [] { return question; },
      .copy_page_active = [] { return copy_page; },
      .pad8_press = [] { note("pad8"); },
      .stepscr_view = [](int v) { return note("view " + std::to_string(v)), v; },
      .padmix_force = [] { note("padmix"); },
      .padmix_force_mode = [](int m) { note("padmix mode " + std::to_string(m)); },
      .splitui_open = [] { note("split"); },
      .midilearn_toggle = [] { note("learn"); },
      .button_to_stock = [](void*, int n, int v) { note("button " + std::to_string(n) + " " + std::to_string(v)); },
      .post = [](void (*invoker)(void*)) { posted = invoker; },
      .follow_playhead = [] { return follow; },
      .set_follow_playhead = [](int on) { follow = on; },
      .popup = [](const char* title, const char* text) {
        note(std::string("popup ") + title + " / " + text);
        return popup_result;
      },
      .countin_start = [] { return 1; },
      .pad_press = [](void*, int pad, const void*) {
        // The relay flag is read during the call, because it is back to 0 by the time
        // `shortcuts_pad` returns.
        note("stock pad " + std::to_string(pad) + (shortcuts_relaying() ? " relayed" : ""));
        return 1;
      },
  };
}

// status and velocity of a pad message; 0x99 press, 0x89 release, 0xa9 pressure
int pad(int p, int status, int velocity, int shift) {
  // The note is 36 for every pad; the pad is told apart by the argument `p`, not by the message.
  uint8_t bytes[3] = {uint8_t(status), 36, uint8_t(velocity)};
  return shortcuts_pad(nullptr, p, bytes, bytes, shift);
}

struct Shortcuts : testing::Test {
  // Also called by hand inside the loops, so each case starts with empty calls and all pads set to
  // "Stock". Tests that need other neighbours call `shortcuts_use` again afterwards.
  void SetUp() override {
    calls.clear();
    for (int& a : actions) a = kShortcutStock;
    question = copy_page = follow = popup_result = 0;
    posted = nullptr;
    shortcuts_use(recording());
    // Static, because the tuner is handed over by address and has to outlive `SetUp`.
    static constexpr shortcuts_tuner kTuner = {[] { note("tuner toggle"); }, [] { note("tuner close"); }};
    shortcuts_use_tuner(&kTuner);
  }
};

// Whether a message is taken depends on the mark its press left, not on SHIFT: the release comes
// with SHIFT up and is still taken. It also removes the mark, so the second release returns 0.
TEST_F(Shortcuts, APressTakenByAShortcutTakesEverythingOfThePadUntilItsRelease) {
  actions[3] = kShortcutMixer;
  EXPECT_EQ(pad(2, 0x99, 100, 1), 1);
  EXPECT_EQ(pad(2, 0xa9, 30, 1), 1) << "pressure";
  EXPECT_EQ(pad(2, 0x89, 0, 0), 1) << "the release, SHIFT already let go";
  EXPECT_EQ(pad(2, 0x89, 0, 0), 0) << "the next release is the stock's";
  // All four entries come from the press; the pressure and the release are taken without calling
  // anything.
  EXPECT_EQ(calls, (std::vector<std::string>{"tuner close", "padmix", "button 1 127", "button 1 0"}));
}

// Presses that go on to the stock, and what they still do on the way.
TEST_F(Shortcuts, PressesThatStayTheStocks) {
  // `pad` counts from 0, and `taken` is the answer expected for both the press and its release.
  // The first three rows leave `calls` empty: there the shortcut is given up before the tuner is
  // closed.
  struct {
    int pad, action, shift, question, copy_page, taken;
    std::vector<std::string> calls;
  } cases[] = {
      {2, kShortcutTuner, 0, 0, 0, 0, {}},                                // no SHIFT
      {2, kShortcutTuner, 1, 1, 0, 0, {}},                                // a stock question shows
      {2, kShortcutTuner, 1, 0, 1, 0, {}},                                // COPY PAD on its copy page
      {2, kShortcutStock, 1, 0, 0, 0, {"tuner close"}},                   // "Stock"
      {3, kShortcutCountIn, 1, 0, 0, 0, {"tuner close"}},                 // PAD 4's own Count-In
      {7, kShortcutStock, 1, 0, 0, 0, {"tuner close", "pad8"}},           // PAD 8 may open Settings
      {2, kShortcutTuner, 1, 0, 0, 1, {"tuner toggle"}},                  // the Tuner is not closed first
      {2, kShortcutOff, 1, 0, 0, 1, {"tuner close"}},                     // "Off" swallows
  };
  for (auto& c : cases) {
    // A fresh start per case, so that a mark or a call from the row before cannot leak into this
    // one.
    SetUp();
    actions[c.pad + 1] = c.action;
    question = c.question;
    copy_page = c.copy_page;
    EXPECT_EQ(pad(c.pad, 0x99, 100, c.shift), c.taken) << "pad " << c.pad << " action " << c.action;
    EXPECT_EQ(pad(c.pad, 0x89, 0, c.shift), c.taken) << "its release follows the press";
    EXPECT_EQ(calls, c.calls) << "pad " << c.pad << " action " << c.action;
  }
}

// PAD 2 holds the shortcut, but the stock handler gets pad 3, which is PAD 4 counted from 0, for
// each of the three messages. The fourth message finds no mark left, returns 0 and adds no call.
TEST_F(Shortcuts, CountInReplaysPressPressureAndReleaseAsStockPad4) {
  actions[2] = kShortcutCountIn;
  EXPECT_EQ(pad(1, 0x99, 100, 1), 1);
  EXPECT_EQ(pad(1, 0xa9, 40, 1), 1);
  EXPECT_EQ(pad(1, 0x99, 0, 0), 1) << "note-on 0 is a release";
  EXPECT_EQ(pad(1, 0x99, 0, 0), 0);
  EXPECT_EQ(shortcuts_relaying(), 0);
  EXPECT_EQ(calls, (std::vector<std::string>{"tuner close", "stock pad 3 relayed", "stock pad 3 relayed",
                                             "stock pad 3 relayed"}));
}

// `shortcuts_button` runs an action without a pad, so no "tuner close" comes first. Where a button
// belongs to the action, it is pressed (127) and let go (0) after the module is called.
TEST_F(Shortcuts, EachActionCallsItsModuleAndPressesItsButton) {
  struct {
    int action;
    std::vector<std::string> calls;
  } cases[] = {
      {kShortcutPadView, {"view 0", "button 7 127", "button 7 0"}},
      {kShortcutInputConfig, {"padmix mode 12533", "button 1 127", "button 1 0"}},
      {kShortcutPadFx, {"padmix mode 8358", "button 1 127", "button 1 0"}},
      {kShortcutStems, {"split"}},
      {kShortcutLearn, {"learn"}},
      {kShortcutOff, {}},
  };
  for (auto& c : cases) {
    SetUp();
    EXPECT_EQ(shortcuts_button(nullptr, c.action), 1);
    EXPECT_EQ(calls, c.calls) << "action " << c.action;
  }
  // a module that is absent still gets its button pressed
  SetUp();
  shortcuts_neighbours none = recording();
  // A null neighbour is skipped, and only its "padmix" entry goes missing from the expected calls.
  none.padmix_force = nullptr;
  shortcuts_use(none);
  shortcuts_button(nullptr, kShortcutMixer);
  EXPECT_EQ(calls, (std::vector<std::string>{"button 1 127", "button 1 0"}));
}

TEST_F(Shortcuts, FollowTogglesOnTheUiThreadAndShowsTheNewValue) {
  actions[1] = kShortcutFollow;
  pad(0, 0x99, 100, 1);
  // The press itself only posts. Stopping here when nothing was posted avoids calling a null
  // pointer on the next line.
  ASSERT_NE(posted, nullptr);
  posted(nullptr);
  EXPECT_EQ(follow, 1);
  // A popup that answers -1 does not undo the toggle: `follow` still goes from 1 to 0 and the text
  // changes to "Follow Cursor".
  popup_result = -1;
  posted(nullptr);
  EXPECT_EQ(follow, 0);
  EXPECT_EQ(calls, (std::vector<std::string>{"tuner close", "popup Pad/Track View / Follow Playhead",
                                             "popup Pad/Track View / Follow Cursor"}));
}

TEST_F(Shortcuts, CountInAtStartIsTheLibrarysAnswer) {
  // The argument is the stock's own answer. The fake `countin_start` turns the 0 into 1; with an
  // empty set of neighbours the 0 comes back.
  EXPECT_EQ(shortcuts_countin(0), 1);
  shortcuts_use({});
  EXPECT_EQ(shortcuts_countin(0), 0) << "without the setting the stock's answer stands";
}

}  // namespace
