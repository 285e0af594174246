// Scale mode's rules on what the stock hands them: any held-entry floats (NaN, infinities), any
// recorded event bytes and any settings in range. The arpeggiator only ever chooses a held entry,
// written tunes stay in -120..120, and a chord name always ends inside its buffer.
#include <cmath>

#include "sample/scale.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_input in{data, size};
  scale_params p{in.small(0, 11), in.small(0, 9), in.small(0, 4), in.small(0, 9), in.small(-1, 127)};
  int mode = in.small(0, 8), octaves = in.small(0, 3);
  float held[64];
  for (float& h : held) h = in.take<float>();
  scale_arp_state s;
  int64_t now = 0;
  for (int step = 0; step < 8; step++) {
    now += in.byte() * 4;
    int tune = 0;
    int j = scale_arp_step(&s, p, mode, octaves, held, 64, now, &tune);
    if (j < -1 || j > 63 || (j >= 0 && !(held[j] > 0))) __builtin_trap();
  }
  scale_call_context c;
  c.forced_pad = in.small(-1, 15);
  c.forced_tune = in.take<int32_t>();
  int tune = 0;
  if (scale_map_decide(&c, p, 1, in.take<int32_t>(), 0x1000, &tune) != 1 || tune < -120 || tune > 120) __builtin_trap();
  char name[24];
  scale_chord_name(p, in.small(0, 15), name, sizeof name);
  if (!memchr(name, 0, sizeof name)) __builtin_trap();
  scale_l16_event e{in.take<float>(), in.byte() & 1, in.byte(), in.byte() & 1, in.byte(), in.byte() & 1};
  int level = scale_l16_level_of(in.small(0, 4), e, in.byte() & 1, p, in.byte() & 1, in.small(-4, 20));
  if (level < -1 || level > 15) __builtin_trap();
  return 0;
}
