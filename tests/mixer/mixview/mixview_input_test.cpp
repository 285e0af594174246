#include <gtest/gtest.h>

#include "mixer/mixview/mixview.h"
#include "tests/mixer/mixmeter/mixmeter_world.h"

namespace {

using namespace mixmeter_world;

struct MixviewInput : ::testing::Test {
  world w;
  std::vector<track*> t;
  bool shown[3] = {};
  void SetUp() override {
    mixview_forget();
    w.master = &w.add_program(false);
    for (int i = 0; i < 4; i++) t.push_back(&w.add_track("Track " + std::to_string(i + 1)));
    for (int i = 1; i < 4; i++) w.note(*t[size_t(i)], 40);
  }
  void TearDown() override { mixview_forget(); }
  // one Pad Mix cycle: the model refreshes, the view maintains its focus
  void frame(int view) {
    w.refresh(view);
    static mixer_snapshot s;
    mixmeter_snapshot(&s);
    mixview_focus_begin(view, 0, &s);
    mixview_focus_end(view, &s, 0);
  }
  std::string focused(int view) {
    int kind, number, m, s;
    if (!mixview_focused(view, &kind, &number, &m, &s)) return "none";
    char l[16];
    mixmeter_label(kind, number, l, sizeof l);
    return l;
  }
  std::string actions() {
    w.calls.clear();
    w.run_posted();
    return w.call_list();
  }
};

// The encoder moves one strip a message and stops at both ends; its first frame focuses the mark.
TEST_F(MixviewInput, EncoderClampsAtTheEnds) {
  w.cur = t[2];
  frame(1);
  EXPECT_EQ(focused(1), "T03") << "the current track's strip first";
  const struct {
    int value;
    const char* then;
  } turns[] = {{1, "T04"},   {1, "Mst"},   {1, "Mst"},  {127, "T04"}, {127, "T03"},
               {127, "T02"}, {127, "T02"}, {64, "T03"}, {65, "T02"}};  // T01: no notes, not current
  for (const auto& turn : turns) {
    EXPECT_EQ(mixview_cc(1, 100, turn.value, 0, 0), 1);
    frame(1);
    EXPECT_EQ(focused(1), turn.then) << turn.value;
  }
}

// ENCODER PUSH turns the encoder to the focused strip's volume: 1 % a step, no focus move; a
// view switch turns it off.
TEST_F(MixviewInput, EncoderVolumeMode) {
  frame(1);
  EXPECT_EQ(mixview_note(1, 111, 0, 0), 1);
  EXPECT_EQ(mixview_encoder_volume(1), 1);
  mixview_cc(1, 100, 3, 0, 0);
  EXPECT_EQ(actions(), "set 257 7 0.730");
  frame(1);
  EXPECT_EQ(focused(1), "T01");
  frame(2);
  frame(1);
  EXPECT_EQ(mixview_encoder_volume(1), 0) << "coming back clears the flag";
}

TEST_F(MixviewInput, ButtonsAndCovers) {
  frame(1);
  struct row {
    int button, shift, cover, consumed;
    const char* calls;
  } rows[] = {
      {14, 0, 0, 1, "group Mute\xC2\xA0T01 , trkmute 1, link 1, end"},
      {14, 1, 0, 1, "group Solo\xC2\xA0T01 , set 257 257 1.000, end"},
      {14, 0, 1, 0, ""},  // Note Repeat over the view keeps B1-B3
      {13, 0, 0, 1, ""},
      {54, 0, 0, 1, ""},
      {54, 1, 0, 0, ""},
      {9, 0, 0, 0, ""},
  };
  for (const row& r : rows) {
    EXPECT_EQ(mixview_note(1, r.button, r.shift, r.cover), r.consumed) << r.button;
    EXPECT_EQ(actions(), r.calls) << r.button;
  }
  EXPECT_EQ(mixview_cc(1, 16, 10, 0, 2), 0) << "the Knob FX screen keeps K1-K3";
  // B3 on the master: consumed, nothing done
  for (int i = 0; i < 4; i++) mixview_cc(1, 100, 1, 0, 0), frame(1);
  EXPECT_EQ(focused(1), "Mst");
  EXPECT_EQ(mixview_note(1, 14, 0, 0), 1);
  EXPECT_EQ(actions(), "");
  EXPECT_EQ(mixview_note(3, 14, 0, 0), 0) << "no such view";
}

// When a strip before the focused one leaves, the focus follows its strip.
TEST_F(MixviewInput, FocusFollowsItsStrip) {
  frame(1);
  mixview_cc(1, 100, 1, 0, 0);
  mixview_cc(1, 100, 1, 0, 0);
  frame(1);
  EXPECT_EQ(focused(1), "T03");
  w.list(*t[1]).tree().clear();  // track 2 loses its notes
  w.list(*t[1]).put_count(0);
  for (int i = 0; i < 10; i++) frame(1);
  EXPECT_EQ(focused(1), "T03");
  EXPECT_EQ(mixview_focus(1), 1);
}

// A pad played on the Pad Mixer takes the focus once the model marks it.
TEST_F(MixviewInput, PadHitFollows) {
  program& p = *t[0]->prog;
  for (int pad = 0; pad < 12; pad++) p.in_use[pad] = true, w.note(*t[0], 36 + pad);
  w.selected = 0;
  frame(2);
  EXPECT_EQ(focused(2), "A01");
  w.selected = 10;
  mixview_padhit(10);
  frame(2);
  EXPECT_EQ(focused(2), "A11");
  mixview_cc(2, 100, 127, 0, 0);
  frame(2);
  EXPECT_EQ(focused(2), "A10") << "the hit is forgotten once followed";
}

}  // namespace
