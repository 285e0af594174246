/*
 * Decides what a knob turn does to a parameter that may no longer match the knob's position.
 * ktake_knob takes the previous reading from kphys_state, puts it into ktake_state and lets
 * ktake_apply wait, scale or pass the value through; ktake_index wraps that for lists. A turn must
 * reach ktake_cc once before kphys_cc, which compares the shared counter with its snapshot to see
 * whether the last reading still holds. Callers report their writes through ktake_wrote, so that
 * later differences can count as outside changes.
 */
#include "ui/ktake.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/bklog.h"

namespace {

constexpr int64_t kRearmMs = 400, kIndicatorMs = 1000;

constinit std::atomic<uint32_t> turns[4];

int64_t monotonic_ms() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}
constinit std::atomic<int64_t (*)()> clock_fn = monotonic_ms;

timespec stamp() {
  int64_t ms = clock_fn.load()();
  return {time_t(ms / 1000), long(ms % 1000) * 1000000};
}

int64_t age_ms(const timespec& t) { return clock_fn.load()() - (int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000); }

bool debug() {
  static const bool on = [] {
    const char* v = getenv("BRAKMOD_DEBUG");
    return v && v[0] == '1';
  }();
  return on;
}

// Pickup, scaling and the write time start again: the value moved by other means.
void rearm(ktake_state* s) {
  s->caught = 0;
  s->offset = 0;
  s->scaled = -1;
  s->written = -1;
}

bool moved_elsewhere(const ktake_state* s, float target) {
  return s->written != -1 && age_ms(s->written_time) >= kRearmMs && std::fabs(target - s->written) > 0.001f;
}

// The pickup rule: the knob meets the target, or crosses it.
bool catches(float p, float k, float target, int steps) {
  int d = p == -1 ? 0 : (k > p) - (k < p);
  float tolerance = steps >= 2 ? 8.0f / float(steps - 1) : 0.0f;
  bool toward = (d <= 0 && k <= target) || d == 0 || (d > 0 && k >= target);
  if (toward && std::fabs(k - target) <= tolerance) return true;
  // A fast turn from 0.2 to 0.8 catches a target of 0.5 though neither reading is near it.
  return p != -1 && target >= std::min(p, k) && target <= std::max(p, k);
}

}  // namespace

void ktake_use_clock(int64_t (*now_ms)()) { clock_fn.store(now_ms ? now_ms : monotonic_ms); }

void ktake_reset(ktake_state* s, int target_id) {
  s->target_id = target_id;
  s->last_knob = -1;
  rearm(s);
}

int ktake_apply(ktake_state* s, int mode, int steps, float* out, float k, float target) {
  float p = s->last_knob;
  s->last_knob = k;
  s->offset = 0;
  float v = k;
  if (mode == kTakeScale) {
    // Without a direction there is no gain. With knob values in 0..1, the branch taken below then
    // never divides by zero.
    if (p == -1 || k == p) return 0;
    float from = s->scaled != -1 ? s->scaled : target;
    // The value reaches its end when the knob does: from 0.5, with the knob going 0.2 to 0.6, the
    // gain is 0.5 / 0.8 = 0.625 and v is 0.75.
    float gain = k > p ? (1 - from) / (1 - p) : from / p;
    v = std::clamp(from + (k - p) * std::max(gain, 0.15f), 0.0f, 1.0f);
    // Kept before rounding, so small turns add up even when the steps are coarse.
    s->scaled = v;
  } else if (mode == kTakePickup && !s->caught) {
    if (!catches(p, k, target, steps)) {
      s->offset = target - k;
      s->offset_time = stamp();
      return 0;
    }
    s->caught = 1;
  }
  if (steps > 1) v = std::nearbyint(v * float(steps - 1)) / float(steps - 1);
  *out = v;
  return 1;
}

void ktake_cc(int knob) {
  if (knob >= 0 && knob < 4) turns[knob].fetch_add(1);
}

void kphys_cc(kphys_state* k, int knob) {
  if (knob < 0 || knob >= 4) return;
  int32_t now = int32_t(turns[knob].load());
  // With snapshot 7, counter 8 is this turn alone; 10 means two turns went by unseen.
  if (now != k->snapshot + 1) k->has_value.store(0);  // turned elsewhere meanwhile
  k->snapshot = now;
  k->knob = knob;
}

int ktake_knob(ktake_state* s, int mode, kphys_state* k, int cc, int steps, float* out, float target) {
  int previous = k->has_value.exchange(1) ? k->last_cc : -1;
  k->last_cc = cc;
  s->last_knob = previous < 0 ? -1 : float(previous) / 127;
  int wrote = ktake_apply(s, mode, steps, out, float(cc) / 127, target);
  if (debug())
    bkn_log("ktake: K%d %d last %d mode %d st %d cur %.3f -> %s %.3f\n", k->knob + 1, cc, previous, mode, steps,
            target, wrote ? "set" : "wait", wrote ? *out : s->offset);
  return wrote;
}

int ktake_index(ktake_state* s, int mode, kphys_state* k, int cc, int current, int count) {
  if (count < 2) return -1;
  float x = float(count - 1), at = float(current) / x;
  if (moved_elsewhere(s, at)) rearm(s);
  float v;
  if (!ktake_knob(s, mode, k, cc, count, &v, at)) return -1;
  int index = int(std::lround(v * x));
  if (index == current) return -1;
  ktake_wrote(s, float(index) / x);
  return index;
}

int ktake_outside(ktake_state* s, float target) {
  if (!moved_elsewhere(s, target)) return 0;
  rearm(s);
  return 1;
}

void ktake_wrote(ktake_state* s, float value) {
  s->written = value;
  s->written_time = stamp();
}

float ktake_indicator(const ktake_state* s) {
  return s->offset != 0 && age_ms(s->offset_time) < kIndicatorMs ? s->offset : 0;
}

int ktake_arrow_key(ktake_state* const* states) {
  int part[3];
  for (int i = 0; i < 3; i++) {
    float v = states && states[i] ? ktake_indicator(states[i]) : 0;
    // For offsets within 1, negative ones give 1..65 and positive ones 66..130, so base 131 keeps
    // the three parts apart; 0.25 gives 82, -0.25 gives 17.
    part[i] = v == 0 ? 0 : int(std::fabs(v) * 64) + (v > 0 ? 66 : 1);
  }
  return part[0] * 17161 + part[1] * 131 + part[2];
}
