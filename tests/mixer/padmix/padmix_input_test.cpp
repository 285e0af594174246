// Pad Mix handlers against a fake view: the control map, swallowed releases, the PAD FX hold,
// encoder counts, focus clamps, pads and ERASE combinations.
#include <gtest/gtest.h>

#include <vector>

#include "mixer/padmix/padmix_input.h"
#include "mixer/padmix/padmix_state.h"

namespace {

padmix_in_view g_view;
uint32_t g_now = 1001;
std::vector<int> acts, relays, posts, erases, mixnotes;
int g_row = -1, g_list_dir = 0, g_msel_takes = 0, g_strip_free = 1;
std::vector<int> knobs;

void view(padmix_in_view* out, int) { *out = g_view; }
uint32_t now() { return g_now; }
void act(padmix_act a, int, int) { acts.push_back(a); }
void relay_b1(int v) { relays.push_back(v); }
void post(int job) { posts.push_back(job); }
int mixview_note(int view, int button, int, int) {
  mixnotes.push_back(view * 1000 + button);
  return button != PMB_PLUS;
}
void set_row(int r) { g_row = r; }
void list_step(int d) { g_list_dir = d; }
void cc_act(int k, int, int, int, int page) { knobs.push_back(k + (page ? 1000 : 0)); }
void erase_post(int kind, int knob) { erases.push_back(kind * 10 + knob); }
int msel_press(int, int) { return g_msel_takes; }
// The model's answer: the raw flag over a strip that is open and uncovered (g_strip_free).
int padfx_held() { return padmix_st().padfx_held.load() && g_strip_free; }

constexpr padmix_in_env kFake = {view,     now,       act,    relay_b1,   post,
                                 mixview_note, nullptr, nullptr, set_row, list_step,
                                 cc_act,   erase_post, msel_press, nullptr, padfx_held};

class PadmixInput : public ::testing::Test {
 protected:
  void SetUp() override {
    padmix_input_reset();
    padmix_in_use(&kFake);
    g_view = {};
    g_view.open = 1;
    g_view.level = 1;
    acts.clear(), relays.clear(), posts.clear(), erases.clear(), mixnotes.clear(), knobs.clear();
    g_row = -1, g_list_dir = 0, g_msel_takes = 0, g_strip_free = 1;
  }
  void TearDown() override { padmix_in_use(nullptr); }
  static int press(int n, int s = 0) { return padmix_note(n, 127, s); }
  static int release(int n, int s = 0) { return padmix_note(n, 0, s); }
};

TEST(PadmixMap, EachContextAndButton) {
  struct row {
    padmix_ctx ctx;
    int button, shift;
    padmix_act want;
  } cases[] = {
      {PMX_LIST, PMB_B1, 0, PMA_LIST_CLOSE},   {PMX_LIST, PMB_B3, 0, PMA_LIST_PICK},
      {PMX_LIST, PMB_PUSH, 0, PMA_LIST_PICK},  {PMX_LIST, PMB_B2, 0, PMA_NOTHING},
      {PMX_LIST, PMB_MINUS, 0, PMA_NOTHING},   {PMX_LIST, PMB_PLUS, 1, PMA_PASS},
      {PMX_PAGE, PMB_B1, 0, PMA_PAGE_CLOSE},   {PMX_PAGE, PMB_B3, 0, PMA_PAGE_BYPASS},
      {PMX_PAGE, PMB_PUSH, 1, PMA_PAGE_PUSH},  {PMX_PAGE, PMB_MINUS, 1, PMA_PASS},
      {PMX_INPUT, PMB_B1, 0, PMA_INPUT_CLOSE}, {PMX_INPUT, PMB_B2, 0, PMA_INPUT_FX},
      {PMX_INPUT, PMB_B3, 0, PMA_ROW_OPEN},    {PMX_INPUT, PMB_B3, 1, PMA_REMOVE},
      {PMX_INPUT, PMB_B1, 1, PMA_NOTHING},     {PMX_INPUT, PMB_PUSH, 0, PMA_PUSH_ROW},
      {PMX_INPUT, PMB_MINUS, 0, PMA_MOVE},     {PMX_STRIP, PMB_B1, 0, PMA_LEVEL_B1},
      {PMX_STRIP, PMB_B2, 0, PMA_LEVEL_B2},    {PMX_STRIP, PMB_B3, 0, PMA_STRIP_B3},
      {PMX_STRIP, PMB_B1, 1, PMA_RENAME},      {PMX_STRIP, PMB_B2, 1, PMA_NOTHING},
      {PMX_STRIP, PMB_B3, 1, PMA_REMOVE},      {PMX_STRIP, PMB_PLUS, 0, PMA_MOVE},
      {PMX_STRIP, PMB_PLUS, 1, PMA_PASS},      {PMX_STRIP, PMB_PUSH, 0, PMA_PUSH_ROW},
      {PMX_STRIP, PMB_SAMPLE, 0, PMA_PASS},    {PMX_MIXVIEW, PMB_B1, 0, PMA_LEVEL_B1},
      {PMX_MIXVIEW, PMB_B2, 0, PMA_LEVEL_B2},  {PMX_MIXVIEW, PMB_B2, 1, PMA_MIXVIEW},
      {PMX_MIXVIEW, PMB_B3, 0, PMA_MIXVIEW},   {PMX_MIXVIEW, PMB_PUSH, 0, PMA_MIXVIEW},
      // SHIFT+PUSH is PUSH on the strip and the Input level
      {PMX_STRIP, PMB_PUSH, 1, PMA_PUSH_ROW},  {PMX_INPUT, PMB_PUSH, 1, PMA_PUSH_ROW},
  };
  for (const row& c : cases)
    EXPECT_EQ(padmix_map(c.ctx, c.button, c.shift), c.want)
        << "ctx " << c.ctx << " button " << c.button << " shift " << c.shift;
}

TEST(PadmixMap, LevelCycles) {
  int b1[] = {1, 2, 3, 0, 0, 0}, b2[] = {4, 4, 4, 4, 5, 4};
  for (int l = 0; l < 6; l++) {
    EXPECT_EQ(padmix_level_b1(l), b1[l]) << l;
    EXPECT_EQ(padmix_level_b2(l), b2[l]) << l;
  }
}

TEST(PadmixMap, EncoderCountsAndRowClamps) {
  EXPECT_EQ(padmix_enc_dir65(64), 1);  // focus step and effect list
  EXPECT_EQ(padmix_enc_dir65(65), -1);
  EXPECT_EQ(padmix_enc_dir64(63), 1);  // strip row and effect page
  EXPECT_EQ(padmix_enc_dir64(64), -1);
  EXPECT_EQ(padmix_enc_steps(3), 3);
  EXPECT_EQ(padmix_enc_steps(125), -3);
  EXPECT_EQ(padmix_row_step(0, -1, 1, 0), 0);
  EXPECT_EQ(padmix_row_step(3, 1, 1, 0), 3);
  EXPECT_EQ(padmix_row_step(3, 1, 0, 1), 4);  // the EQ row
  EXPECT_EQ(padmix_row_step(2, 1, 6, 1), 2);  // Input: three rows
}

TEST(PadmixMap, FocusClampsAtFifteenAndSixteen) {
  int pending = -1;
  // 15 tracks: the step past the last reaches the new-track focus and stays there.
  EXPECT_EQ(padmix_focus_track(15, 13, 0, 5, &pending), 15);
  EXPECT_EQ(pending, 1);
  EXPECT_EQ(padmix_focus_track(15, 14, 1, 1, &pending), 15);
  EXPECT_EQ(pending, 1);
  EXPECT_EQ(padmix_focus_track(15, 14, 1, -1, &pending), 14);
  EXPECT_EQ(pending, 0);
  // 16 tracks: no new track, the last one stops it.
  EXPECT_EQ(padmix_focus_track(16, 14, 0, 9, &pending), 15);
  EXPECT_EQ(pending, 0);
  EXPECT_EQ(padmix_focus_track(16, 0, 0, -3, &pending), 0);
  // Current track not found: start at n but never pending.
  EXPECT_EQ(padmix_focus_track(4, 4, 0, -1, &pending), 3);
  EXPECT_EQ(padmix_focus_track(4, 4, 0, 1, &pending), 4);
  EXPECT_EQ(pending, 0);
}

TEST_F(PadmixInput, ConsumedPressConsumesItsReleaseAfterClosing) {
  EXPECT_EQ(press(PMB_B1), 1);
  EXPECT_EQ(acts, std::vector<int>{PMA_LEVEL_B1});
  g_view.open = 0;
  EXPECT_EQ(release(PMB_B1), 1);
  EXPECT_EQ(release(PMB_B1), 0);  // only once
  EXPECT_EQ(press(PMB_B1), 0);    // closed: passes on
}

TEST_F(PadmixInput, InputPadFxScreenRelaysB2AsB1) {
  g_view.fx_screen = 4;
  g_view.open = 0;
  EXPECT_EQ(press(PMB_B2), 1);
  EXPECT_EQ(release(PMB_B2), 1);
  EXPECT_EQ(relays, (std::vector<int>{127, 0}));
  EXPECT_EQ(press(PMB_B1), 1);
  EXPECT_EQ(posts, std::vector<int>{PMJ_INPUT_BACK});
  EXPECT_EQ(press(PMB_B1), 1);  // Back still in flight: not posted twice
  EXPECT_EQ(posts.size(), 1u);
  EXPECT_EQ(press(PMB_B3), 1);
  EXPECT_EQ(acts, std::vector<int>{PMA_FIXED});
  g_view.fx_screen = 1;  // Flex Beat: B2 switches, B1 is the stock's
  EXPECT_EQ(press(PMB_B2), 1);
  EXPECT_EQ(press(PMB_B1), 0);
}

TEST_F(PadmixInput, PadFxHoldPassesOnAndLongHoldKeepsPadMix) {
  EXPECT_EQ(press(PMB_PADFX), 0);
  EXPECT_EQ(padmix_st().padfx_held.load(), 1);
  EXPECT_EQ(press(PMB_PAD_BANK), 1);
  g_now += 300;
  EXPECT_EQ(release(PMB_PADFX), 0);
  EXPECT_EQ(padmix_st().pad_while_held.load(), 0);
  press(PMB_PADFX);
  g_now += 301;
  release(PMB_PADFX);
  EXPECT_EQ(padmix_st().pad_while_held.load(), 1);
  EXPECT_EQ(padmix_st().padfx_held.load(), 0);
}

TEST_F(PadmixInput, CoversAndModeButtons) {
  g_view.cover = 1;  // Note Repeat: B1..B3 pass, the rest works
  EXPECT_EQ(press(PMB_B3), 0);
  EXPECT_EQ(press(PMB_PUSH), 1);
  g_view.level = 4;
  EXPECT_EQ(press(PMB_B1), 0);  // in every context
  g_view.level = 1;
  g_view.cover = 3;
  EXPECT_EQ(press(PMB_PUSH), 0);
  g_view.cover = 0;
  EXPECT_EQ(padmix_note_decide(PMB_CHOP, 127, 0).act, PMA_MODE_CLOSE);
  EXPECT_EQ(release(PMB_CHOP), 0);
}

TEST_F(PadmixInput, MixerViewTakesAllButLevelButtons) {
  g_view.level = 4;
  EXPECT_EQ(press(PMB_B3), 1);
  EXPECT_EQ(press(PMB_PLUS), 0);  // the view declined
  EXPECT_EQ(press(PMB_B2), 1);
  g_view.level = 5;
  EXPECT_EQ(press(PMB_B2, 1), 1);
  EXPECT_EQ(mixnotes, (std::vector<int>{1000 + PMB_B3, 1000 + PMB_PLUS, 2000 + PMB_B2}));
}

TEST_F(PadmixInput, EncoderWhileHeldStepsFocus) {
  press(PMB_PADFX);
  EXPECT_EQ(padmix_cc(PMC_ENCODER, 64), 1);
  EXPECT_EQ(padmix_cc(PMC_ENCODER, 1), 1);
  EXPECT_EQ(padmix_pending_st().steps.load(), 2);
  EXPECT_EQ(posts, std::vector<int>{PMJ_FOCUS_STEP});  // merged while in flight
  padmix_cc(PMC_ENCODER, 127);
  EXPECT_EQ(padmix_pending_st().steps.load(), 1);
}

TEST_F(PadmixInput, EncoderOnStripListAndPage) {
  g_view.row = 3;
  padmix_cc(PMC_ENCODER, 1);
  EXPECT_EQ(g_row, 3);
  padmix_cc(PMC_ENCODER, 64);
  EXPECT_EQ(g_row, 2);
  g_view.list_open = 1;
  padmix_cc(PMC_ENCODER, 64);
  EXPECT_EQ(g_list_dir, 1);
  EXPECT_EQ(padmix_cc(PMC_K1, 5), 1);  // consumed, nothing
  g_view.list_open = 0, g_view.page_open = 1;
  padmix_cc(PMC_ENCODER, 0);
  EXPECT_TRUE(knobs.empty());
  padmix_cc(PMC_ENCODER, 2);
  EXPECT_EQ(knobs, std::vector<int>{1000 + PMC_ENCODER});
}

TEST_F(PadmixInput, KnobsByLevel) {
  g_view.level = 3;
  EXPECT_EQ(padmix_cc(PMC_K2, 5), 1);
  g_view.level = 6;
  EXPECT_EQ(padmix_cc(PMC_K3, 5), 1);
  EXPECT_TRUE(knobs.empty());
  g_view.level = 1;
  padmix_cc(PMC_K3, 5);
  g_view.cover = 2;  // under the Knob FX screen the stock gets the knobs
  EXPECT_EQ(padmix_cc(PMC_K1, 5), 0);
  EXPECT_EQ(knobs, std::vector<int>{PMC_K3});
  EXPECT_EQ(padmix_cc(PMC_FADER, 5), 0);
}

TEST_F(PadmixInput, PadsWhileHeld) {
  EXPECT_EQ(padmix_pad(3, 1, 0), 0);
  press(PMB_PADFX);
  g_msel_takes = 1;
  EXPECT_EQ(padmix_pad(2, 1, 0), 1);
  EXPECT_EQ(padmix_pending_st().pad.load(), -1);  // Multi Select took it: no pick
  g_msel_takes = 0;
  EXPECT_EQ(padmix_pad(3, 1, 0), 1);
  EXPECT_EQ(padmix_pending_st().pad.load(), 3);
  EXPECT_EQ(posts, std::vector<int>{PMJ_PAD_PICK});
  release(PMB_PADFX);
  EXPECT_EQ(padmix_pad(3, 0, 1), 1);  // held pad's release
  EXPECT_EQ(padmix_pad(3, 0, 1), 0);
  EXPECT_EQ(padmix_pad(16, 1, 0), 0);
}

TEST_F(PadmixInput, HeldPadFxCountsOnlyWhereTheModelSaysSo) {
  press(PMB_PADFX);
  g_strip_free = 0;  // held, but on another level or under a screen
  EXPECT_EQ(press(PMB_PAD_BANK), 0);
  g_view.row = 1;
  EXPECT_EQ(padmix_cc(PMC_ENCODER, 1), 1);
  EXPECT_EQ(g_row, 2) << "the encoder moves the row, not the focus";
  EXPECT_EQ(padmix_pending_st().steps.load(), 0);
  EXPECT_EQ(padmix_pad(3, 1, 0), 0);
  EXPECT_EQ(padmix_pad(3, 0, 1), 0) << "a pad not taken keeps its release";
  EXPECT_TRUE(posts.empty());
  EXPECT_EQ(padmix_st().pad_while_held.load(), 0);
}

TEST_F(PadmixInput, EraseCombinations) {
  struct row {
    int ctx_page, cover, is_cc, number, consumed, erase;  // erase: kind*10+knob, -1 none
  } cases[] = {
      {0, 0, 1, PMC_K1, 1, 10},    {0, 0, 1, PMC_K2, 1, -1},      {1, 0, 1, PMC_K3, 1, 32},
      {0, 2, 1, PMC_K1, 0, -1},    {1, 0, 0, PMB_B3, 1, 20},      {1, 1, 0, PMB_B3, 1, -1},
      {0, 0, 0, PMB_B3, 1, -1},    {0, 0, 0, PMB_PUSH, 1, 20},    {0, 0, 0, PMB_B1, 0, -1},
      {0, 0, 1, PMC_FADER, 0, -1},
  };
  for (const row& c : cases) {
    SetUp();
    g_view.page_open = c.ctx_page;
    g_view.cover = c.cover;
    EXPECT_EQ(padmix_erase(c.is_cc, c.number, 127, 1, 0), c.consumed) << c.number;
    EXPECT_EQ(erases.empty() ? -1 : erases[0], c.erase) << c.number;
    if (!c.is_cc && c.consumed) {
      EXPECT_EQ(padmix_erase(0, c.number, 0, 0, 0), 1);
    }
  }
  SetUp();
  g_view.dialog = 1;
  EXPECT_EQ(padmix_erase(1, PMC_FADER, 3, 1, 0), 1);
  EXPECT_EQ(padmix_erase(1, PMC_K1, 3, 1, 0), 0);
  g_view.dialog = 0, g_view.list_open = 1;
  EXPECT_EQ(padmix_erase(1, PMC_K1, 3, 1, 0), 0);
  EXPECT_EQ(padmix_erase(1, PMC_K1, 3, 1, 1), 0);  // SHIFT
}

}  // namespace
