// Soft takeover of the screen knobs K1 to K3 and the fader: absolute knob values become
// parameter changes without jumps (pickup, scale or jump), and turn counters tell a screen
// whether its knob was turned elsewhere since it last saw it.
#pragma once
#include <time.h>

#include <atomic>

#include "core/common.h"

enum ktake_mode { kTakePickup = 0, kTakeScale = 1, kTakeJump = 2 };

// One per knob and screen, owned by the screen module.
struct ktake_state {
  int32_t target_id;
  int32_t caught;
  float last_knob;   // 0..1, -1 none
  float scaled;      // the scale mode's value, -1 none
  float written;     // last value the caller wrote, -1 none
  timespec written_time;
  float offset;      // target minus knob after a refused move, 0 none
  timespec offset_time;
};

// One per knob and screen: the physical knob as this screen last saw it.
struct kphys_state {
  std::atomic<int32_t> has_value;
  int32_t last_cc;
  int32_t snapshot;  // the turn counter then
  int32_t knob;
};
static_assert(sizeof(kphys_state) == 16);

BKN_EXPORT void ktake_reset(ktake_state* s, int target_id);
BKN_EXPORT int ktake_apply(ktake_state* s, int mode, int steps, float* out, float knob, float target);
// The CC dispatcher counts every turn of K1..K3 (0..2) and the fader (3) before any screen.
BKN_EXPORT void ktake_cc(int knob);
BKN_EXPORT void kphys_cc(kphys_state* k, int knob);
BKN_EXPORT int ktake_knob(ktake_state* s, int mode, kphys_state* k, int cc, int steps, float* out, float target);
// A knob over a list: the new index, or -1.
BKN_EXPORT int ktake_index(ktake_state* s, int mode, kphys_state* k, int cc, int current, int count);
BKN_EXPORT int ktake_outside(ktake_state* s, float target);
BKN_EXPORT void ktake_wrote(ktake_state* s, float value);
BKN_EXPORT float ktake_indicator(const ktake_state* s);
BKN_EXPORT int ktake_arrow_key(ktake_state* const* states);

// Tests drive time (milliseconds); the default is CLOCK_MONOTONIC.
void ktake_use_clock(int64_t (*now_ms)());
