#include <gtest/gtest.h>

#include "log_capture.h"
#include "mixer/mixview/mixview.h"
#include "mixer/outroute.h"
#include "mixer/padmix/padmix_input.h"
#include "tests/mixer/mixview/faderstep_fake.h"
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

// The buttons' rows the cases above leave out, on the focused T01.
TEST_F(MixviewInput, ButtonRows) {
  frame(1);
  t[0]->muted = true;  // something for the clear to write
  EXPECT_EQ(mixview_note(1, 13, 1, 2), 1) << "SHIFT+B2 under Knob FX: consumed, nothing";
  EXPECT_EQ(actions(), "");
  EXPECT_EQ(mixview_note(1, 13, 1, 0), 1);
  EXPECT_EQ(actions(), "group Clear\xC2\xA0Mutes/Solos , trkmute 0, end") << "SHIFT+B2 clears the view";
  padmix_pending_st().inserts_kind = -1;
  EXPECT_EQ(mixview_note(1, 12, 1, 0), 1);
  EXPECT_EQ(padmix_pending_st().inserts_kind.load(), 0);
  EXPECT_EQ(padmix_pending_st().inserts_n.load(), 1) << "SHIFT+B1: T01's inserts";
  padmix_pending_st().inserts_kind = -1;
  EXPECT_EQ(mixview_note(1, 12, 1, 1), 0) << "Note Repeat over the view keeps B1";
  EXPECT_EQ(padmix_pending_st().inserts_kind.load(), -1);
  EXPECT_EQ(mixview_note(1, 111, 1, 0), 1);
  EXPECT_EQ(count_of(actions(), "reset prog"), 5) << "SHIFT+ENCODER PUSH: every held meter";
  EXPECT_EQ(mixview_encoder_volume(1), 0);
}

// With no strip listed ENCODER PUSH and the knobs are consumed and do nothing.
TEST_F(MixviewInput, NothingFocused) {
  w.selected = -1;
  frame(2);  // T01's drum program has no pad in use: no row
  EXPECT_EQ(focused(2), "none");
  EXPECT_EQ(mixview_note(2, 111, 0, 0), 1);
  EXPECT_EQ(mixview_encoder_volume(2), 0);
  for (int cc : {16, 17, 18, 100}) EXPECT_EQ(mixview_cc(2, cc, 5, 0, 0), 1) << cc;
  fader_on_answer = 1;
  EXPECT_EQ(mixview_cc(2, 20, 5, 0, 0), 1);
  fader_on_answer = 0;
  EXPECT_EQ(actions(), "");
}

// The controls' table on a track, the master and the input; takeover jumps, so a knob writes its
// value at once.
TEST_F(MixviewInput, ControlRows) {
  w.param_mode = w.fader_mode = 2;
  w.input = &w.add_program(false);
  w.s.out_options = [](int, void* options, int max) {
    auto* o = static_cast<outroute_option*>(options);
    if (max < 2) return 0;
    o[0] = {1, 0, 3}, o[1] = {2, 0, 3};  // Submix 1, Master
    return 2;
  };
  w.s.out_index = [](const void*, int, uintptr_t) { return 1; };
  w.s.out_write = [](uintptr_t, const void* option) {
    auto* o = static_cast<const outroute_option*>(option);
    current->calls.push_back("out " + std::to_string(o->type) + "," + std::to_string(o->index));
    return 1;
  };
  w.s.set_output_route = [](uintptr_t, const void*) { current->calls.push_back("route"); };
  mixmeter_use(&w.s);
  frame(1);
  ASSERT_EQ(focused(1), "T01");
  struct row {
    int cc, value, shift, fader_on, consumed;
    const char* calls;
  } rows[] = {
      {16, 127, 0, 0, 1, "set 257 7 1.000"},   // K1: volume
      {17, 0, 0, 0, 1, "set 257 10 0.000"},    // K2: pan
      {18, 0, 0, 0, 1, "out 1,0, route"},      // K3: the Out, Submix 1
      {20, 64, 0, 0, 0, ""},                   // FADER while its owner has it off
      {20, 0, 0, 1, 1, "set 257 7 0.000"},     // FADER: volume
      {19, 5, 0, 0, 0, ""},                    // not a mixer control
  };
  for (const row& r : rows) {
    fader_on_answer = r.fader_on;
    EXPECT_EQ(mixview_cc(1, r.cc, r.value, r.shift, 0), r.consumed) << r.cc;
    EXPECT_EQ(actions(), r.calls) << r.cc;
  }
  fader_on_answer = 0;
  // SHIFT+K2 sets the track's Mute Grp and SHIFT+K3 its MIDI channel, through the Pad Mix
  padmix_input_reset();
  EXPECT_EQ(mixview_cc(1, 17, 40, 1, 0), 1);
  padmix_request g = padmix_request_of(padmix_pending_st().group.load());
  EXPECT_EQ(g.kind, 0);
  EXPECT_EQ(g.number, 1);
  EXPECT_EQ(g.value, 40);
  EXPECT_EQ(mixview_cc(1, 18, 9, 1, 0), 1);
  padmix_request m = padmix_request_of(padmix_pending_st().midich.load());
  EXPECT_EQ(m.number, 1);
  EXPECT_EQ(m.value, 9);
  EXPECT_EQ(actions(), "") << "no mixer action of their own";
  // the master has no group: SHIFT+K2 pans it
  for (int i = 0; i < 8; i++) mixview_cc(1, 100, 1, 0, 0), frame(1);
  ASSERT_EQ(focused(1), "Mst");
  EXPECT_EQ(mixview_cc(1, 17, 127, 1, 0), 1);
  EXPECT_EQ(actions(), "set 257 10 1.000");
  // the input: K1 sets its volume, K2 is consumed and does nothing
  for (int i = 0; i < 8; i++) mixview_cc(1, 100, 127, 0, 0), frame(1);
  ASSERT_EQ(focused(1), "Input");
  EXPECT_EQ(mixview_cc(1, 17, 0, 0, 0), 1);
  EXPECT_EQ(mixview_cc(1, 17, 0, 1, 0), 1);
  EXPECT_EQ(actions(), "");
  EXPECT_EQ(mixview_cc(1, 16, 0, 0, 0), 1);
  EXPECT_EQ(actions(), "set 257 7 0.000");
}

// In volume mode the encoder with no strip focused does nothing.
TEST_F(MixviewInput, EncoderVolumeModeWithoutAStrip) {
  frame(1);
  EXPECT_EQ(mixview_note(1, 111, 0, 0), 1);
  ASSERT_EQ(mixview_encoder_volume(1), 1);
  for (track* tr : t) w.list(*tr).tree().clear(), w.list(*tr).put_count(0);
  w.cur = nullptr;
  w.master = nullptr;
  frame(1);
  EXPECT_EQ(focused(1), "none");
  EXPECT_EQ(mixview_cc(1, 100, 3, 0, 0), 1);
  EXPECT_EQ(actions(), "");
}

// On the Pad Mixer the knobs write the pad's own level and pan; SHIFT+B2 with no pad muted or
// soloed writes nothing.
TEST_F(MixviewInput, PadKnobsAndAnEmptyClear) {
  w.param_mode = 2;
  t[0]->prog->in_use[4] = true;
  w.selected = 4;
  frame(2);
  ASSERT_EQ(focused(2), "A05");
  EXPECT_EQ(mixview_cc(2, 16, 0, 0, 0), 1);
  EXPECT_EQ(actions(), "set 4 518 0.000");
  EXPECT_EQ(mixview_cc(2, 17, 127, 0, 0), 1);
  EXPECT_EQ(actions(), "set 4 517 1.000");
  size_t at = log_text().size();
  EXPECT_EQ(mixview_note(2, 13, 1, 0), 1);
  EXPECT_EQ(actions(), "");
  EXPECT_NE(log_text().find("mixmeter: Clear M/S: nothing to clear\n", at), std::string::npos);
}

}  // namespace
