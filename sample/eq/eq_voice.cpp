// The per-voice EQ: after the stock renders a block of a voice, its pad's three bands are set
// on it through two fifth-order crossovers made of allpass branches. Runs on the stock audio
// thread: no lock, no allocation; slots are claimed by compare-and-swap of their key.
#include <math.h>
#include <string.h>

#include <atomic>
#include <complex>

#include "core/bklog.h"
#include "core/settings.h"
#include "sample/eq/eq.h"
#include "sample/stereo.h"

namespace {

// Splits a voice into low, mid and high, scales each by its gain and adds them up again in place.
// eq_voice_block is the entry for each block: it decides from the settings, the bypass and the
// gains whether the EQ is wanted, find gives the voice its slot and process does the filtering. A
// slot keeps the filter memory between blocks, and active_count tells how many are in use, so
// blocks can skip the table when there are none. The bypass flag is the only input from another
// side and is read anew for each block.
constexpr int kSlots = 512;
constexpr int kMaxFrames = 64;
constexpr double kRate = 44100.0;
constexpr float kFlat = 0.375f;
constexpr int kIds[5] = {617, 618, 619, 614, 613};

// In double: in float the low band's stop band at -60 dB sits half a dB high.
struct ap1 {
  // The filter memory has one entry per channel, so at most two channels can be run.
  double a, z[2];
};
struct ap2 {
  double a1, a2, s1[2], s2[2];
};

// Key 0 marks a free slot. A key stays once it is claimed, even when active drops to 0, so the
// voice finds the same slot again and probing can stop at the first free one.
struct slot {
  std::atomic<uint64_t> key;
  uintptr_t owner;
  int32_t active;
  ap1 la1;
  ap2 la2, lb;
  ap1 ha1;
  ap2 ha2, hb;
  ap1 c1;
  ap2 c2;
  // The crossover frequencies the coefficients were made for, divided by the rate; 0 matches none
  // and forces new ones.
  float low_norm, high_norm;
  float gain_now[3];
  float cached[5];
  float gain_target[3];
  float low_hz, high_hz;
  int32_t computed;
};

slot slots[kSlots];
std::atomic<int> active_count, full_logged, bypass;

// First-order allpass, (a + z^-1) / (1 + a z^-1): it changes the phase but not the level. run2 is
// the second-order form.
inline double run1(ap1& s, int c, double x) {
  double y = s.a * x + s.z[c];
  s.z[c] = x - s.a * y;
  return y;
}
inline double run2(ap2& s, int c, double u) {
  double y = s.a2 * u + s.s1[c];
  s.s1[c] = s.a1 * u - s.a1 * y + s.s2[c];
  s.s2[c] = u - s.a2 * y;
  return y;
}

void coefficients(float hz, ap1* first, ap2* a, ap2* b) {
  eq_coefs k = eq_crossover_coefs(hz);
  first->a = k.a;
  a->a1 = k.a1[0], a->a2 = k.a2[0];
  b->a1 = k.a1[1], b->a2 = k.a2[1];
}

// Wiping the filters also wipes their coefficients, so the norms go to 0 for process to compute
// them again. A slot that was already active is not counted twice.
void reset(slot& s, uintptr_t instr, const float* targets) {
  int was = s.active;
  memcpy(s.gain_now, targets, sizeof s.gain_now);
  s.owner = instr;
  s.la1 = s.ha1 = s.c1 = ap1{};
  s.la2 = s.lb = s.ha2 = s.hb = s.c2 = ap2{};
  s.low_norm = s.high_norm = 0;
  if (!was) {
    active_count.fetch_add(1, std::memory_order_acq_rel);
    s.active = 1;
  }
}

void process(slot& s, uintptr_t instr, const float* params, int fresh, float* buf, int n, int ch, bool wind) {
  float v[5];
  for (int i = 0; i < 5; i++) v[i] = params[kIds[i]];
  // The conversions run only when one of the five raw values has changed.
  if (!s.computed || memcmp(v, s.cached, sizeof v) != 0) {
    for (int i = 0; i < 3; i++) s.gain_target[i] = eq_gain_from_knob(eq_knob_from_value(i, v[i]));
    s.low_hz = eq_freq_from_knob(3, eq_knob_from_value(3, v[3]));
    s.high_hz = eq_freq_from_knob(4, eq_knob_from_value(4, v[4]));
    // Keeps the crossovers in order; with low above high the mid band would make no sense.
    if (s.low_hz > s.high_hz) s.low_hz = s.high_hz;
    memcpy(s.cached, v, sizeof v);
    s.computed = 1;
  }
  const float unity[3] = {1, 1, 1};
  // Winding down moves the gains to 1 but keeps the filters running, because their output differs
  // from the dry sound in phase and a sudden stop could click.
  const float* target = wind ? unity : s.gain_target;
  bool fade = false;
  if (!wind && !(s.active && s.owner == instr && !fresh)) {
    fade = !fresh;  // the EQ comes in on a voice already sounding: no click
    reset(s, instr, target);
  }
  float low_norm = float(s.low_hz / kRate), high_norm = float(s.high_hz / kRate);
  if (low_norm != s.low_norm) {
    s.low_norm = low_norm;
    // Only the coefficients change; the filter memory stays, so a turned knob does not restart the
    // sound.
    coefficients(s.low_hz, &s.la1, &s.la2, &s.lb);
    s.c1.a = s.la1.a;
    s.c2.a1 = s.la2.a1, s.c2.a2 = s.la2.a2;
  }
  if (high_norm != s.high_norm) {
    s.high_norm = high_norm;
    coefficients(s.high_hz, &s.ha1, &s.ha2, &s.hb);
  }
  float dry[2 * kMaxFrames];
  if (fade) memcpy(dry, buf, sizeof(float) * size_t(n * ch));
  float step[3];
  // A straight ramp that reaches the target on the last frame: from 1 to 0.5 over 64 frames it
  // moves -0.0078125 a frame.
  for (int b = 0; b < 3; b++) step[b] = (target[b] - s.gain_now[b]) / float(n);
  for (int i = 0; i < n; i++) {
    float g[3];
    for (int b = 0; b < 3; b++) g[b] = s.gain_now[b] + float(i + 1) * step[b];
    for (int c = 0; c < ch; c++) {
      double x = buf[i * ch + c];
      double a = run2(s.ha2, c, run1(s.ha1, c, x)), bb = run2(s.hb, c, x);
      // Half the sum of the two allpass branches is the lowpass, half the difference the highpass.
      double lo = (a + bb) * 0.5, hi = (a - bb) * 0.5;
      double a2 = run2(s.la2, c, run1(s.la1, c, lo)), b2 = run2(s.lb, c, lo);
      double low = (a2 + b2) * 0.5, mid = (a2 - b2) * 0.5;
      // The high band passes the same allpass that low + mid add up to, so at unity gains the
      // three bands sum to a signal with flat level.
      double high = run2(s.c2, c, run1(s.c1, c, hi));
      buf[i * ch + c] = float(g[0] * low + g[1] * mid + g[2] * high);
    }
  }
  memcpy(s.gain_now, target, sizeof s.gain_now);
  // Blends from dry to filtered with weight i / n, which is 1 on the last frame.
  if (fade)
    for (int i = 1; i <= n; i++)
      for (int c = 0; c < ch; c++) {
        float d = dry[(i - 1) * ch + c];
        buf[(i - 1) * ch + c] = d + (float(i) / float(n)) * (buf[(i - 1) * ch + c] - d);
      }
}

// The voice's slot: found, claimed (normal mode), or null.
slot* find(uint64_t voice, bool claim) {
  uint32_t h = ((uint32_t(voice) >> 4) * 433u) % kSlots;
  for (int p = 0; p < kSlots; p++) {
    slot& s = slots[(h + uint32_t(p)) % kSlots];
    uint64_t k = s.key.load(std::memory_order_acquire);
    if (k == voice) return &s;
    if (k) continue;
    if (!claim) return nullptr;
    // A failed swap leaves the winner's key in k: if it is this voice the slot is ours too,
    // otherwise the probe goes on.
    if (s.key.compare_exchange_strong(k, voice, std::memory_order_acq_rel) || k == voice) return &s;
  }
  if (claim && !full_logged.exchange(1)) bkn_log("eq: voice table full -- EQ off for new voices\n");
  return nullptr;
}

}  // namespace

eq_coefs eq_crossover_coefs(double hz) {
  eq_coefs c{};
  // The tangent prewarps for the bilinear transform, so hz must stay below 22050. The poles are
  // the two pairs of a fifth-order Butterworth filter; its real pole gives a.
  double k = tanf(float(M_PI * hz / kRate));
  c.a = -(1 - k) * (1 + k) / ((1 + k) * (1 + k));
  const std::complex<double> poles[2] = {{-0.309017, 0.9510565}, {-0.809017, 0.5877852}};
  for (int i = 0; i < 2; i++) {
    std::complex<double> p = k * poles[i], z = (1.0 + p) / (1.0 - p);
    c.a1[i] = -2 * z.real();
    c.a2[i] = std::norm(z);
  }
  return c;
}

void eq_bypass_set(int on) { bypass.store(on ? 1 : 0, std::memory_order_release); }
int eq_bypass() { return bypass.load(std::memory_order_acquire); }

void eq_voice_block(uintptr_t voice, uintptr_t instr, const float* params, int fresh_word, float* buf, int frames,
                    int channels) {
  const int fresh = fresh_word == 0;
  if (channels == 2) stereo_balance(voice, instr, params, buf, frames, fresh);
  if (frames >= 1 && frames <= kMaxFrames && params) {
    bool on = settings_pad_eq() && !eq_bypass();
    int count = active_count.load(std::memory_order_acquire);
    bool flat = params[617] == kFlat && params[618] == kFlat && params[619] == kFlat;
    bool wind = !on || flat;
    // Nothing wanted and nothing active: no lookup. When winding down, find may not claim a slot.
    if (!(wind && count == 0))
      if (slot* s = find(voice, !wind)) {
        if (!wind) {
          process(*s, instr, params, fresh, buf, frames, channels, false);
        } else if (s->active) {
          // A new note or another pad can start dry at once, so the slot is let go without a fade.
          if (fresh || s->owner != instr) {
            s->active = 0;
            active_count.fetch_sub(1, std::memory_order_acq_rel);
          } else {
            process(*s, instr, params, fresh, buf, frames, channels, true);
          }
        }
      }
  }
  // Comes last, so the spectrum shows the voice after balance and EQ.
  eq_vis_voice(voice, instr, fresh, buf, frames, channels);
}

int eq_voice_active_count() { return active_count.load(std::memory_order_acquire); }

void eq_voice_reset_for_tests() {
  for (slot& s : slots) {
    s.key.store(0);
    s.owner = 0;
    s.active = s.computed = 0;
  }
  active_count = 0;
  full_logged = 0;
  bypass = 0;
}
