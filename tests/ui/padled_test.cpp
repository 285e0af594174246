// The pad-light override and its audio tick over a stock controller in test memory, with
// recording stock functions.
#include "ui/padled.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/builds/layout.h"

namespace L = stock_layout;

namespace {

// The one pad number the fake `multisel_white` answers 1 for; -1 matches no pad. `SetUp` leaves it
// alone, so a test that sets it has to put -1 back or the next tests see a white pad.
int white_pad = -1;

// The stock's objects as plain bytes, chained by pointers that `SetUp` writes: the pad bank points
// to the controller, the controller to the lights. Sixteen strides behind the first light give
// each pad its own record.
struct fake_stock {
  alignas(8) uint8_t padbank[L::padbank_size] = {};
  alignas(8) uint8_t controller[L::ledctl_entries + 16 * L::pad_stride] = {};
  alignas(8) uint8_t lights[L::lights_first + 16 * L::pad_stride] = {};
} fake;

std::vector<std::string> calls;
// The colour each pad was last given, without its level. The fakes write it, and a test may
// overwrite an entry to see whether a tick paints it again.
uint32_t shown[16];

// Turns a light's address back into its place: `lights_first + 5 * pad_stride` bytes into `lights`
// gives 5.
int pad_of(uintptr_t light) { return int((light - uintptr_t(fake.lights) - L::lights_first) / L::pad_stride); }
uint8_t& lit() { return fake.controller[L::ledctl_lit]; }

// A colour word carries the colour in its low 32 bits and the level, as float bits, in the high
// 32. Only `set_colour` checks the level; `pad_colour` accepts bare colours too.
padled_stock recording() {
  padled_stock s{};
  s.set_colour = [](uintptr_t light, uint64_t c) {
    shown[pad_of(light)] = uint32_t(c);
    EXPECT_EQ(c >> 32, 0x3f800000u);  // level 1.0
  };
  s.bank_paint = [](uintptr_t c) {
    EXPECT_EQ(c, uintptr_t(fake.controller));
    lit() &= ~1;  // the stock painting the pads clears the lit byte
    // A colour no test requests, so finding it in `shown` proves that the stock's own painting ran
    // last.
    for (uint32_t& p : shown) p = 0x123456;
    calls.push_back("bank paint");
  };
  s.entry_float = [](uintptr_t, float v) { calls.push_back("entry " + std::to_string(int(v))); };
  s.pad_colour = [](uintptr_t light, uint64_t c) { shown[pad_of(light)] = uint32_t(c); };
  s.padbank_object = [] { return uintptr_t(fake.padbank); };
  return s;
}
// Global because tests change its members after `SetUp` has handed it over and rely on the change
// being seen without a second `padled_use_stock`.
padled_stock stock_calls;

struct PadLights : testing::Test {
  // The order matters: the reset comes before the white-pad answer is filled in, and `fake` is
  // blanked before the two pointers are written, since blanking would wipe them.
  void SetUp() override {
    padled_reset_for_tests();
    padled_up().multisel_white.fill([](int pad) { return int(pad == white_pad); });
    fake = {};
    uintptr_t c = uintptr_t(fake.controller), a = uintptr_t(fake.lights);
    memcpy(fake.padbank + L::padbank_controller, &c, sizeof c);
    memcpy(fake.controller + L::ledctl_lights, &a, sizeof a);
    calls.clear();
    for (uint32_t& p : shown) p = 0;
    stock_calls = recording();
    padled_use_stock(stock_calls, 0);
  }
  static std::vector<uint32_t> colours(uint32_t rgb) { return std::vector<uint32_t>(16, rgb); }
};

}  // namespace

// `SetUp` has already supplied the stock functions, so a second reset is needed to get back to the
// state in which a request is refused with 0.
TEST_F(PadLights, NothingIsStoredBeforeInit) {
  padled_reset_for_tests();
  EXPECT_EQ(padled_override(colours(1).data()), 0);
}

TEST_F(PadLights, RepeatedRequestsPaintOnceAndAChangedColourOnceMore) {
  auto green = colours(0x00ff00);
  EXPECT_EQ(padled_override(green.data()), 1);
  EXPECT_EQ(padled_override(green.data()), 1);
  padled_audio_tick();
  EXPECT_EQ(calls.size(), 16u);  // the stock's pad entries are set once, before the first paint
  EXPECT_EQ(calls[0], "entry 0");
  EXPECT_EQ(shown[7], 0x00ff00u);
  EXPECT_EQ(lit() & 1, 1);
  // Spoils the record without touching the lit byte. A tick that painted would bring green back,
  // so the 0 that stays shows the tick skipped painting.
  shown[7] = 0;
  padled_audio_tick();  // nothing changed: nothing painted
  EXPECT_EQ(shown[7], 0u);
  green[3] = 0xff0000;
  padled_override(green.data());
  padled_audio_tick();
  EXPECT_EQ(shown[3], 0xff0000u);
  // Only pad 3 changed, yet pad 7 has lost its spoiled 0: one changed colour repaints the whole
  // set. The 16 entry calls are not repeated.
  EXPECT_EQ(shown[7], 0x00ff00u);
  EXPECT_EQ(calls.size(), 16u);
}

TEST_F(PadLights, ReleasingRestoresTheStockColoursAndClearsTheLitByte) {
  padled_override(colours(0x00ff00).data());
  padled_audio_tick();
  // Null gives the pads back. Nothing is restored until the next tick, which has the stock paint
  // its bank; that call also clears the lit byte.
  padled_override(nullptr);
  padled_audio_tick();
  EXPECT_EQ(calls.back(), "bank paint");
  EXPECT_EQ(lit() & 1, 0);
  EXPECT_EQ(shown[0], 0x123456u);
}

TEST_F(PadLights, AStockRepaintUnderneathIsPaintedOverAtTheNextTick) {
  padled_override(colours(0x00ff00).data());
  padled_audio_tick();
  // Plays a stock repaint: the cleared lit byte is what tells the tick, as the requested colours
  // are still the same.
  lit() = 0;
  shown[2] = 0x777777;
  padled_audio_tick();
  EXPECT_EQ(shown[2], 0x00ff00u);
  EXPECT_EQ(lit() & 1, 1);
}

TEST_F(PadLights, TheBankSelectionLiftsTheOverrideUntilItEnds) {
  // The fake has to store the flag in the controller, as the stock would, so that later ticks can
  // find the bank selection still on.
  stock_calls.bank_mode = [](uintptr_t c, int on) { fake.controller[L::ledctl_bank_mode] = on ? 1 : 0; (void)c; };
  padled_override(colours(0x00ff00).data());
  padled_audio_tick();
  padled_pbsmode(uintptr_t(fake.controller), 1);
  padled_audio_tick();
  EXPECT_EQ(shown[0], 0x123456u);  // the stock's bank colours
  padled_audio_tick();
  EXPECT_EQ(calls.back(), "bank paint");
  // No new `padled_override` follows, so the green at the next tick comes from the request stored
  // before the selection began.
  padled_pbsmode(uintptr_t(fake.controller), 0);
  padled_audio_tick();
  EXPECT_EQ(shown[0], 0x00ff00u);
}

TEST_F(PadLights, AMultiSelectedPadLightsWhiteOthersKeepTheirColour) {
  white_pad = 5;
  uintptr_t light5 = uintptr_t(fake.lights) + L::lights_first + 5 * L::pad_stride;
  // The light stays the same in both calls and only the cell changes: 5 matches `white_pad` and
  // gives white, 4 does not and the passed colour goes through.
  padled_msel_cell = 5;
  padled_msel(light5, padled_colour_word(0x00ff00) & 0xffffffff);
  EXPECT_EQ(shown[5], 0xffffffu);
  padled_msel_cell = 4;
  padled_msel(light5, 0x00ff00);
  EXPECT_EQ(shown[5], 0x00ff00u);
  white_pad = -1;
}

// Stock 1.3.0 calls the colour function plainly: the pad is the one its light notes, which need
// not be the light's place (Step Edit lights pads of any bank).
TEST_F(PadLights, PlainColourCallsTakeThePadTheLightNotes) {
  stock_calls.light_pad = L::build_130.padlight_pad;
  uintptr_t light5 = uintptr_t(fake.lights) + L::lights_first + 5 * L::pad_stride;
  auto note = [&](int32_t pad) { memcpy(reinterpret_cast<void*>(light5 + L::build_130.padlight_pad), &pad, 4); };
  white_pad = 21;
  // Pad 21 is place 5 of the second bank (16 + 5), and the light's address is place 5 both times.
  // Only the noted number differs, so white for 21 and not for 5 shows which one is used.
  for (int32_t pad : {21, 5}) {
    note(pad);
    padled_msel_plain(light5, 0x00ff00);
    EXPECT_EQ(shown[5], pad == 21 ? 0xffffffu : 0x00ff00u) << pad;
  }
  // Cleared before the Step Edit half, so that white there can come only from `padled_pv_pad(21)`.
  white_pad = -1;
  alignas(8) uint8_t stepedit[L::pvlights_events + 16] = {};
  padled_pv_pad(21);
  for (int32_t pad : {21, 5}) {
    note(pad);
    padled_se(uintptr_t(stepedit));
    padled_pv_plain(light5, 0x101010);
    EXPECT_EQ(shown[5], pad == 21 ? 0xffffffu : 0x101010u) << pad;
  }
  padled_pv_pad(-1);
}

// The stock's Step Edit lighting paints without clearing the lit byte: under a painted override
// each of its pads gets the override's colour, and the stock's again once the override is gone.
TEST_F(PadLights, StepEditLightingUnderTheOverrideKeepsItsColours) {
  alignas(8) uint8_t stepedit[L::pvlights_events + 16] = {};
  uintptr_t light3 = uintptr_t(fake.lights) + L::lights_first + 3 * L::pad_stride;
  // One light painted by Step Edit: `padled_se` announces the object, the cell names the pad, and
  // `padled_pv` then passes the colour.
  auto stock_paint = [&] {
    padled_se(uintptr_t(stepedit));
    padled_pv_cell = 3;
    padled_pv(light3, padled_colour_word(0x101010));
  };
  auto orange = colours(0xffb060);
  padled_override(orange.data());
  // The override is requested but no tick has painted it, so the stock's colour still goes
  // through; the same call after the tick gives orange.
  stock_paint();
  EXPECT_EQ(shown[3], 0x101010u) << "not painted yet";
  padled_audio_tick();
  stock_paint();
  EXPECT_EQ(shown[3], 0xffb060u);
  padled_override(nullptr);
  padled_audio_tick();
  stock_paint();
  EXPECT_EQ(shown[3], 0x101010u);
}

TEST_F(PadLights, TheTickNeverSeesAHalfWrittenRecord) {
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    uint32_t a[16], b[16];
    // Each record has a single colour, so a record read while half written would show as two pads
    // that differ.
    for (int i = 0; i < 16; i++) a[i] = 0x111111, b[i] = 0x222222;
    for (int n = 0; !stop.load(); n++) padled_override(n & 1 ? a : b);
  });
  for (int t = 0; t < 20000; t++) {
    padled_audio_tick();
    for (int p = 1; p < 16; p++) ASSERT_EQ(shown[p], shown[0]) << "tick " << t;
  }
  // The writer loops until it sees this flag, so it must be set before the join.
  stop = true;
  writer.join();
}
