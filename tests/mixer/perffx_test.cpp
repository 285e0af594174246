// The performance-effect guard over fake stock objects laid out as the stock build lays them
// out: which caches are cleared before an effect leaves a master slot, what is filled again
// after, the COMPRESSOR meter, the Flex Beat timer and the bounded handler list.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "core/builds/layout.h"
#include "mixer/perffx.h"

namespace {
namespace L = stock_layout;

// Objects as the stock lays them out, in words.
struct words {
  uint64_t w[8] = {};
  uintptr_t at() { return uintptr_t(w); }
  uint64_t& field(size_t offset) { return w[offset / 8]; }
};

const unsigned char effect_bytes[4] = {};
const uintptr_t kFx1 = uintptr_t(&effect_bytes[0]), kFx2 = uintptr_t(&effect_bytes[1]), kFx3 = uintptr_t(&effect_bytes[2]);
const uint64_t kScreenClass = 0x5100, kMeterClass = 0x5200, kFlexClass = 0x5300;

uintptr_t chain[8];
const uintptr_t kChain = uintptr_t(chain), kMaster = 0x7000;
std::vector<uintptr_t> resets, inner_resets;
std::vector<std::pair<uintptr_t, int>> scans, restarts;
std::vector<std::pair<uintptr_t, uintptr_t>> refreshes;

uint64_t stock_nothing(uint64_t self, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t) { return self; }

perffx_stock fresh_stock() {
  perffx_stock s{};
  for (auto& f : s.stock) f = stock_nothing;
  s.get_insert = [](uintptr_t c, int slot) { return slot >= 0 && slot < 8 ? reinterpret_cast<uintptr_t*>(c)[slot] : 0; };
  s.count_inserts = [](uintptr_t) { return 8; };
  s.padfx_reset = [](uintptr_t props, int) {
    resets.push_back(props);
    reinterpret_cast<uint64_t*>(props)[L::padfx_effect / 8] = 0;
  };
  s.padfx_scan = [](uintptr_t, uintptr_t master, int slot) { scans.push_back({master, slot}); };
  s.handler_reset = [](uintptr_t inner, int) { inner_resets.push_back(inner); };
  s.handler_refresh = [](uintptr_t h, uintptr_t owner) { refreshes.push_back({h, owner}); };
  s.flexbeat_restart = [](uintptr_t, uintptr_t, int, int slot) { restarts.push_back({kMaster, slot}); };
  s.uid = [](uintptr_t) { return 0x43434d50u; };
  s.cscreen_class = kScreenClass;
  s.meter_class = kMeterClass;
  s.flexbeat_class = kFlexClass;
  s.guard = s.keeper = 1;
  return s;
}

class Perffx : public ::testing::Test {
 protected:
  perffx_stock stock = fresh_stock();
  void SetUp() override {
    perffx_reset();
    perffx_use(&stock);
    for (auto& s : chain) s = 0;
    resets.clear(), inner_resets.clear(), scans.clear(), restarts.clear(), refreshes.clear();
  }
  void handler(words& h, words& inner, uintptr_t effect, uintptr_t owner) {
    h.field(L::handler_effect) = effect;
    h.field(L::handler_inner) = inner.at();
    h.field(L::handler_owner) = owner;
    perffx_on_hctor(h.at(), 0, 0, effect, 0, 0, 0, 0);
  }
  void change(int slot, uintptr_t effect) {
    perffx_pre(kChain, slot, effect);
    chain[slot] = effect;
    perffx_post(kChain, kMaster);
  }
};

}  // namespace

// The Pad FX leaves slot 0: its properties are reset first and scan the whole master after.
TEST_F(Perffx, TheLeavingPadFxResetsItsPropertiesAndTheyScanAgain) {
  words props;
  props.field(L::padfx_effect) = kFx1;
  perffx_on_pctor(props.at(), 0, 0, 0, 0, 0, 0, 0);
  EXPECT_EQ(perffx_padfx_props(), props.at());
  chain[0] = kFx1;
  change(0, 0);
  EXPECT_EQ(resets, std::vector<uintptr_t>{props.at()});
  ASSERT_EQ(scans.size(), 8u);
  EXPECT_EQ(scans[7], std::make_pair(kMaster, 7));
  // a change in which nothing of theirs leaves touches nothing, nor scans
  scans.clear();
  chain[4] = kFx2;
  props.field(L::padfx_effect) = kFx2;
  change(1, kFx3);  // an empty slot
  change(1, kFx3);  // the slot holds the new effect already
  chain[5] = kFx2;
  change(4, 0);     // the effect stays in another slot
  EXPECT_EQ(resets.size(), 1u);
  EXPECT_TRUE(scans.empty());
  // destroyed properties are forgotten
  perffx_on_pdtor0(props.at(), 0, 0, 0, 0, 0, 0, 0);
  EXPECT_EQ(perffx_padfx_props(), 0u);
}

// An insert handler of the leaving effect: its inner object is reset and it is refreshed from its
// owner after; the COMPRESSOR screen on that handler has its meter drop the effect, unless the
// screen or the meter is not of its class.
TEST_F(Perffx, HandlersAndTheCompressorMeterLetGo) {
  words h, inner, other, other_inner, screen;
  handler(h, inner, kFx1, kMaster);
  handler(other, other_inner, kFx2, kMaster);
  screen.field(0) = kScreenClass;
  screen.field(L::cscreen_handler) = h.at();
  screen.field(L::cscreen_meter) = kMeterClass;
  screen.field(L::cscreen_meter + L::meter_effect) = kFx1;
  perffx_on_csetup(screen.at(), h.at(), 0, 0, 0, 0, 0, 0);
  EXPECT_EQ(perffx_cscreen(), screen.at());
  chain[2] = kFx1;
  chain[3] = kFx2;
  change(2, 0);
  EXPECT_EQ(inner_resets, std::vector<uintptr_t>{inner.at()});
  EXPECT_EQ(screen.field(L::cscreen_meter + L::meter_effect), 0u);
  EXPECT_EQ(refreshes, (std::vector<std::pair<uintptr_t, uintptr_t>>{{h.at(), kMaster}}));
  // the meter of a screen or meter of another class is left alone
  for (uint64_t* wrong : {&screen.field(0), &screen.field(L::cscreen_meter)}) {
    uint64_t kept = *wrong;
    *wrong = 0x9999;
    screen.field(L::cscreen_handler) = other.at();
    screen.field(L::cscreen_meter + L::meter_effect) = kFx2;
    chain[3] = kFx2;
    change(3, 0);
    EXPECT_EQ(screen.field(L::cscreen_meter + L::meter_effect), kFx2);
    *wrong = kept;
  }
  EXPECT_EQ(inner_resets.size(), 3u);
}

// Eight handlers are tracked; a ninth is not (so not guarded) until a destructor frees a slot.
TEST_F(Perffx, EightHandlersAtMost) {
  words h[9], inner[9];
  for (int i = 0; i < 9; i++) handler(h[i], inner[i], kFx1, kMaster);
  h[8].field(L::handler_effect) = kFx2;
  chain[0] = kFx2;
  change(0, 0);
  EXPECT_TRUE(inner_resets.empty());
  perffx_on_hdtor1(h[3].at(), 0, 0, 0, 0, 0, 0, 0);
  perffx_on_hctor(h[8].at(), 0, 0, kFx2, 0, 0, 0, 0);
  chain[0] = kFx2;
  change(0, 0);
  EXPECT_EQ(inner_resets, std::vector<uintptr_t>{inner[8].at()});
}

// Without the guard nothing is cleared.
TEST_F(Perffx, NoGuardNoClearing) {
  words props;
  props.field(L::padfx_effect) = kFx1;
  perffx_on_pctor(props.at(), 0, 0, 0, 0, 0, 0, 0);
  stock.guard = 0;
  chain[0] = kFx1;
  change(0, 0);
  EXPECT_TRUE(resets.empty());
  EXPECT_TRUE(scans.empty());
}

// A change of row 2 restarts the Flex Beat's timer where the Flex Beat sits, when not on row 2.
TEST_F(Perffx, TheFlexBeatTimerFollowsItsSlot) {
  words props, link;
  props.field(0) = kFlexClass;
  props.field(L::flexbeat_link) = link.at();
  link.field(L::link_effect) = kFx1;
  perffx_on_fbctor(props.at(), 0, 0, 0, 0, 0, 0, 0);
  chain[3] = kFx1;
  perffx_flexbeat_keep(kChain, kMaster, 1);
  EXPECT_EQ(restarts, (std::vector<std::pair<uintptr_t, int>>{{kMaster, 3}}));
  restarts.clear();
  perffx_flexbeat_keep(kChain, kMaster, 2);  // not row 2
  chain[3] = 0;
  chain[1] = kFx1;
  perffx_flexbeat_keep(kChain, kMaster, 1);  // on row 2: the stock started it
  chain[1] = 0;
  perffx_flexbeat_keep(kChain, kMaster, 1);  // not on the master
  link.field(L::link_effect) = 0;
  perffx_flexbeat_keep(kChain, kMaster, 1);  // no Flex Beat
  link.field(L::link_effect) = kFx1;
  chain[5] = kFx1;
  props.field(0) = 0x9999;
  perffx_flexbeat_keep(kChain, kMaster, 1);  // another class
  stock.keeper = 0;
  props.field(0) = kFlexClass;
  perffx_flexbeat_keep(kChain, kMaster, 1);  // no keeper
  EXPECT_TRUE(restarts.empty());
}
