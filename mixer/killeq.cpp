// Kill EQ: the marker, the knob curves and the band split that replaces a marked stock EQ's
// sound on the audio thread. Each crossover is a fifth-order Butterworth split made of two
// allpass branches; the high band passes the low crossover's branch A too, so the three bands
// sum to an allpass of the input at unity gains.
#include "mixer/killeq.h"

#include <atomic>
#include <cmath>
#include <cstring>

#include "core/bklog.h"
#include "core/peek.h"
#include "mixer/fxwords.h"
#include "sample/eq/eq.h"

namespace {

// kMaxFrames sizes the stack buffers; killeq_process leaves longer blocks to the stock.
constexpr int kSlots = 64, kMaxFrames = 1024;
constexpr uint32_t kStale = 20001;  // blocks of any Kill EQ since a slot's last one
constexpr double kRate = 44100;     // the stream's rate is not asked
constexpr int kLowGain = 14, kMidGain = 10, kHighGain = 2, kLowX = 12, kHighX = 0, kMid = 8;
// Knob order: low, mid and high gain, then low and high crossover. The index arguments below and
// the p array follow it.
constexpr int kKnobParam[5] = {kLowGain, kMidGain, kHighGain, kLowX, kHighX};
// A parameter v stands for base * span^v, so the low crossover runs from 22 to 1000 Hz and the
// high one from 560 to 20000 Hz.
constexpr float kHighBase = 560, kHighSpan = 35.714287f, kLowBase = 22, kLowSpan = 45.454544f;
// ln 25 is the width of the knob's range, and 82 * e^3.862 puts the top of the mid frequency near
// 3900 Hz.
constexpr float kLn25 = 3.2188758f, kMidBase = 82, kMidLn = 3.8620126f;

// Coefficients and states in double: in float32 a started slot at unity strays 4e-5 from an
// allpass, and the -60 dB stop band a quarter below a crossover 0.3 dB from the closed form.
struct first_order {
  // One coefficient serves both channels, with one state for each.
  double c, s[2];
};
struct second_order {
  double a1, a2, s1[2], s2[2];
};
// A non-zero effect is the claim on a slot. low_norm and high_norm hold the frequencies the
// present coefficients were made for, and cached holds the parameters behind the targets.
struct slot {
  std::atomic<uintptr_t> effect{0};
  uint32_t last;
  int32_t started;
  first_order la1;
  second_order la2, lb;
  first_order ha1;
  second_order ha2, hb;
  first_order c1;
  second_order c2;
  float low_norm, high_norm;
  float prev[3];
  float cached[5];
  float target[3];
  float low_hz, high_hz;
  int32_t cache_valid;
  float in_peak, out_peak;
};

slot slots[kSlots];
std::atomic<uint32_t> clock_{0};
std::atomic<int32_t> metering{0};
std::atomic<int> full_logged{0};
std::atomic<const killeq_stock*> g_stock{nullptr};


// Parameters 4, 5 and 6 near 0, 1 and 0.5 together form the marker. A NaN fails each of the three
// tests.
bool mark4(float v) { return v < 0.001f; }
bool mark5(float v) { return v > 0.999f; }
bool mark6(float v) { return fabsf(v - 0.5f) < 0.001f; }

// The audio thread's test: the stock hands it live effects, so the words are read directly.
uintptr_t peq_proc(const killeq_stock* s, uintptr_t effect) {
  if (!s || !effect || !s->peq_class) return 0;
  uintptr_t proc = fxwords_get<uintptr_t>(effect, s->fx_proc);
  // The class word is compared first, so the identity offset is read only in an object of the
  // right class.
  if (!proc || fxwords_get<uintptr_t>(proc, 0) != s->peq_class ||
      fxwords_get<uint32_t>(proc, s->proc_identity) != s->peq_identity)
    return 0;
  return proc;
}
// Any other thread's: the effect may have gone, so every word is a safe read.
uintptr_t peq_proc_peeked(const killeq_stock* s, uintptr_t effect) {
  if (!s || !effect || !s->peq_class) return 0;
  uintptr_t proc = peek_ptr(effect + s->fx_proc);
  // The fallback is the complement of the wanted identity, so a failed read cannot match.
  if (!proc || peek_ptr(proc) != s->peq_class || peek_u32(proc + s->proc_identity, ~s->peq_identity) != s->peq_identity)
    return 0;
  return proc;
}

void reset_filters(slot& k) {
  k.la1 = k.ha1 = k.c1 = {};
  k.la2 = k.lb = k.ha2 = k.hb = k.c2 = {};
  // A zero norm differs from any real crossover, so the next filtered block computes its
  // coefficients. Gains of 1 make the first ramp start at unity.
  k.low_norm = k.high_norm = 0;
  k.prev[0] = k.prev[1] = k.prev[2] = 1;
}

// The pair (a1, a2) of a second-order allpass section for the pole direction (cos, sin).
void pair_of(double K, double cs, double sn, second_order& s) {
  // Maps the analogue pole s = K(-cs + j sn) to z = (1 + s) / (1 - s); a1 is -2 Re z and a2 is |z|
  // squared. With K = 1 and the 72 degree pole, z is about 0.727j, so a1 is 0 and a2 about 0.528.
  double re = -K * cs, im = K * sn;
  double den = (1 - re) * (1 - re) + im * im;
  double zr = (1 - (re * re + im * im)) / den, zi = 2 * im / den;
  s.a1 = -2 * zr;
  s.a2 = zr * zr + zi * zi;
}
void crossover(double t, first_order& a1, second_order& a2, second_order& b) {
  // t is frequency over sample rate and must lie between 0 and 0.5; the highest crossover, 20000
  // Hz, gives about 0.454. The tangent makes the bilinear mapping hit the crossover exactly.
  double K = tan(M_PI * t);
  a1.c = (K - 1) / (K + 1);
  // The fifth-order poles lie at 0, 36 and 72 degrees from the negative real axis. Branch A takes
  // the real pole and the 72 degree pair, branch B the 36 degree pair.
  pair_of(K, 0.309017, 0.95105654, a2);
  pair_of(K, 0.809017, 0.58778524, b);
}

inline double run1(first_order& f, int ch, double x) {
  double y = f.c * x + f.s[ch];
  f.s[ch] = x - f.c * y;
  return y;
}
inline double run2(second_order& f, int ch, double x) {
  double y = f.a2 * x + f.s1[ch];
  // Needs s2 from the previous sample, so it must run before s2 is updated.
  f.s1[ch] = f.s2[ch] + f.a1 * (x - y);
  f.s2[ch] = x - f.a2 * y;
  return y;
}

void targets(slot& k, const float p[5]) {
  k.target[0] = eq_gain_from_knob(p[0]);
  k.target[1] = eq_gain_from_knob(p[1]);
  k.target[2] = eq_gain_from_knob(p[2]);
  k.low_hz = killeq_hz_from_param(0, p[3]);
  k.high_hz = killeq_hz_from_param(1, p[4]);
  // The ranges overlap between 560 and 1000 Hz. A low crossover of 1000 Hz with a high one of 560
  // is pulled down to 560, which leaves no crossed bands.
  if (k.low_hz > k.high_hz) k.low_hz = k.high_hz;
  memcpy(k.cached, p, sizeof k.cached);
  k.cache_valid = 1;
}

// Finds or claims this effect's slot; null when it plays as stock this block.
slot* slot_for(uintptr_t effect, uint32_t ticket) {
  slot* candidate = nullptr;
  uintptr_t seen = 0;
  // The search goes on past a usable candidate, because the effect may already own a later slot
  // and must not get two.
  for (slot& k : slots) {
    uintptr_t e = k.effect.load(std::memory_order_acquire);
    if (e == effect) return &k;
    // The unsigned difference survives the clock's wrap: ticket 5 after last 4294967290 gives 11.
    if (!candidate && (e == 0 || ticket - k.last >= kStale)) candidate = &k, seen = e;
  }
  if (!candidate) {
    if (!full_logged.exchange(1)) bkn_log("killeq: carrier table full -- plays as PEQ\n");
    return nullptr;
  }
  // If another thread took the slot since it was looked at, this block keeps the stock sound and
  // the next block tries again.
  if (!candidate->effect.compare_exchange_strong(seen, effect, std::memory_order_acq_rel)) return nullptr;
  // The new owner starts with a fresh fade-in and empty filters. Cached targets may stay, since
  // process_bands compares the parameters before it uses them.
  candidate->started = 0;
  reset_filters(*candidate);
  return candidate;
}

// The marked instance's block: the stock has run on it, `dry` holds its input.
void process_bands(const killeq_stock* s, uintptr_t effect, uintptr_t proc, float** out, int channels, int frames,
                   float dry[2][kMaxFrames], uintptr_t block) {
  const int C = channels < 2 ? channels : 2;
  const uint32_t ticket = clock_.fetch_add(1, std::memory_order_relaxed);
  slot* k = slot_for(effect, ticket);
  // Without a slot the stock's output, already in the buffers, is left as it is.
  if (!k) return;
  k->last = ticket;
  float p[5];
  for (int i = 0; i < 5; i++) p[i] = s->proc_get(proc, kKnobParam[i]);
  if (!k->cache_valid || memcmp(p, k->cached, sizeof p) != 0) targets(*k, p);
  // Bit 0 of the flags marks a block as empty. The buffers now hold written samples, so the bit
  // must go or they would be taken for silence.
  auto clear_empty = [&] {
    fxwords_put<uint8_t>(block, s->block_flags, fxwords_get<uint8_t>(block, s->block_flags) & uint8_t(~1u));
  };
  // With one channel both pointers refer to it, so neither is left unset.
  const float* dry_ptrs[2] = {dry[0], dry[C > 1 ? 1 : 0]};
  // Until a gain first leaves unity the input passes through bit for bit, with no phase shift.
  // started is not cleared when the gains return to 1, so from then on the filters keep running.
  if (!k->started && k->target[0] == 1 && k->target[1] == 1 && k->target[2] == 1) {
    if (s->capture) s->capture(effect, dry_ptrs, frames, C);
    for (int c = 0; c < C; c++) memcpy(out[c], dry[c], sizeof(float) * size_t(frames));
    clear_empty();
    return;
  }
  const bool starting = !k->started;
  if (starting) {
    reset_filters(*k);
    k->started = 1;
    for (int c = 0; c < C; c++) memcpy(out[c], dry[c], sizeof(float) * size_t(frames));
  }
  float t = k->low_hz / float(kRate);
  if (t != k->low_norm) {
    crossover(t, k->la1, k->la2, k->lb);
    // The high band's sections copy the low crossover's branch A coefficients but keep their own
    // states, as they filter another signal.
    k->c1.c = k->la1.c;
    k->c2.a1 = k->la2.a1, k->c2.a2 = k->la2.a2;
    k->low_norm = t;
  }
  t = k->high_hz / float(kRate);
  if (t != k->high_norm) {
    crossover(t, k->ha1, k->ha2, k->hb);
    k->high_norm = t;
  }
  float wet[2][kMaxFrames];
  float step[3];
  // Each gain moves in a straight line over the block, which avoids clicks. From 1 to 0 in 4
  // frames it takes 0.75, 0.5, 0.25 and 0, so the last sample reaches the target.
  for (int b = 0; b < 3; b++) step[b] = (k->target[b] - k->prev[b]) / float(frames);
  for (int i = 0; i < frames; i++) {
    float gl = k->prev[0] + float(i + 1) * step[0], gm = k->prev[1] + float(i + 1) * step[1],
          gh = k->prev[2] + float(i + 1) * step[2];
    for (int c = 0; c < C; c++) {
      double x = dry[c][i];
      // For each crossover half the sum of the branches is the part below it and half the
      // difference the part above. The high one splits first, then its lower part is split into
      // low and mid.
      double hA = run2(k->ha2, c, run1(k->ha1, c, x)), hB = run2(k->hb, c, x);
      double lowpart = (hA + hB) / 2, highpart = (hA - hB) / 2;
      double lA = run2(k->la2, c, run1(k->la1, c, lowpart)), lB = run2(k->lb, c, lowpart);
      // At unity the low and mid parts add up to lA, branch A of lowpart. With highpart through
      // the same branch the total is branch A of hA, a pure allpass.
      double high = run2(k->c2, c, run1(k->c1, c, highpart));
      wet[c][i] = float(gl * ((lA + lB) / 2) + gm * ((lA - lB) / 2) + gh * high);
    }
  }
  for (int b = 0; b < 3; b++) k->prev[b] = k->target[b];
  // Peaks are gathered only after the first killeq_dump has switched metering on.
  if (metering.load(std::memory_order_acquire)) {
    float in = k->in_peak, o = k->out_peak;
    for (int c = 0; c < C; c++)
      for (int i = 0; i < frames; i++) in = fmaxf(in, fabsf(dry[c][i])), o = fmaxf(o, fabsf(wet[c][i]));
    k->in_peak = in, k->out_peak = o;
  }
  const float* wet_ptrs[2] = {wet[0], wet[C > 1 ? 1 : 0]};
  if (s->capture) s->capture(effect, wet_ptrs, frames, C);
  for (int c = 0; c < C; c++) {
    if (!starting) {
      memcpy(out[c], wet[c], sizeof(float) * size_t(frames));
      continue;
    }
    // The first filtered block fades from dry to wet, because the filters' phase shift would
    // otherwise cause a jump. With 4 frames the wet share is 0.25, 0.5, 0.75 and 1, so the next
    // block joins on fully wet.
    for (int i = 0; i < frames; i++) out[c][i] = dry[c][i] + (float(i + 1) / float(frames)) * (wet[c][i] - dry[c][i]);
  }
  clear_empty();
}

// Apart from the wrap, so that an unmarked effect's call sets up no 8 KiB frame.
__attribute__((noinline)) void run_marked(const killeq_stock* s, uintptr_t effect, uintptr_t proc, uintptr_t block,
                                          int frames, uint32_t channels) {
  float** buffers = fxwords_get<float**>(block, s->block_buffers);
  const int C = channels < 2 ? int(channels) : 2;
  float dry[2][kMaxFrames];
  // The input is saved before the stock runs, since it processes the same buffers. For a block
  // flagged empty the buffers are not read and silence is used, which lets the filters ring out.
  bool empty = fxwords_get<uint8_t>(block, s->block_flags) & 1;
  for (int c = 0; c < C; c++) {
    if (empty)
      memset(dry[c], 0, sizeof(float) * size_t(frames));
    else
      memcpy(dry[c], buffers[c], sizeof(float) * size_t(frames));
  }
  // The stock still processes the block; process_bands then writes over its output, or leaves it
  // when no slot is to be had.
  s->process(effect, block, frames);
  process_bands(s, effect, proc, buffers, C, frames, dry, block);
}

}  // namespace

void killeq_use(const killeq_stock* stock) { g_stock.store(stock, std::memory_order_release); }

void killeq_reset_for_tests() {
  for (slot& k : slots) {
    k.effect.store(0);
    k.last = 0, k.started = 0, k.cache_valid = 0, k.in_peak = k.out_peak = 0;
    reset_filters(k);
  }
  clock_.store(0);
  metering.store(0);
  full_logged.store(0);
}

int killeq_marked(float p4, float p5, float p6) { return mark4(p4) && mark5(p5) && mark6(p6); }

float killeq_hz_from_param(int high, float v) {
  // At v = 0.5 the low crossover is the geometric middle of its range, about 148 Hz.
  return high ? kHighBase * powf(kHighSpan, v) : kLowBase * powf(kLowSpan, v);
}

float killeq_param_from_hz(int high, float hz) {
  // The divisors are the natural logs of the two spans, which makes this the inverse of
  // killeq_hz_from_param within 0 to 1.
  float v = high ? logf(hz / kHighBase) / 3.5755508f : logf(hz / kLowBase) / 3.8167129f;
  return v < 0 ? 0 : v > 1 ? 1 : v;  // a NaN stays NaN: no frequency gives no parameter
}

int killeq_is_peq2(uintptr_t effect) { return peq_proc_peeked(g_stock.load(std::memory_order_acquire), effect) != 0; }

int killeq_is(uintptr_t effect) {
  const killeq_stock* s = g_stock.load(std::memory_order_acquire);
  // peq_proc_peeked returns 0 for a null s, so s->get is looked at only when there is a stock.
  if (!peq_proc_peeked(s, effect) || !s->get) return 0;
  return killeq_marked(s->get(effect, 4), s->get(effect, 5), s->get(effect, 6));
}

float killeq_knob(uintptr_t effect, int index) {
  const killeq_stock* s = g_stock.load(std::memory_order_acquire);
  if (!s || !s->get || !effect || index < 0 || index > 4) return 0;
  float v = s->get(effect, kKnobParam[index]);
  if (index < 3) return v;
  float hz = killeq_hz_from_param(index == 4, v);
  // The knob covers 40 to 1000 Hz or 600 to 15000 Hz, narrower than the parameter. A low parameter
  // of 0 means 22 Hz and so reads as knob 0.
  float k = logf(hz / (index == 3 ? 40.0f : 600.0f)) / kLn25;
  return k < 0 ? 0 : k > 1 ? 1 : k;
}

namespace {
// The mid frequency is the geometric mean of the crossovers: 200 and 5000 Hz give 1000 Hz, a
// parameter of about 0.65.
float mid_param(float low_hz, float high_hz) { return logf(sqrtf(low_hz * high_hz) / kMidBase) / kMidLn; }
}  // namespace

// Returns how many id and value pairs were stored: 1 for a gain, 2 for a crossover, which moves
// the mid frequency along with it. Both arrays need room for 2.
int killeq_params(uintptr_t effect, int index, int* ids, float* values, float knob) {
  const killeq_stock* s = g_stock.load(std::memory_order_acquire);
  if (!ids || !values || index < 0 || index > 4) return 0;
  ids[0] = kKnobParam[index];
  if (index < 3) {
    values[0] = knob;
    return 1;
  }
  if (!s || !s->get || !effect) return 0;
  float hz = eq_freq_from_knob(index, knob);
  values[0] = killeq_param_from_hz(index == 4, hz);
  // Reads the crossover that is not being turned, since the mid frequency depends on both.
  float other = killeq_hz_from_param(index == 3, s->get(effect, index == 3 ? kHighX : kLowX));
  float mid = mid_param(hz, other);
  ids[1] = kMid;
  values[1] = mid < 0 ? 0 : mid > 1 ? 1 : mid;
  return 2;
}

void killeq_write(uintptr_t effect, int index, float knob) {
  const killeq_stock* s = g_stock.load(std::memory_order_acquire);
  int ids[2];
  float values[2];
  int n = killeq_params(effect, index, ids, values, knob);
  for (int i = 0; i < n && s && s->set; i++) s->set(effect, ids[i], values[i]);
}

// Both arrays need room for 9 entries. The three marker parameters come first, then the gains,
// crossovers and mid frequency for knobs at their middle.
int killeq_defaults(int* ids, float* values) {
  float low = eq_freq_from_knob(3, 0.5f), high = eq_freq_from_knob(4, 0.5f);
  const int id[9] = {4, 5, 6, kLowGain, kMidGain, kHighGain, kLowX, kHighX, kMid};
  const float v[9] = {0.0f, 1.0f, 0.5f, 0.5f, 0.5f, 0.5f, killeq_param_from_hz(0, low), killeq_param_from_hz(1, high),
                      mid_param(low, high)};
  memcpy(ids, id, sizeof id);
  memcpy(values, v, sizeof v);
  return 9;
}

void killeq_setup(uintptr_t effect) {
  const killeq_stock* s = g_stock.load(std::memory_order_acquire);
  int ids[9];
  float values[9];
  if (!s || !s->set || !effect) return;
  for (int i = 0, n = killeq_defaults(ids, values); i < n; i++) s->set(effect, ids[i], values[i]);
}

void killeq_process(uintptr_t effect, uintptr_t block, int frames) {
  const killeq_stock* s = g_stock.load(std::memory_order_acquire);
  if (!s || !s->process) return;
  // Called for every effect and before the stock processes it, marked or not.
  if (s->fresh) s->fresh(effect, frames);
  // the cheapest tests first: most effects are no stock EQ, most stock EQs fail at parameter 4
  uintptr_t proc = peq_proc(s, effect);
  uint32_t channels = 0;
  // The order of the tests matters: block is read only once it is known to be non-null, and the
  // parameters only once proc and proc_get are. The frame limit protects the fixed buffers in
  // run_marked.
  bool marked = proc && block && frames >= 1 && frames <= kMaxFrames &&
                fxwords_get<int32_t>(effect, s->fx_state) == 2 &&
                (channels = fxwords_get<uint32_t>(block, s->block_channels)) >= 1 && s->proc_get &&
                mark4(s->proc_get(proc, 4)) && mark5(s->proc_get(proc, 5)) && mark6(s->proc_get(proc, 6));
  if (!marked) {
    s->process(effect, block, frames);
    if (!s->capture || !block || frames < 1) return;
    // Read again, because the chain above may have stopped before it got to the channel count.
    channels = fxwords_get<uint32_t>(block, s->block_channels);
    if (channels < 1 || (fxwords_get<uint8_t>(block, s->block_flags) & 1)) return;
    float** buffers = fxwords_get<float**>(block, s->block_buffers);
    s->capture(effect, buffers, frames, channels < 2 ? int(channels) : 2);
    return;
  }
  run_marked(s, effect, proc, block, frames, channels);
}

void killeq_dump() {
  uint32_t now = clock_.load(std::memory_order_relaxed);
  for (int i = 0; i < kSlots; i++) {
    slot& k = slots[i];
    uintptr_t e = k.effect.load(std::memory_order_acquire);
    if (e)
      bkn_log("killeq: slot %d fx %p last %u (clock %u) in %.4f out %.4f\n", i, reinterpret_cast<void*>(e), k.last, now,
              double(k.in_peak), double(k.out_peak));
  }
  // Peaks start over after each dump, so the next one reports the loudest samples since this one.
  // The first dump comes before any metering and only turns it on.
  for (slot& k : slots) k.in_peak = k.out_peak = 0;
  metering.store(1, std::memory_order_release);
}
