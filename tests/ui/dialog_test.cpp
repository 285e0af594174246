// The modal dialog's answers, buttons, knob rows and closing by its predicate.
#include "ui/dialog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/core/log_capture.h"

namespace {

// Drives the modal dialog through its calls: the fixture fills a request, a case adjusts it, asks
// it and sends notes, controller turns or SHIFT, then compares answers, return values and log. The
// callbacks get no context pointer, so what they report lands in variables outside the case's own
// frame; SetUp empties the two shared lists. A note or turn that returns 1 was taken by the
// dialog, 0 means it passes. Notes 12, 13 and 14 are B1, B2 and B3.
std::vector<int> answers;
void record(int a) { answers.push_back(a); }
std::vector<int> toggles;
void record_toggle(int on) { toggles.push_back(on); }
// SetUp does not clear this, so a case that raises it has to lower it again.
int pad_bank_held;  // the track pick's PAD BANK state, as that module reports it

struct Dialog : testing::Test {
  dialog_spec request{};
  void SetUp() override {
    answers.clear();
    toggles.clear();
    dialog_up().trksel_held.fill([] { return pad_bank_held; });
    request.title = "Erase Pad";
    request.lines[0] = "Erase the pad?";
    request.b3_label = "Erase";
    request.answer = record;
  }
  // Sends both halves of a press, because a press the dialog took leaves it waiting for the
  // release even after it closed.
  static void press(int note) {
    dialog_note(note, 127);
    dialog_note(note, 0);
  }
};

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

TEST_F(Dialog, B1AnswersCancelOnceEvenWithoutItsLabel) {
  request.no_b1_label = 1;
  ASSERT_EQ(dialog_ask(&request), 0);
  EXPECT_EQ(dialog_open(), 1);
  press(12);
  // The first B1 closed the dialog, so this press and the B3 below find nothing to answer and add
  // no entry.
  press(12);
  press(14);
  EXPECT_EQ(answers, std::vector<int>{kAnswerCancel});
  EXPECT_EQ(dialog_open(), 0);
  std::string log = log_text();
  EXPECT_TRUE(contains(log, "dialog: \"Erase Pad\" open\ndialog: \"Erase Pad\" answer 1\n")) << log;
}

TEST_F(Dialog, ASecondQuestionIsRefusedAndTheFirstStays) {
  ASSERT_EQ(dialog_ask(&request), 0);
  dialog_spec other = request;
  other.title = "Clear All";
  EXPECT_EQ(dialog_ask(&other), -1);
  EXPECT_TRUE(contains(log_text(), "dialog: \"Clear All\" not asked, \"Erase Pad\" is open\n"));
  press(14);
  EXPECT_EQ(answers, std::vector<int>{kAnswerB3});
  EXPECT_EQ(dialog_ask(&other), 0) << "closed: the next one may open";
}

TEST_F(Dialog, TheB2ToggleFlipsAndB3AnswersByIt) {
  request.b2_label = "Events";
  request.b2_toggle = 1;
  request.toggle_changed = record_toggle;
  request.alt_lines[0] = "Erase the pad and its events?";
  ASSERT_EQ(dialog_ask(&request), 0);
  press(13);
  EXPECT_EQ(toggles, std::vector<int>{1});
  EXPECT_EQ(dialog_open(), 1) << "the toggle does not answer";
  press(14);
  EXPECT_EQ(answers, std::vector<int>{kAnswerB2});
  EXPECT_TRUE(contains(log_text(), "dialog: \"Erase Pad\" B2 on\n"));

  // Each opening starts with the toggle off: the first press reports 1 again, the second 0, so B3
  // gives its own answer.
  ASSERT_EQ(dialog_ask(&request), 0);
  press(13);
  press(13);
  press(14);
  EXPECT_EQ(toggles, (std::vector<int>{1, 1, 0}));
  EXPECT_EQ(answers, (std::vector<int>{kAnswerB2, kAnswerB3}));
}

TEST_F(Dialog, ShiftB2AnswersOnlyAfterShiftWasReleasedOnce) {
  request.b2_label = "Copy";
  request.shift_b2_label = "Copy All";
  dialog_shift(1);  // SHIFT held when the dialog opens
  ASSERT_EQ(dialog_ask(&request), 0);
  press(13);
  EXPECT_EQ(answers, std::vector<int>{kAnswerB2});
  ASSERT_EQ(dialog_ask(&request), 0);
  // SHIFT is still down from before the first question; only after this release does holding it
  // change what B2 answers.
  dialog_shift(0);
  dialog_shift(1);
  press(13);
  EXPECT_EQ(answers, (std::vector<int>{kAnswerB2, kAnswerShiftB2}));
}

TEST_F(Dialog, ATakenPressKeepsItsReleaseAfterTheDialogClosed) {
  ASSERT_EQ(dialog_ask(&request), 0);
  EXPECT_EQ(dialog_note(9, 127), 1) << "ERASE is taken while open";
  EXPECT_EQ(dialog_note(12, 127), 1);
  EXPECT_EQ(dialog_open(), 0);
  // These releases belong to presses the dialog took, so they are taken although it is closed.
  // Each is used up once: the second release of 12 returns 0.
  EXPECT_EQ(dialog_note(12, 0), 1);
  EXPECT_EQ(dialog_note(9, 0), 1);
  EXPECT_EQ(dialog_note(12, 0), 0) << "a release without a taken press passes";
  EXPECT_EQ(dialog_note(14, 127), 0) << "closed: presses pass";
  request.pad_bank_passes = 1;
  ASSERT_EQ(dialog_ask(&request), 0);
  EXPECT_EQ(dialog_note(35, 127), 0);
  EXPECT_EQ(dialog_note(35, 0), 0);
}

TEST_F(Dialog, KnobRowsTurnThroughTheValueFunction) {
  static std::vector<std::pair<int, int>> calls;
  request.knob_labels[1] = "Level";
  request.shift_knob_labels[1] = "Fine";
  request.encoder_turns = 1;
  // Called with -1 for each labelled row before any turn, to fetch its text. The shifted label at
  // index 1 is row 4, the plain one row 1.
  request.value = [](int row, int value, char* text, int size, int* level) {
    calls.emplace_back(row, value);
    snprintf(text, size, "%d", value);
    *level = 50;
  };
  ASSERT_EQ(dialog_ask(&request), 0);
  EXPECT_EQ(dialog_cc(16, 5, 0), 1) << "a knob without a row is still taken";
  dialog_cc(17, 64, 0);
  dialog_cc(17, 65, 1);
  // The encoder's 1 reaches the value function as 200 and its 127 as 201, outside a knob's 0 to
  // 127, so the two cannot be confused.
  dialog_cc(100, 1, 0);
  dialog_cc(100, 127, 0);
  pad_bank_held = 1;
  EXPECT_EQ(dialog_cc(100, 1, 0), 1) << "taken, but it picks a track and turns no row";
  pad_bank_held = 0;
  EXPECT_EQ(dialog_cc(20, 3, 0), 0) << "the fader passes";
  EXPECT_EQ(calls, (std::vector<std::pair<int, int>>{{1, -1}, {4, -1}, {1, 64}, {4, 65}, {1, 200}, {1, 201}}));
  press(12);
  EXPECT_EQ(dialog_cc(17, 1, 0), 0) << "closed: knobs pass";
}

TEST_F(Dialog, AFalsePredicateClosesWithCancel) {
  static std::atomic<int> valid{1}, answer{0};
  request.still_valid = [] { return valid.load(); };
  request.answer = [](int a) { answer = a; };  // on the dialog's thread
  dialog_init();
  ASSERT_EQ(dialog_ask(&request), 0);
  valid = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The deadline makes a dialog that stays open fail the checks below instead of hanging the run.
  while (!answer && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(dialog_open(), 0);
  EXPECT_EQ(answer, kAnswerCancel);
  EXPECT_TRUE(contains(log_text(),
                       "dialog: \"Erase Pad\" closed by a screen change\ndialog: \"Erase Pad\" answer 1\n"));
}

// An empty label turns B3 off until a label is given again (a pick that fits after one that did
// not); a B3 the caller asked off stays off whatever the label.
TEST_F(Dialog, OnlyAnEmptyB3LabelTurnsB3Off) {
  request.b3_off = 1;
  ASSERT_EQ(dialog_ask(&request), 0);
  dialog_set(nullptr, "Later", 0);
  // Ignored, so the dialog stays open and B1 has to close it; that is the one cancel the later
  // checks expect.
  press(14);
  EXPECT_TRUE(answers.empty()) << "a new label keeps B3 off";
  press(12);
  request.b3_off = 0;
  ASSERT_EQ(dialog_ask(&request), 0);
  dialog_set("tag", nullptr, 0);
  dialog_set(nullptr, "", 0);
  press(14);
  EXPECT_EQ(answers, std::vector<int>{kAnswerCancel}) << "off since the empty label";
  dialog_set(nullptr, "Again", 0);
  press(14);
  EXPECT_EQ(answers, (std::vector<int>{kAnswerCancel, kAnswerB3})) << "a label brings B3 back";
}

// Texts are kept in 40 bytes: a cut there never leaves half a character.
TEST_F(Dialog, TextsAreCutAtACharacterBoundary) {
  static std::string seen_value;
  // 40 bytes hold 39 and the terminator, which would split the last two-byte character, so all of
  // it goes and 38 letters stay.
  const std::string a38(38, 'a');
  std::string title = a38 + "\xC3\xA9";  // 40 bytes, the last character two of them
  request.title = title.c_str();
  request.knob_labels[0] = "Name";
  request.value = [](int, int value, char* text, int size, int* level) {
    // A turn leaves the text alone and copies it, which shows what the dialog kept from the -1
    // call: the three-byte character does not fit whole, so only the 37 letters remain.
    if (value >= 0) seen_value = text;
    else snprintf(text, size, "%s\xE2\x82\xAC", std::string(37, 'b').c_str());  // 40 bytes
    *level = -1;
  };
  ASSERT_EQ(dialog_ask(&request), 0);
  dialog_cc(16, 3, 0);
  EXPECT_EQ(seen_value, std::string(37, 'b'));
  EXPECT_TRUE(contains(log_text(), "dialog: \"" + a38 + "\" open\n")) << log_text();
  press(12);
}
