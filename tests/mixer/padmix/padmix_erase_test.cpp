// Pad Mix ERASE over the fake stock world: which parameter and label the erase window is asked
// about, from a strip and from the effect page, and when it is not asked at all.
#include <gtest/gtest.h>

#include <string>

#include "mixer/padmix/padmix_history.h"
#include "mixer/padmix/padmix_input.h"
#include "mixer/padmix/padmix_page.h"
#include "tests/mixer/padmix/padmix_later.h"
#include "tests/mixer/padmix/padmix_world.h"

using namespace padmix_world;

namespace {

constexpr int kVolume = 1, kOnOff = 2, kPageKnob = 3;

class PadmixErase : public testing::Test {
 protected:
  world w;
  uintptr_t chain = 0, pad_chain = 0;
  void SetUp() override {
    padmix_page_reset();
    padmix_input_reset();
    chain = w.chain_of(w.program_of(w.add_track("Kit", true)));
    w.load(chain, 0, fx_kind::delay);
    pad_chain = w.instr_of(0) + L::instr_inserts;
    w.chain_count(pad_chain, 4);
    w.load(pad_chain, 1, fx_kind::delay);
    padmix_st().open = 1;
    later() = padmix_later_fakes{};
    later().strip_known = 1;
    w.stock.strip_of = later_strip_of;
    w.stock.erase_window = later_erase_window;
    later().record = true;
  }
  void TearDown() override { later() = padmix_later_fakes{}; }
  void page(int level, int slot, uintptr_t on_chain) {
    strip_target t{};
    ASSERT_TRUE(padmix_strip_resolve(level, &t));
    padmix_fx_page_open(level, slot, w.stock.get_insert(on_chain, slot), &t, -1);
    ASSERT_TRUE(padmix_st().fx_page_open.load());
  }
  static std::string erase(int what, int knob = 0) {
    later().calls.clear();
    padmix_pending_st().erase_what = what;
    padmix_pending_st().erase_knob = knob;
    padmix_erase_auto();
    return later().calls;
  }
};

// From the strip: the volume (a pad's "Level") and the row's slot on/off.
TEST_F(PadmixErase, FromTheStrip) {
  struct {
    int level, row, what;
    const char* asked;
  } cases[] = {
      {PM_TRACK, 0, kVolume, "erase -1 7 Volume"},
      {PM_PAD, 0, kVolume, "erase 0 518 Level"},
      {PM_TRACK, 0, kOnOff, "erase -1 326 Insert 1 On/Off"},
      {PM_PAD, 1, kOnOff, "erase 0 1147 Insert 2 On/Off"},
      {PM_TRACK, 1, kOnOff, ""},     // an empty slot
      {PM_TRACK, 0, kPageKnob, ""},  // a page knob with no page open
  };
  for (auto& c : cases) {
    padmix_st().level = c.level, padmix_st().row = c.row;
    EXPECT_EQ(erase(c.what), c.asked) << c.level << " row " << c.row << " what " << c.what;
  }
}

// From the page: its own slot and strip whatever row the strip shows, a knob's parameter of
// that slot by the knob's name, on a program and on a pad.
TEST_F(PadmixErase, FromThePage) {
  padmix_st().level = PM_TRACK, padmix_st().row = 2;
  page(PM_TRACK, 0, chain);
  EXPECT_EQ(erase(kOnOff), "erase -1 326 Insert 1 On/Off");
  EXPECT_EQ(erase(kPageKnob, 1), "erase -1 24577 P2");  // 0x6000 + slot 0 + parameter 1
  padmix_st().level = PM_PAD;
  page(PM_PAD, 1, pad_chain);
  EXPECT_EQ(erase(kPageKnob, 2), "erase 0 12290 P3");  // 0x2000 + slot 1 x 0x1000 + parameter 2
  EXPECT_EQ(erase(kVolume), "erase 0 518 Level");
}

// A Kill EQ knob erases its band's parameter as "Kill EQ Low/Mid/High"; a band whose parameter
// lies past the effect's count asks nothing.
TEST_F(PadmixErase, KillEqBands) {
  padmix_st().level = PM_TRACK;
  page(PM_TRACK, 0, chain);
  uintptr_t fx = w.stock.get_insert(chain, 0);
  later_killeq_mark(fx, true);
  reinterpret_cast<fake_fx*>(fx)->count = 16;
  EXPECT_EQ(erase(kPageKnob, 0), "erase -1 24590 Kill EQ Low");   // parameter 14
  EXPECT_EQ(erase(kPageKnob, 2), "erase -1 24578 Kill EQ High");  // parameter 2
  reinterpret_cast<fake_fx*>(fx)->count = 8;  // the low band's parameter 14 lies past 8
  EXPECT_EQ(erase(kPageKnob, 0), "");
  EXPECT_EQ(erase(kPageKnob, 1), "");  // the mid band's 10 too
  later_killeq_clear();
}

// Nothing is asked when the page's slot holds another effect now, or the mixer model does not
// know the strip.
TEST_F(PadmixErase, NotAsked) {
  padmix_st().level = PM_TRACK;
  page(PM_TRACK, 0, chain);
  w.load(chain, 0, fx_kind::pad_fx);
  EXPECT_EQ(erase(kPageKnob, 0), "");
  w.load(chain, 0, fx_kind::delay);
  later().strip_known = 0;
  EXPECT_EQ(erase(kVolume), "");
}

}  // namespace
