// Pad Mix's pad lights while PAD FX is held, over fake stock answers.
#include <gtest/gtest.h>

#include <cstring>

#include "mixer/padmix/padmix.h"
#include "mixer/padmix/padmix_screen.h"
#include "mixer/padmix/padmix_state.h"

namespace {

uint32_t lights[16];
int overrides, releases, tracks = 3, current = 1;

int bank() { return 1; }
int current_pad() { return 18; }
uintptr_t program() { return 0x1000; }
int in_use(uintptr_t, int pad) { return pad == 20 || pad == 5; }
int track_rgb(uint32_t* c, int focus) {
  for (int i = 0; i < tracks; i++) c[i] = i == focus ? 0x111111 : 0x222222;
  return 1;
}
int current_track() { return current; }
int track_count() { return tracks; }
int submixes() { return 3; }
int override_lights(const uint32_t* c) {
  if (c) memcpy(lights, c, sizeof lights), overrides++;
  else releases++;
  return 1;
}

const padmix_leds_stock kStock{bank, current_pad, program, in_use, track_rgb, current_track, track_count, submixes,
                               override_lights};

}  // namespace

TEST(PadmixLeds, ColoursOfEachLevel) {
  padmix_leds_use(&kStock);
  padmix_shared& st = padmix_st();
  st.open = 1, st.padfx_held = 1;
  st.level = PM_PAD;
  padmix_track_leds();
  EXPECT_EQ(lights[2], 0xFF7600u);  // pad 18 of bank B
  EXPECT_EQ(lights[4], 0x061E28u);  // pad 20 holds a sample
  EXPECT_EQ(lights[5], 0u);         // pad 5 is in another bank
  EXPECT_EQ(padmix_leds_on(), 1);
  st.level = PM_TRACK;
  padmix_track_leds();
  EXPECT_EQ(lights[1], 0x111111u);
  EXPECT_EQ(lights[3], 0u);
  st.new_track_pending = 1;
  padmix_track_leds();
  EXPECT_EQ(lights[1], 0x222222u);  // no focus track
  EXPECT_EQ(lights[3], 0x00FF00u);  // the pseudo-strip
  st.level = PM_SUBMIX;
  padmix_track_leds();
  EXPECT_EQ(lights[0], 0xA000FFu);  // focus 0 while the model is absent
  EXPECT_EQ(lights[1], 0x100019u);
  EXPECT_EQ(lights[3], 0u);
  EXPECT_EQ(releases, 0);
  st.padfx_held = 0;
  padmix_track_leds();
  EXPECT_EQ(releases, 1);
  EXPECT_EQ(padmix_leds_on(), 0);
  padmix_track_leds();  // nothing held: nothing to release
  EXPECT_EQ(releases, 1);
  st.padfx_held = 1, st.level = PM_MASTER;
  padmix_track_leds();
  EXPECT_EQ(padmix_leds_on(), 0);
}
