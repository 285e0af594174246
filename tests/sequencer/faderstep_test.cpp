// The fader's answers over a fake responder, owner, menu and step fader.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/builds/layout.h"
#include "sequencer/faderstep.h"

namespace L = stock_layout;

namespace {

// Starts with responder, owner and menu active, mapping 6 and the step fader inactive, so a test
// changes just the word it is about. The switch object points at both faders.
struct fake {
  alignas(8) uint8_t responder[L::fader_size] = {}, step[L::fader_size] = {}, owner[16] = {}, menu[L::fmenu_size] = {};
  alignas(8) uint8_t switcher[24] = {};
  static void put32(uint8_t* at, uint32_t v) { memcpy(at, &v, 4); }
  static void put_ptr(uint8_t* at, const void* p) { memcpy(at, &p, sizeof p); }
  fake() {
    put_ptr(responder + L::fader_owner, owner);
    put_ptr(responder + L::fader_menu, menu);
    put32(responder + L::fader_flags, L::fader_active_bit);
    put32(owner + L::fowner_flags, L::fader_active_bit);
    put32(menu + L::fmenu_flags, L::fader_active_bit);
    put32(menu + L::fmenu_mapping, 6);
    put32(step + L::fader_flags, 0);
    put_ptr(switcher + L::fswitch_fader, responder);
    put_ptr(switcher + L::fswitch_step_fader, step);
  }
  // The address of the main fader's responder; the step fader's is passed on its own.
  uintptr_t r() const { return uintptr_t(responder); }
};

}  // namespace

TEST(FaderStep, StateLineShowsBitsAndUnreadableWords) {
  fake f;
  char line[160];
  faderstep_state_text(line, sizeof line, 64, f.r(), uintptr_t(f.step));
  EXPECT_STREQ(line, "faderstep: FADER 64 fr on 1 g110 1 menu-on 1 sfr on 0 map 6\n");
  // A flags word of all ones is reported as -1, not as on, although its active bit is set. The
  // zero step fader address below also gives -1, while the mapping is still read as 6.
  fake::put32(f.menu + L::fmenu_flags, 0xffffffff);
  faderstep_state_text(line, sizeof line, 3, f.r(), 0);
  EXPECT_STREQ(line, "faderstep: FADER 3 fr on 1 g110 1 menu-on -1 sfr on -1 map 6\n");
  // With no responder there is no way to the owner or the menu, so each of their values is -1 too.
  faderstep_state_text(line, sizeof line, 0, 0, 0);
  EXPECT_STREQ(line, "faderstep: FADER 0 fr on -1 g110 -1 menu-on -1 sfr on -1 map -1\n");
}

TEST(FaderStep, FaderOnUnlessItsMenuIsInactive) {
  fake f;
  // A null responder counts as on, as does one without a menu further down; only a menu that is
  // there and inactive turns the fader off.
  EXPECT_EQ(faderstep_fader_on_at(0), 1);
  EXPECT_EQ(faderstep_fader_on_at(f.r()), 1);
  fake::put32(f.menu + L::fmenu_flags, 0);
  EXPECT_EQ(faderstep_fader_on_at(f.r()), 0);
  fake::put_ptr(f.responder + L::fader_menu, nullptr);
  EXPECT_EQ(faderstep_fader_on_at(f.r()), 1) << "no menu";
}

// The switch object's responder once seen (none when it holds none), else the located one; the switch keeps the fader
// only when Step Edit opens, the fader follows and both responders exist.
TEST(FaderStep, SwitchAndResponderChoice) {
  fake f;
  // 0x1234 is not a real object; it is only handed back and compared.
  EXPECT_EQ(faderstep_responder_of(0, 0x1234), 0x1234u);
  EXPECT_EQ(faderstep_responder_of(uintptr_t(f.switcher), 0x1234), f.r());
  fake::put_ptr(f.switcher + L::fswitch_fader, nullptr);
  EXPECT_EQ(faderstep_responder_of(uintptr_t(f.switcher), 0x1234), 0u) << "after a switch the located one no longer counts";
  // The first row meets all four conditions, and each later row breaks exactly one of them.
  const struct {
    int opens, follow;
    uintptr_t fr, sfr;
    int keeps;
  } cases[] = {{1, 1, 0x10, 0x20, 1}, {0, 1, 0x10, 0x20, 0}, {1, 0, 0x10, 0x20, 0}, {1, 1, 0, 0x20, 0},
               {1, 1, 0x10, 0, 0}};
  for (const auto& c : cases)
    EXPECT_EQ(faderstep_switch_keeps(c.opens, c.follow, c.fr, c.sfr), c.keeps) << c.opens << c.follow << c.fr << c.sfr;
  EXPECT_STREQ(faderstep_label("Kit Volume"), "Track Volume");
  // The label is replaced only on an exact match, so a longer name that starts the same comes back
  // unchanged.
  EXPECT_STREQ(faderstep_label("Kit Volume 2"), "Kit Volume 2");
}
