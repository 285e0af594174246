// Pad Mix's effect page over the fake stock world: which parameters the knobs take, the
// snapshot the refresh builds, the bypass word, the page knobs and the encoder's retries.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "log_capture.h"
#include "mixer/fxdump.h"
#include "mixer/fxmap.h"
#include "mixer/padmix_input.h"
#include "mixer/padmix_page.h"
#include "tests/mixer/padmix_world.h"
#include "ui/ktake.h"

using namespace padmix_world;

namespace {

// Index 1 and indexes from 4 up give an empty name, so the tests can tell a nameless parameter
// from one past the count.
void names(void*, int index, char* out, size_t n) {
  static const char* kNames[] = {"Time", "", "Mix", "Sync"};
  snprintf(out, n, "%s", index < 4 ? kNames[index] : "");
}

// An empty or "?" label gives way to the effect's own parameter name when the parameter is in
// range: knob 0 becomes Time and knob 3 becomes Sync, while Fdbk and Wet stay.
TEST(PadmixPageKnobs, FromTheRowOrTheEffectsNamedParameters) {
  fx_row_info row{};
  int params[6] = {0, 1, 9, 3, -1, 2};
  const char* labels[6] = {"", "Fdbk", "?", "?", "", "Wet"};
  for (int k = 0; k < 6; k++) row.params[k] = params[k], snprintf(row.labels[k], 16, "%s", labels[k]);
  padmix_knobset k{};
  EXPECT_EQ(padmix_knobs_of(&row, 4, names, nullptr, &k), 1);
  const char* want[6] = {"Time", "Fdbk", "?", "Sync", "", "Wet"};  // 9 lies past the count: its label stays
  for (int i = 0; i < 6; i++) {
    EXPECT_EQ(k.params[i], params[i]) << i;
    EXPECT_STREQ(k.names[i], want[i]) << i;
  }
  // The same knobset is passed again on purpose: without a row all six entries must be rewritten,
  // or knob 5 would keep parameter 2 from the first call.
  EXPECT_EQ(padmix_knobs_of(nullptr, 4, names, nullptr, &k), 0);
  const int without[6] = {0, 2, 3, -1, -1, -1};  // parameter 1 has no name
  for (int i = 0; i < 6; i++) EXPECT_EQ(k.params[i], without[i]) << i;
  EXPECT_STREQ(k.names[1], "Mix");
}

// With the ring on, knob two becomes parameter 1 named Mix whatever it held. With it off, a knob
// two on parameter 1 is emptied to -1 but keeps its name, and another parameter is left as it was.
TEST(PadmixPageKnobs, VintageKnobTwoFollowsTheRing) {
  struct {
    int knob2, ring, param;
    const char* name;
  } cases[] = {{1, 1, 1, "Mix"}, {5, 1, 1, "Mix"}, {1, 0, -1, "Drive"}, {5, 0, 5, "Drive"}};
  for (auto& c : cases) {
    padmix_knobset k{};
    k.params[1] = c.knob2;
    snprintf(k.names[1], 16, "Drive");
    padmix_vint_knob(&k, c.ring);
    EXPECT_EQ(k.params[1], c.param) << c.knob2 << " ring " << c.ring;
    EXPECT_STREQ(k.names[1], c.name) << c.knob2 << " ring " << c.ring;
  }
}

// Five steps lie 0.25 apart, so 0.25 plus one step is 0.5, and moves past either end clamp to 0 or
// 1.
TEST(PadmixPageMaths, StepsAndRetries) {
  EXPECT_FLOAT_EQ(padmix_page_stepped(0.25f, 5, 1), 0.5f);
  EXPECT_FLOAT_EQ(padmix_page_stepped(0.25f, 5, -2), 0.0f);
  EXPECT_FLOAT_EQ(padmix_page_stepped(0.75f, 5, 3), 1.0f);
  EXPECT_FLOAT_EQ(padmix_page_stepped(0.3f, 2, 0), 0.0f);  // off a step: the nearest
  for (int tries = 1; tries <= kPadmixRetries; tries++)
    EXPECT_FLOAT_EQ(padmix_retry_value(0.25f, 1, 1, tries), 0.25f + float(1 << tries) / 127) << tries;
  // Two tries of four units make 16/127, about 0.126, which is more than 0.1, so the result clamps
  // at 0.
  EXPECT_FLOAT_EQ(padmix_retry_value(0.1f, -1, 4, 2), 0.0f);
  EXPECT_FLOAT_EQ(padmix_retry_value(0.9f, 1, 1, 6), 1.0f);
  char out[8];
  // The literal is split after \x7f because the hex escape would otherwise swallow the letters b
  // to f. Both control characters become dots, and eight bytes leave room for seven characters and
  // the terminator.
  padmix_page_text("a\x01\x7f" "bcdefghij", out, sizeof out);
  EXPECT_STREQ(out, "a..bcde");
}

// A drum track whose program holds the effect in slot 0, Pad Mix open on the Track level.
class PadmixPage : public testing::Test {
 protected:
  world w;
  uintptr_t chain = 0;
  fake_fx* fx = nullptr;
  // The page and input state outlive a test, so both are reset before the world is filled. The
  // clock reads the current world, which lets a test move time by adding to w.clock.
  void SetUp() override {
    padmix_page_reset();
    padmix_input_reset();
    ktake_use_clock([] { return current->clock; });
    uintptr_t track = w.add_track("Kit", true);
    chain = w.chain_of(w.program_of(track));
    w.load(chain, 0, fx_kind::delay);
    fx = &w.effects.back();
    padmix_st().open = 1;
    padmix_st().level = PM_TRACK;
  }
  // The clock function reads through current, so it is taken out before the fixture's world goes
  // away.
  void TearDown() override { ktake_use_clock(nullptr); }
  // A failed ASSERT leaves this helper but not the calling test. The final -1 asks for no
  // particular row, so the page picks the best match itself.
  void open() {
    strip_target t{};
    ASSERT_TRUE(padmix_strip_resolve(PM_TRACK, &t));
    padmix_fx_page_open(PM_TRACK, 0, uintptr_t(fx), &t, -1);
  }
  static padmix_page_snapshot snap() {
    padmix_page_snapshot p;
    padmix_page_copy(&p);
    return p;
  }
  // The message goes to padmix_page_cc first, and the knobs run only if it took the turn. Values
  // are relative: 1 is one detent forward and 127 one back.
  void encoder(int v) {
    if (padmix_page_cc(PMC_ENCODER, v, 0)) padmix_page_knobs();
  }
};

// The fake's parameter i starts at i/8, hence 0.25 in cell 2 and 0.625 in cell 5. Slots count from
// 0 in calls but from 1 in the title.
TEST_F(PadmixPage, RefreshBuildsTheSnapshot) {
  open();
  padmix_page_snapshot p = snap();
  ASSERT_EQ(p.valid, 1u);
  EXPECT_EQ(p.active, 1u);
  EXPECT_STREQ(p.name, "Delay");
  EXPECT_NE(strstr(p.title, "  Slot 1"), nullptr) << p.title;
  EXPECT_STREQ(p.cells[0].name, "P1");
  EXPECT_STREQ(p.cells[2].text, "0.25");
  EXPECT_FLOAT_EQ(p.cells[5].value, 0.625f);
  EXPECT_EQ(p.cells[5].shown, 1u);
  EXPECT_EQ(p.gr_meter, 0u);
  EXPECT_TRUE(padmix_st().fx_page_open.load());
}

// Two Knob FX rows of Delay: the one whose preset matches more of the effect's values wins, a
// row asked for by the list is taken as it is, and the page's knobs and name follow the row.
TEST_F(PadmixPage, TheRowWhosePresetMatchesMostIsShown) {
  // Static storage keeps these addresses good for as long as the world refers to them, beyond the
  // end of the test body.
  alignas(8) static unsigned char rows[2][352];
  alignas(8) static unsigned char owner[64];
  static const char* names[2] = {"Delay A", "Delay B"};
  static const char* wet = "Wet";
  static const int32_t presets[2][4] = {{0, 0}, {1, 0, 2, 0}};  // {param, value bits} pairs
  static int32_t preset_a[2], preset_b[4];
  float a[1] = {0.9f}, b[2] = {0.125f, 0.25f};  // the fake Delay holds 0.125 and 0.25 there
  // The float's bits are copied into the integer after its parameter number. Row A then claims 0.9
  // for parameter 0, which holds 0, while row B's two pairs both match.
  memcpy(preset_a, presets[0], sizeof preset_a), memcpy(&preset_a[1], &a[0], 4);
  memcpy(preset_b, presets[1], sizeof preset_b), memcpy(&preset_b[1], &b[0], 4), memcpy(&preset_b[3], &b[1], 4);
  memset(rows, 0, sizeof rows);
  for (int r = 0; r < 2; r++) {
    uintptr_t at = uintptr_t(rows[r]);
    // Both rows carry the same uid, so the presets alone decide between them.
    put(at + kRowUid, uint32_t(0x41446c79u));
    put(at + kRowName, uintptr_t(names[r]));
    // Unused knobs need -1, since the zero left by memset would mean parameter 0.
    for (int k = 0; k < 6; k++) put(at + kRowParam + kRowSlotStride * size_t(k), int32_t(-1));
    put(at + kRowPresets, uintptr_t(r ? preset_b : preset_a));
    put(at + kRowPresetsEnd, uintptr_t(r ? preset_b + 4 : preset_a + 2));
  }
  // Row B puts parameter 2 on its first knob, which is why cell 0 later reads Wet and 0.25.
  put(uintptr_t(rows[1]) + kRowParam, int32_t(2));
  put(uintptr_t(rows[1]) + kRowLabel + L::string_data, uintptr_t(wet));
  put(uintptr_t(rows[1]) + kRowLabel + L::string_size, uint64_t(3));
  // The row list is a begin and an end address, the end lying just past the second row.
  put(uintptr_t(owner) + L::build_current.kfx_rows, uintptr_t(rows));
  put(uintptr_t(owner) + L::build_current.kfx_rows + 8, uintptr_t(rows) + sizeof rows);
  put(w.kfx.at() + L::build_current.kfx_owner, uintptr_t(owner));

  EXPECT_EQ(padmix_fx_row(uintptr_t(fx), fx->uid, -1), 1);
  EXPECT_EQ(padmix_fx_row(uintptr_t(fx), fx->uid, 0), 0) << "the row the list inserted";
  open();
  padmix_page_snapshot p = snap();
  EXPECT_STREQ(p.name, "Delay B");
  EXPECT_STREQ(p.cells[0].name, "Wet");
  EXPECT_STREQ(p.cells[0].text, "0.25");
  EXPECT_EQ(p.cells[1].shown, 0u);
}

TEST_F(PadmixPage, LoFiPostAndBandPassLabel) {
  fx->uid = 0x61464c46u;  // 'aFLF': its knobs come from the catalogue's own row
  fx->name = "VAZ Lo-Fi";
  fx->values[5] = 0.4f;
  open();
  padmix_page_snapshot p = snap();
  EXPECT_STREQ(p.cells[3].name, "Anti-Alias");
  EXPECT_STREQ(p.cells[4].name, "Post");
  EXPECT_STREQ(p.cells[4].text, "--") << "parameter 5 below 0.5";
  EXPECT_EQ(p.cells[5].shown, 0u) << "parameter 15 lies past the count";
  // The snapshot is a copy, so the new value shows only after a refresh. Above 0.5 the Post cell
  // gives its number instead of dashes.
  fx->values[5] = 0.6f;
  padmix_page_refresh();
  EXPECT_STREQ(snap().cells[4].text, "0.88");
  EXPECT_STREQ(snap().second, "");

  fx->uid = 0x41000007u;
  fx->name = "BP Filter";
  open();
  // The second text is parameter 1, 0.125 printed with two decimals.
  EXPECT_STREQ(snap().second, "0.12");
}

TEST_F(PadmixPage, MeterFlags) {
  struct {
    uint32_t uid;
    const char* name;
    uint32_t meter;
  } cases[] = {{0x61464370u, "VAZ Compressor", 1}, {0x41000005u, "Limiter", 0}, {0x41000006u, "Delay", 0}};
  for (auto& c : cases) {
    fx->uid = c.uid;
    fx->name = c.name;
    open();
    padmix_page_snapshot p = snap();
    EXPECT_EQ(p.gr_meter, c.meter) << c.name << ": a Limiter needs its meter block";
    EXPECT_EQ(p.ducker_dsp + p.comp_detector + p.has_partner, 0u) << c.name;
  }
}

// The refresh compares the slot's present effect with the one the page was opened on, and a
// difference closes the page.
TEST_F(PadmixPage, AnotherEffectInTheSlotClosesThePage) {
  open();
  w.load(chain, 0, fx_kind::long_name);
  padmix_page_refresh();
  EXPECT_FALSE(padmix_st().fx_page_open.load());
  EXPECT_NE(log_text().find("padmix: effect page: slot 1 changed -- back to Pad Mix\n"), std::string::npos);
}

// A bypass press overrides the shown state until the stock agrees or 500 ms pass, whichever comes
// first.
TEST_F(PadmixPage, BypassShowsAtOnceForHalfASecond) {
  open();
  strip_target t{};
  padmix_strip_resolve(PM_TRACK, &t);
  padmix_page_bypass_shown(PM_TRACK, 1, &t, 1);  // another slot: nothing
  EXPECT_EQ(snap().active, 1u);
  padmix_page_bypass_shown(PM_TRACK, 0, &t, 1);
  EXPECT_EQ(snap().active, 0u);
  w.clock += 499;
  padmix_page_refresh();
  EXPECT_EQ(snap().active, 0u) << "the stock has not switched yet";
  w.clock += 1;
  padmix_page_refresh();
  EXPECT_EQ(snap().active, 1u) << "500 ms on, the stock's state";
  padmix_page_bypass_shown(PM_TRACK, 0, &t, 1);
  // The clock stands still from here on, so only the stock's agreement can end the override. Had
  // it survived the first refresh, enabling the effect again would still show it as bypassed.
  w.disable(chain, 0);
  padmix_page_refresh();
  w.enable(chain, 0, true);
  padmix_page_refresh();
  EXPECT_EQ(snap().active, 1u) << "the word went once the stock agreed";
}

TEST_F(PadmixPage, StepsMoveAStepPerDetent) {
  fx->steps[0] = 5;
  fx->values[0] = 0.25f;
  open();
  encoder(1);
  EXPECT_FLOAT_EQ(fx->values[0], 0.5f);
  encoder(2);
  EXPECT_FLOAT_EQ(fx->values[0], 1.0f);
  encoder(127);  // one back
  EXPECT_FLOAT_EQ(fx->values[0], 0.75f);
  EXPECT_FLOAT_EQ(snap().cells[0].value, 0.75f);
}

// An effect that rounds to twentieths takes 1/127 and 2/127 as 0, but 4/127, about 0.031, rounds
// up to 0.05 and ends the retries.
TEST_F(PadmixPage, AnUnmovedStepIsRetriedWithTheStepDoubled) {
  struct {
    float kept;
    std::vector<int> units;  // the writes, in 1/127
    float after;
  } cases[] = {
      {0.05f, {1, 2, 4}, 0.05f},                 // kept in twentieths: the third try lands
      {-1.0f, {1, 2, 4, 8, 16, 32, 64}, 0.0f},  // never moves: six tries, then it stops
      {0.0f, {1}, 1.0f / 127},                   // moved at once
  };
  for (auto& c : cases) {
    // The cases share one effect, so its value, rounding and write list are set anew before the
    // page is opened again.
    fx->values[0] = 0;
    fx->kept = c.kept;
    fx->set.clear();
    open();
    encoder(1);
    // Eight ticks are more than the six retries allowed, so a write too many would show up in the
    // count.
    for (int i = 0; i < 8; i++) {
      w.clock += kPadmixRetryMs;
      padmix_page_tick(1, w.clock);
    }
    ASSERT_EQ(fx->set.size(), c.units.size()) << c.kept;
    for (size_t i = 0; i < c.units.size(); i++) EXPECT_FLOAT_EQ(fx->set[i], float(c.units[i]) / 127) << c.kept << " " << i;
    EXPECT_FLOAT_EQ(fx->values[0], c.after) << c.kept;
  }
}

// The value 0.5 lies at 63.5 of 127: a turn to 20 is ignored, and going from 60 to 70 crosses it,
// after which the parameter follows the knob.
TEST_F(PadmixPage, AKnobTakesOverPastPickup) {
  fx->values[1] = 0.5f;
  open();
  auto turn = [&](int v) {
    ktake_cc(1);  // the dispatcher counts every turn first
    if (padmix_page_cc(PMC_K2, v, 0)) padmix_page_knobs();
    w.clock += 50;
  };
  turn(20);
  EXPECT_FLOAT_EQ(fx->values[1], 0.5f) << "far from the value: not caught";
  turn(60);
  turn(70);
  EXPECT_NEAR(fx->values[1], 70.0f / 127, 0.01f) << "passed it: caught";
  EXPECT_EQ(padmix_page_column(), 1);
}

}  // namespace

namespace {

TEST(PadmixPageDraw, BypassBoxTurnsOver) {
  std::vector<uint32_t> top(320 * 31);
  padmix_page_snapshot p{};
  p.active = 1;
  padmix_draw_page_top(top.data(), p);
  // The buffer holds 31 rows of 320 pixels for screen rows 9 to 39, so 9 is taken off y before
  // indexing.
  auto at = [&](int x, int y) { return top[size_t(y - 9) * 320 + size_t(x)]; };  // screen rows from 9
  EXPECT_EQ(at(222, 10), 0xffffffu);
  EXPECT_EQ(at(309, 35), 0xffffffu);
  EXPECT_EQ(at(230, 14), 0u) << "active: an outlined box";
  p.active = 0;
  padmix_draw_page_top(top.data(), p);
  EXPECT_EQ(at(230, 14), 0xffffffu) << "bypassed: a filled box";
  // Column 221 is just left of the box and must stay black even when the box is filled.
  EXPECT_EQ(at(221, 14), 0u);
}

// The name must match in full, so "LP Filter 2" fails. A shown fourth cell also rules the filter
// out, and a BP Filter needs its second text.
TEST(PadmixPageDraw, FilterCase) {
  struct {
    const char* name;
    bool second, fourth;
    int want;
  } cases[] = {{"LP Filter", false, false, 1}, {"HP Filter", false, false, 1}, {"BP Filter", true, false, 1},
               {"BP Filter", false, false, 0}, {"LP Filter", false, true, 0},  {"LP Filter 2", false, false, 0}};
  for (auto& c : cases) {
    padmix_page_snapshot p{};
    snprintf(p.name, sizeof p.name, "%s", c.name);
    p.cells[0].shown = p.cells[1].shown = 1;
    p.cells[3].shown = c.fourth;
    if (c.second) snprintf(p.second, sizeof p.second, "1.2 kHz");
    EXPECT_EQ(padmix_page_filter(p), c.want) << c.name << " " << c.second << c.fourth;
  }
}

}  // namespace
