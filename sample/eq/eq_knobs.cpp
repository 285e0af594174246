// The knob page controller every five-value knob page shares: soft takeover on K1 to K3, fine
// encoder steps with a snap to the centre, a SHIFT pair on K2, a read-back guard of 500 ms after
// a write (the stock applies posted writes later) and at most one automation erase a second.
#include <math.h>
#include <time.h>

#include <algorithm>
#include <atomic>

#include "sample/eq/eq.h"
#include "ui/ktake.h"

namespace {

constexpr int kValues = 5;
constexpr int64_t kGuardMs = 500, kEraseGapMs = 1000;

int64_t monotonic_ms() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}
int64_t (*now_ms)() = monotonic_ms;
int default_mode() { return kTakePickup; }
int (*takeover_mode)() = default_mode;

std::atomic<int> focus;
ktake_state takes[kValues];
kphys_state phys[3];
// The takeover state each physical knob last drove, null after a reset; eq_knob_indicator reads it
// for the drawing.
std::atomic<ktake_state*> bound[3];
std::atomic<uintptr_t> take_target;
std::atomic<uintptr_t> recent_target;
std::atomic<float> recent_value[kValues];
std::atomic<int64_t> recent_time[kValues];
int prev_k2 = -1;
int64_t last_erase = -1000000;

void reset_takes() {
  for (int i = 0; i < kValues; i++) ktake_reset(&takes[i], i);
  for (auto& b : bound) b = nullptr;
}

void remember(const eq_knob_page* p, int index, float v) {
  if (recent_target.load() != p->target) {
    // A new target voids all five remembered values, so one pad's write is not shown as another's.
    // Half of INT64_MIN is long past, yet subtracting it from the clock does not overflow.
    for (auto& t : recent_time) t = INT64_MIN / 2;
    recent_target = p->target;
  }
  recent_value[index] = v;
  recent_time[index] = now_ms();
  p->set(p->target, index, v);
}

void pair_move(const eq_knob_page* p, float d) {
  for (int index : {3, 4}) remember(p, index, std::clamp(eq_knob_cur(p, index) + d, 0.0f, 1.0f));
}

}  // namespace

float eq_knob_cur(const eq_knob_page* p, int index) {
  if (!p || index < 0 || index >= kValues) return 0;
  if (p->target == recent_target.load() && now_ms() - recent_time[index].load() < kGuardMs) return recent_value[index];
  return p->get(p->target, index);
}

void eq_knobs_open() {
  reset_takes();
  take_target = 0;
  prev_k2 = -1;
  focus = 0;
}

// Adding 2 modulo 3 is one step back: from 0 to 2.
void eq_focus_step(int backwards) { focus = (focus.load() + (backwards ? 2 : 1)) % 3; }
int eq_knob_focus() { return focus.load(); }

float eq_knob_indicator(int knob) {
  if (knob < 0 || knob > 2) return 0;
  const ktake_state* s = bound[knob].load();
  return s ? ktake_indicator(s) : 0;
}

// Controller 100 is the relative encoder, and 16 to 18 are K1 to K3 with absolute positions. These
// return 1 even when there is nothing to edit; other controllers return 0.
int eq_knobs_cc(const eq_knob_page* p, int cc, int value, int shift, int erase) {
  if (cc == 100) {
    // Seven-bit two's complement: 1 is one step up, 127 is one step down.
    int steps = value < 64 ? value : value - 128;
    if (erase || !p || !p->target || steps == 0) return 1;
    float d = float(steps) / 127;
    int f = focus.load();
    int index = !shift ? f : (f == 0 ? 3 : 4);
    if (shift && f == 1) {
      pair_move(p, d);
    } else {
      float v = std::clamp(eq_knob_cur(p, index) + d, 0.0f, 1.0f);
      // The snap reaches less than half a step, so it cannot trap the value: 0.502 becomes 0.5,
      // and the next step leads to 0.508.
      if (fabsf(v - 0.5f) < 0.5f / 127) v = 0.5f;
      remember(p, index, v);
    }
    prev_k2 = -1;
    return 1;
  }
  if (cc < 16 || cc > 18) return 0;
  if (!p || !p->target) return 1;
  int c = cc - 16;
  if (erase) {
    int64_t now = now_ms();
    if (now - last_erase > kEraseGapMs && p->erase) p->erase(!shift ? c : (c == 2 ? 4 : 3));
    // Restarted by suppressed turns too, so a knob kept in motion erases once, until it has rested
    // for over a second.
    last_erase = now;
    return 1;
  }
  focus = c;
  if (shift && c == 1) {
    // The first message after a reset only sets the reference. Going from 60 to 70 then moves both
    // values by 10 / 127, about 0.079.
    if (prev_k2 >= 0) pair_move(p, float(value - prev_k2) / 127);
    prev_k2 = value;
    return 1;
  }
  prev_k2 = -1;
  // Takeover states belong to one target; kept for another, they would compare the knobs with the
  // old target's values.
  if (take_target.load() != p->target) {
    reset_takes();
    take_target = p->target;
  }
  int index = !shift ? c : (c == 0 ? 3 : 4);
  float e = eq_knob_cur(p, index);
  ktake_state* s = &takes[index];
  kphys_cc(&phys[c], c);
  bound[c] = s;
  ktake_outside(s, e);
  float out = e;
  if (ktake_knob(s, takeover_mode(), &phys[c], value, 0, &out, e)) {
    // No seven-bit position is exactly 0.5: 63 / 127 is 0.496 and 64 / 127 is 0.504. The window of
    // 0.0059 pulls both to the centre.
    if (fabsf(out - 0.5f) < 0.75f / 127) out = 0.5f;
    // A result equal to the current value is not written, which spares the stock needless edits.
    if (fabsf(out - e) >= 0.0001f) {
      remember(p, index, out);
      ktake_wrote(s, out);
    }
  }
  return 1;
}

void eq_knobs_use_clock(int64_t (*clock)()) { now_ms = clock ? clock : monotonic_ms; }
void eq_knobs_use_mode(int (*mode)()) { takeover_mode = mode ? mode : default_mode; }
