// Pad Mix's effect page over the fake stock world: which parameters the knobs take, the
// snapshot the refresh builds, the bypass word, the page knobs and the encoder's retries.
#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/builds/build.h"
#include "log_capture.h"
#include "mixer/fxdump.h"
#include "mixer/fxfilter.h"
#include "mixer/fxmap.h"
#include "mixer/killeq.h"
#include "mixer/padmix/padmix_actions_run.h"
#include "mixer/padmix/padmix_dsp.h"
#include "mixer/padmix/padmix_input.h"
#include "mixer/padmix/padmix_page.h"
#include "tests/mixer/padmix/padmix_world.h"
#include "tests/mixer/padmix/padmix_later.h"
#include "ui/knobval.h"
#include "ui/ktake.h"
#include "ui/text.h"

using namespace padmix_world;


namespace {

void names(void*, int index, char* out, size_t n) {
  static const char* kNames[] = {"Time", "", "Mix", "Sync"};
  snprintf(out, n, "%s", index < 4 ? kNames[index] : "");
}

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
  EXPECT_EQ(padmix_knobs_of(nullptr, 4, names, nullptr, &k), 0);
  const int without[6] = {0, 2, 3, -1, -1, -1};  // parameter 1 has no name
  for (int i = 0; i < 6; i++) EXPECT_EQ(k.params[i], without[i]) << i;
  EXPECT_STREQ(k.names[1], "Mix");
}

TEST(PadmixPageKnobs, VintageKnobTwoFollowsTheRing) {
  struct {
    int knob2, ring, param;
    const char* name;
    uint32_t steps;  // 0: the effect's own
  } cases[] = {{1, 1, 1, "Mix", 0}, {5, 1, 1, "Mix", 0}, {1, 0, -1, "Drive", 3}, {5, 0, 5, "Drive", 3}};
  for (auto& c : cases) {
    padmix_knobset k{};
    k.params[1] = c.knob2;
    k.steps[1] = 3;
    snprintf(k.names[1], 16, "Drive");
    padmix_vint_knob(&k, c.ring);
    EXPECT_EQ(k.params[1], c.param) << c.knob2 << " ring " << c.ring;
    EXPECT_STREQ(k.names[1], c.name) << c.knob2 << " ring " << c.ring;
    EXPECT_EQ(k.steps[1], c.steps) << c.knob2 << " ring " << c.ring;
  }
}

TEST(PadmixPageMaths, StepsAndRetries) {
  EXPECT_FLOAT_EQ(padmix_page_stepped(0.25f, 5, 1), 0.5f);
  EXPECT_FLOAT_EQ(padmix_page_stepped(0.25f, 5, -2), 0.0f);
  EXPECT_FLOAT_EQ(padmix_page_stepped(0.75f, 5, 3), 1.0f);
  EXPECT_FLOAT_EQ(padmix_page_stepped(0.3f, 2, 0), 0.0f);  // off a step: the nearest
  for (int tries = 1; tries <= kPadmixRetries; tries++)
    EXPECT_FLOAT_EQ(padmix_retry_value(0.25f, 1, 1, tries), 0.25f + float(1 << tries) / 127) << tries;
  EXPECT_FLOAT_EQ(padmix_retry_value(0.1f, -1, 4, 2), 0.0f);
  EXPECT_FLOAT_EQ(padmix_retry_value(0.9f, 1, 1, 6), 1.0f);
  char out[8];
  padmix_page_text("a\x01\x7f" "bcdefghij", out, sizeof out);
  EXPECT_STREQ(out, "a..bcde");
}

// A drum track whose program holds the effect in slot 0, Pad Mix open on the Track level.
class PadmixPage : public testing::Test {
 protected:
  world w;
  uintptr_t chain = 0;
  fake_fx* fx = nullptr;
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
  void TearDown() override {
    ktake_use_clock(nullptr);
    padmix_dsp_use(nullptr);
    padmix_actions_use(nullptr);
    later_killeq_clear();
    later().killeq_direct.clear();
  }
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
  void encoder(int v) {
    if (padmix_page_cc(PMC_ENCODER, v, 0)) padmix_page_knobs();
  }
  // The Knob FX table with one row for the effect's uid: built-in row `index`, named `name`, no
  // knobs of its own.
  void one_row(int index, const char* name) {
    alignas(8) static unsigned char rows[kFxBuiltinRows][352], owner[64];
    memset(rows, 0, sizeof rows);
    for (int r = 0; r < kFxBuiltinRows; r++) {
      uintptr_t at = uintptr_t(rows[r]);
      put(at + kRowUid, r == index ? fx->uid : 0u);
      put(at + kRowName, uintptr_t(name));
      for (int k = 0; k < 6; k++) put(at + kRowParam + kRowSlotStride * size_t(k), int32_t(-1));
    }
    put(uintptr_t(owner) + L::build_current.kfx_rows, uintptr_t(rows));
    put(uintptr_t(owner) + L::build_current.kfx_rows + 8, uintptr_t(rows) + sizeof rows);
    put(w.kfx.at() + L::build_current.kfx_owner, uintptr_t(owner));
  }
  // REC armed and playing: a take records.
  void take() {
    static small sequencer, states, record;
    put(w.controller.at() + L::controller_sequencer, sequencer.at());
    put(sequencer.at() + L::seq_playstates, states.at());
    put(states.at() + L::playstates_record, record.at());
    put(record.at() + L::record_armed, uint32_t(1));
    static padmix_act_stock s{};
    s.host = [](uintptr_t) { return current->controller.at(); };
    s.playing = [] { return 1; };
    padmix_actions_use(&s);
  }
};

TEST_F(PadmixPage, RefreshBuildsTheSnapshot) {
  open();
  padmix_page_snapshot p = snap();
  ASSERT_EQ(p.valid, 1u);
  EXPECT_EQ(p.active, 1u);
  EXPECT_STREQ(p.name, "Delay");
  EXPECT_NE(strstr(p.location, "  Slot 1"), nullptr) << p.location;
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
  alignas(8) static unsigned char rows[2][352];
  alignas(8) static unsigned char owner[64];
  static const char* names[2] = {"Delay A", "Delay B"};
  static const char* wet = "Wet";
  static const int32_t presets[2][4] = {{0, 0}, {1, 0, 2, 0}};  // {param, value bits} pairs
  static int32_t preset_a[2], preset_b[4];
  float a[1] = {0.9f}, b[2] = {0.125f, 0.25f};  // the fake Delay holds 0.125 and 0.25 there
  memcpy(preset_a, presets[0], sizeof preset_a), memcpy(&preset_a[1], &a[0], 4);
  memcpy(preset_b, presets[1], sizeof preset_b), memcpy(&preset_b[1], &b[0], 4), memcpy(&preset_b[3], &b[1], 4);
  memset(rows, 0, sizeof rows);
  for (int r = 0; r < 2; r++) {
    uintptr_t at = uintptr_t(rows[r]);
    put(at + kRowUid, uint32_t(0x41446c79u));
    put(at + kRowName, uintptr_t(names[r]));
    for (int k = 0; k < 6; k++) put(at + kRowParam + kRowSlotStride * size_t(k), int32_t(-1));
    put(at + kRowPresets, uintptr_t(r ? preset_b : preset_a));
    put(at + kRowPresetsEnd, uintptr_t(r ? preset_b + 4 : preset_a + 2));
  }
  put(uintptr_t(rows[1]) + kRowParam, int32_t(2));
  put(uintptr_t(rows[1]) + kRowLabel + L::string_data, uintptr_t(wet));
  put(uintptr_t(rows[1]) + kRowLabel + L::string_size, uint64_t(3));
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
  fx->values[5] = 0.6f;
  padmix_page_refresh();
  EXPECT_STREQ(snap().cells[4].text, "0.88");
  EXPECT_STREQ(snap().second, "");

  fx->uid = 0x41000007u;
  fx->name = "BP Filter";
  open();
  EXPECT_STREQ(snap().second, "0.12");
}

TEST_F(PadmixPage, MeterFlags) {
  struct {
    uint32_t uid;
    const char* name;
    uint32_t meter;
  } cases[] = {{0x61464370u, "VAZ Compressor", 0}, {0x41000005u, "Limiter", 0}, {0x41000006u, "Delay", 0}};
  for (auto& c : cases) {
    fx->uid = c.uid;
    fx->name = c.name;
    open();
    padmix_page_snapshot p = snap();
    EXPECT_EQ(p.gr_meter, c.meter) << c.name << ": a meter needs its meter block";
    EXPECT_EQ(p.ducker_dsp + p.comp_detector + p.has_partner, 0u) << c.name;
  }
  fx->uid = 0x41437654u;  // 'ACvT' with no input anywhere: a text, but no partner
  fx->name = "Mother Ducker";
  open();
  EXPECT_STREQ(snap().partner, "No Input on Bus 1");
  EXPECT_EQ(snap().has_partner, 0u);
}

// An effect with its stock DSP object: the fake effect's bytes run on past its DSP word.
struct dsp_effect {
  fake_fx f;
  alignas(8) unsigned char tail[512];
  alignas(8) unsigned char dsp[64], detector[32], block[L::dynblock_size];
  uintptr_t cls[8];
};
alignas(8) const unsigned char identity_bytes[4][8] = {};
const padmix_dsp_ids kIds{uintptr_t(identity_bytes[0]), uintptr_t(identity_bytes[1]), uintptr_t(identity_bytes[2]),
                          uintptr_t(identity_bytes[3])};

// The meters are read only for a page that shows them, and land in the snapshot the thread draws.
TEST_F(PadmixPage, MetersOfAPageWithAMeter) {
  enum { detector, block };
  struct {
    uint32_t uid;
    const char* name;
    int dsp;
    const char* row;  // a Knob FX row's name over the effect's own (built-in row 12, "Limiter")
    uint32_t gr_meter;
    float gr, level;
  } cases[] = {
      {0x61464370u, "VAZ Compressor", detector, nullptr, 0, -10.0f, 0},  // 20 (0 - log10 10)(1 - 0.5)
      {0x61464370u, "VAZ Compressor", block, nullptr, 1, -6.0f, 0.5f},
      {0x41000005u, "Limiter", block, "Brickwall", 1, -6.0f, 0.5f},
      {0x41000006u, "Delay", block, nullptr, 0, 0, 0},  // a block, but no meter on a Delay
  };
  padmix_dsp_use(&kIds);
  for (auto& c : cases) {
    static std::deque<dsp_effect> pool;
    dsp_effect& d = pool.emplace_back();
    d.f = *reinterpret_cast<fake_fx*>(w.make_effect(fx_kind::delay));
    d.f.uid = c.uid, d.f.name = c.name;
    uintptr_t self = uintptr_t(&d.f), dsp = uintptr_t(d.dsp);
    put(self + L::effect_dsp, dsp);
    put(dsp, uintptr_t(d.cls));
    if (c.dsp == detector) {
      d.cls[L::dsp_class_slot] = kIds.comp_process;
      put(dsp + L::comp_detector, uintptr_t(d.detector));
      put(uintptr_t(d.detector), kIds.comp_detector_class);
      put(uintptr_t(d.detector) + L::detector_level, 10.0f);
      put(uintptr_t(d.detector) + L::detector_threshold, 0.0f);
      put(uintptr_t(d.detector) + L::detector_ratio, 0.5f);
    } else {
      d.cls[L::dsp_class_slot] = kIds.dynmeter_method;
      const float v[5] = {0.25f, 0.5f, 0.125f, 0.0f, -6.0f};
      memcpy(d.block, v, sizeof v);
      put(dsp + L::dynmeter_begin, uintptr_t(d.block));
      put(dsp + L::dynmeter_end, uintptr_t(d.block) + sizeof d.block);
    }
    put(chain + L::inserts_slots, self);
    fx = &d.f;
    if (c.row) one_row(12, c.row);
    open();
    padmix_page_tick(0, w.clock);
    padmix_page_snapshot p = snap();
    if (c.row) {
      EXPECT_STREQ(p.name, c.row);
    }
    EXPECT_EQ(p.gr_meter, c.gr_meter) << c.name;
    EXPECT_FLOAT_EQ(p.gr, c.gr) << c.name;
    EXPECT_FLOAT_EQ(p.levels[0], c.level) << c.name;
  }
}

// The band-pass label follows the effect's own name, not its Knob FX row's.
TEST_F(PadmixPage, BandPassUnderARowOfAnotherName) {
  fx->uid = 0x41000007u;
  fx->name = "BP Filter";
  one_row(10, "Band Pass");  // built-in row 10 is "BP Filter"
  open();
  EXPECT_STREQ(snap().name, "Band Pass");
  EXPECT_STREQ(snap().second, "0.12");
}

// Whether the page is a Kill EQ page is asked again at every refresh.
TEST_F(PadmixPage, KillEqPageFollowsTheEffect) {
  later_killeq_mark(uintptr_t(fx), true);
  open();
  EXPECT_EQ(snap().killeq, 1u);
  EXPECT_FLOAT_EQ(padmix_keq_get(2), 0.5f);  // the high band at unity
  later_killeq_mark(uintptr_t(fx), false);
  padmix_page_refresh();
  EXPECT_EQ(snap().killeq, 0u);
  EXPECT_EQ(snap().cells[0].shown, 1u);
  later_killeq_mark(uintptr_t(fx), true);
  padmix_page_refresh();
  EXPECT_EQ(snap().killeq, 1u);
}

TEST_F(PadmixPage, KillEqKnobsWriteTheEffect) {
  later_killeq_mark(uintptr_t(fx), true);
  open();
  padmix_keq_set(1, 0.75f);  // the mid band, through the effect's own setter
  ASSERT_EQ(later().killeq_direct.size(), 1u);
  EXPECT_EQ(later().killeq_direct[0], std::make_pair(10, 0.75f));
  EXPECT_TRUE(w.writes.empty());
  EXPECT_FLOAT_EQ(padmix_keq_get(1), 0.75f);

  take();  // during a take: the knob's parameter pairs, undoable, as slot 0's effect parameters
  padmix_keq_set(3, 0.5f);  // Low X at 200 Hz, and the mid frequency with it
  ASSERT_EQ(w.writes.size(), 2u);
  EXPECT_EQ(w.writes[0].id, 0x6000 + 12);
  EXPECT_NEAR(w.writes[0].value, 0.5783f, 1e-4);
  EXPECT_EQ(w.writes[1].id, 0x6000 + 8);
  EXPECT_NEAR(w.writes[1].value, 0.5815f, 1e-4);
  EXPECT_EQ(later().killeq_direct.size(), 1u);
  EXPECT_FLOAT_EQ(padmix_keq_get(3), 0.5f);

  auto set_param = w.stock.set_param;
  w.stock.set_param = nullptr;  // a take with nothing to write through: nothing written or cached
  padmix_keq_set(3, 0.9f);
  EXPECT_FLOAT_EQ(padmix_keq_get(3), 0.5f);
  w.stock.set_param = set_param;

  later_killeq_mark(uintptr_t(fx), false);  // no longer a Kill EQ: refused
  padmix_keq_set(0, 0.5f);
  EXPECT_EQ(w.writes.size(), 2u);
  EXPECT_EQ(later().killeq_direct.size(), 1u);
}

// A band turned just before another Kill EQ page opened is not written into the new effect.
TEST_F(PadmixPage, APendingBandStaysWithItsPage) {
  later_killeq_mark(uintptr_t(fx), true);
  open();
  static std::vector<ui_closure> queued;
  w.stock.post = [](ui_closure* c) { queued.push_back(*c); };
  padmix_keq_set(0, 0.9f);
  w.load(chain, 0, fx_kind::delay);
  fx = &w.effects.back();
  later_killeq_mark(uintptr_t(fx), true);
  open();
  for (ui_closure& c : queued) c.invoker(c.captured);
  EXPECT_TRUE(later().killeq_direct.empty());
  EXPECT_FLOAT_EQ(padmix_keq_get(0), 0.5f);
}

TEST_F(PadmixPage, NoEffectWhilePadMixIsClosed) {
  open();
  EXPECT_EQ(padmix_page_effect(nullptr), uintptr_t(fx));
  padmix_st().open = 0;
  EXPECT_EQ(padmix_page_effect(nullptr), 0u);
}

TEST_F(PadmixPage, AnotherEffectInTheSlotClosesThePage) {
  open();
  w.load(chain, 0, fx_kind::long_name);
  padmix_page_refresh();
  EXPECT_FALSE(padmix_st().fx_page_open.load());
  EXPECT_NE(log_text().find("padmix: effect page: slot 1 changed -- back to Pad Mix\n"), std::string::npos);
}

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
    fx->values[0] = 0;
    fx->kept = c.kept;
    fx->set.clear();
    open();
    encoder(1);
    for (int i = 0; i < 8; i++) {
      w.clock += kPadmixRetryMs;
      padmix_page_tick(1, w.clock);
    }
    ASSERT_EQ(fx->set.size(), c.units.size()) << c.kept;
    for (size_t i = 0; i < c.units.size(); i++) EXPECT_FLOAT_EQ(fx->set[i], float(c.units[i]) / 127) << c.kept << " " << i;
    EXPECT_FLOAT_EQ(fx->values[0], c.after) << c.kept;
  }
}

// The thread waits no longer than the retry check's time.
TEST_F(PadmixPage, TheRetryCheckBoundsTheThreadsWait) {
  open();
  EXPECT_EQ(padmix_page_wait_ms(w.clock), -1);
  fx->kept = -1;
  encoder(1);
  EXPECT_EQ(padmix_page_wait_ms(w.clock), kPadmixRetryMs);
  EXPECT_EQ(padmix_page_wait_ms(w.clock + 15), kPadmixRetryMs - 15);
  EXPECT_EQ(padmix_page_wait_ms(w.clock + 40), 0);
  padmix_st().fx_page_open = 0;
  EXPECT_EQ(padmix_page_wait_ms(w.clock), -1) << "no page, no check";
}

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
  auto at = [&](int x, int y) { return top[size_t(y - 9) * 320 + size_t(x)]; };  // screen rows from 9
  EXPECT_EQ(at(222, 10), 0xffffffu);
  EXPECT_EQ(at(309, 35), 0xffffffu);
  EXPECT_EQ(at(230, 14), 0u) << "active: an outlined box";
  p.active = 0;
  padmix_draw_page_top(top.data(), p);
  EXPECT_EQ(at(230, 14), 0xffffffu) << "bypassed: a filled box";
  EXPECT_EQ(at(221, 14), 0u);
}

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

namespace {

// The stock's font, as the drawing finds it.
class PadmixPageText : public testing::Test {
 protected:
  void SetUp() override {
    static std::ifstream in(FONT_FILE, std::ios::binary);
    static std::vector<unsigned char> font{std::istreambuf_iterator<char>(in), {}};
    static FT_Library library;  // FreeType kept in the process, where the renderer looks
    if (!library) {
      ASSERT_EQ(FT_Init_FreeType(&library), 0);
    }
    ASSERT_EQ(text_init(uintptr_t(font.data()) - this_build.off[SYM_stock_font]), 0);
  }
};

// Knob 1's row just after a turn, when a cell shows the value it is given.
std::vector<uint32_t> knob_row(const padmix_page_snapshot& p) {
  knobval_turned(0);
  std::vector<uint32_t> px(320 * 40);
  padmix_page_draw_in in{};
  padmix_draw_page_knobs(px.data(), p, in);
  return px;
}

// Value texts show in the filter case or with a meter and no cells 4 to 6; a "Bus" knob shows
// its value without the "Bus " prefix always.
TEST_F(PadmixPageText, KnobRowValueTexts) {
  struct {
    const char* name;
    uint32_t meter, fourth;
    const char* knob;
    bool shown;
  } cases[] = {{"Delay", 0, 0, "Time", false},  {"LP Filter", 0, 0, "Cutoff", true}, {"Comp", 1, 0, "Ratio", true},
               {"Comp", 1, 1, "Ratio", false},  {"Delay", 0, 0, "Bus", true}};
  for (auto& c : cases) {
    padmix_page_snapshot p{};
    p.active = 1, p.gr_meter = c.meter;
    snprintf(p.name, sizeof p.name, "%s", c.name);
    for (int i = 0; i < 4; i++) p.cells[i].shown = i < 2 || (i == 3 && c.fourth);
    snprintf(p.cells[0].name, 16, "%s", c.knob);
    snprintf(p.cells[0].text, 24, "Bus 3");
    std::vector<uint32_t> a = knob_row(p);
    snprintf(p.cells[0].text, 24, "Bus 7");
    EXPECT_EQ(a != knob_row(p), c.shown) << c.name << " " << c.knob;
  }
  padmix_page_snapshot p{};
  p.active = 1;
  p.cells[0].shown = 1;
  snprintf(p.cells[0].name, 16, "Bus");
  snprintf(p.cells[0].text, 24, "Bus 3");
  std::vector<uint32_t> want(320 * 40);
  text_knob_focus(want.data(), 320, 40, 200, 0, 0xffffff, 0x808080);
  text_knob_info(want.data(), 320, 40, 200, 0, "Bus", "3", 0, 0, 0xffffff, 0x808080);
  text_knob_arrow(want.data(), 320, 40, 200, 0, 0, 0);
  EXPECT_TRUE(knob_row(p) == want) << "\"Bus 3\" shows as 3";
}

TEST_F(PadmixPageText, NoAutomationOnTheMasterWhileATakeRecords) {
  padmix_page_snapshot p{};
  snprintf(p.name, sizeof p.name, "Delay");
  for (int take = 0; take < 2; take++) {
    std::vector<uint32_t> body(320 * 160), knobs(320 * 40);
    padmix_page_draw_in in{};
    in.master_take = take;
    padmix_draw_page_body(body.data(), knobs.data(), p, in);
    int lit = 0, x0 = 320, x1 = 0;  // the note's pixels on its line (baseline 104)
    for (int y = 92; y <= 104; y++)
      for (int x = 0; x < 320; x++)
        if (body[size_t(y - 40) * 320 + size_t(x)] == 0xffffffu) lit++, x0 = std::min(x0, x), x1 = std::max(x1, x);
    EXPECT_EQ(lit > 0, take == 1);
    if (take) {
      EXPECT_NEAR((x0 + x1) / 2.0, 160, 3) << "centred";
    }
  }
}

}  // namespace
