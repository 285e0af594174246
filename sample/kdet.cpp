/*
 * Estimates a musical key by cutting the signal into half-overlapping frames, turning each into
 * magnitudes, picking spectral peaks and adding them to one pitch histogram. After the last frame
 * the histogram is folded to twelve pitch classes and correlated with rotated major and minor
 * profiles, while sums gathered along the way feed a confidence score. A separate streaming
 * resampler keeps a sliding window of inputs in its caller's struct: init must come first, then
 * pushes of any size, then a flush for the tail. The analysis keeps its state in one heap block
 * per call.
 */
#include "sample/kdet.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <limits>
#include <utility>

namespace {

constexpr int kFrame = 4096, kHop = 2048, kBins = 2049, kHalf = 2048;
constexpr int kKept = 60, kHist = 288, kPairs = 8;
constexpr double kBinHz = 22050.0 / 4096.0;
constexpr double kThreshold = -1.094661;
const double kBark[24] = {0,    100,  200,  300,  400,  510,  630,  770,  920,  1080, 1270, 1480,
                          1720, 2000, 2320, 2700, 3150, 3700, 4400, 5300, 6400, 7700, 9500, 12000};
const double kMajor[12] = {0.238, 0.006, 0.111, 0.006, 0.137, 0.094, 0.016, 0.214, 0.009, 0.080, 0.008, 0.081};
const double kMinor[12] = {0.220, 0.006, 0.104, 0.123, 0.019, 0.103, 0.012, 0.214, 0.062, 0.022, 0.061, 0.052};

struct peak {
  int k;
  double p, a;
};

// The one block a run works in.
struct work {
  // Allocated with malloc, so nothing here starts at zero: make_tables must run before the first
  // spectrum call.
  double window[kFrame];
  double re[kHalf], im[kHalf];          // the half-size complex transform
  double cos_half[kHalf / 2], sin_half[kHalf / 2];
  double cos_post[kBins], sin_post[kBins];
  int bitrev[kHalf];
  double mag[kBins];
  double atten[kBins];                  // 10^(-0.01 f / 20) per bin
  // Holds the last frame number in which the bin had a kept peak, so nothing needs clearing
  // between frames.
  int stamp[kBins];
  int band_of[kBins];
  int edges[25], bands;
  double centre[24], level[24];
  double hist[kHist], frame_hist[kHist];
  peak peaks[kHalf];
};

double finite_or_zero(float v) { return isfinite(v) ? double(v) : 0.0; }

void make_tables(work* w) {
  for (int i = 0; i < kFrame; i++) w->window[i] = 0.5 + 0.5 * cos(M_PI * (2.0 * i - 4095.0) / 4095.0);
  for (int i = 0; i < kHalf / 2; i++) {
    w->cos_half[i] = cos(2 * M_PI * i / kHalf);
    w->sin_half[i] = -sin(2 * M_PI * i / kHalf);
  }
  for (int k = 0; k < kBins; k++) {
    w->cos_post[k] = cos(2 * M_PI * k / kFrame);
    w->sin_post[k] = -sin(2 * M_PI * k / kFrame);
    w->atten[k] = pow(10.0, -0.01 * (k * kBinHz) / 20.0);
    // Frame 0 looks for stamp -1, so the start value must be lower than that or every first peak
    // would count as steady.
    w->stamp[k] = -9;
  }
  for (int i = 0; i < kHalf; i++) {
    int r = 0;
    // Reverses the 11 index bits of 0..2047, so 1 maps to 1024.
    for (int bit = 0; bit < 11; bit++) r |= ((i >> bit) & 1) << (10 - bit);
    w->bitrev[i] = r;
  }
  int edges[24], n = 0;
  for (double hz : kBark) {
    // Takes the first bin at or above the edge: 100 Hz / 5.383 = 18.6 gives bin 19. The 12000 Hz
    // edge lies above the last bin, so the search stops at kBins.
    int bin = 0;
    while (bin < kBins && bin * kBinHz < hz) bin++;
    // Equal edges are merged, so no band is empty and the division for its centre cannot be by
    // zero.
    if (n == 0 || edges[n - 1] != bin) edges[n++] = bin;
  }
  edges[n - 1] = kBins;
  w->bands = n - 1;
  for (int b = 0; b < n; b++) w->edges[b] = edges[b];
  for (int b = 0; b < w->bands; b++) {
    double sum = 0;
    for (int k = edges[b]; k < edges[b + 1]; k++) {
      sum += k * kBinHz;
      w->band_of[k] = b;
    }
    w->centre[b] = sum / (edges[b + 1] - edges[b]);
  }
  memset(w->hist, 0, sizeof w->hist);
}

// Magnitudes of the 4096-point real DFT of the windowed frame at `start`, through a 2048-point
// complex transform of the even and odd samples.
void spectrum(work* w, const float* x, long count, long start) {
  // Even samples become real parts and odd samples imaginary parts, stored in bit-reversed order
  // for the in-place passes below. Positions at or past count read as 0, which pads a short
  // signal.
  for (int n = 0; n < kHalf; n++) {
    long i0 = start + 2 * n, i1 = i0 + 1;
    double a = i0 < count ? finite_or_zero(x[i0]) * w->window[2 * n] : 0;
    double b = i1 < count ? finite_or_zero(x[i1]) * w->window[2 * n + 1] : 0;
    int r = w->bitrev[n];
    w->re[r] = a;
    w->im[r] = b;
  }
  for (int len = 2; len <= kHalf; len <<= 1) {
    // Twiddle stride for this pass: 1024 at len 2 and 1 at len 2048, so j * step stays below the
    // table's 1024 entries.
    int step = kHalf / len;
    for (int i = 0; i < kHalf; i += len)
      for (int j = 0; j < len / 2; j++) {
        double c = w->cos_half[j * step], s = w->sin_half[j * step];
        int u = i + j, v = u + len / 2;
        double tr = w->re[v] * c - w->im[v] * s, ti = w->re[v] * s + w->im[v] * c;
        // Element v must be written before u is updated, because both results need the old u.
        w->re[v] = w->re[u] - tr;
        w->im[v] = w->im[u] - ti;
        w->re[u] += tr;
        w->im[u] += ti;
      }
  }
  for (int k = 0; k < kBins; k++) {
    // Indices wrap, so bins 0 and 2048 both read element 0; the twiddle's sign (+1 or -1) tells
    // them apart.
    int a = k % kHalf, b = (kHalf - k) % kHalf;
    double zr = w->re[a], zi = w->im[a], cr = w->re[b], ci = -w->im[b];
    double er = 0.5 * (zr + cr), ei = 0.5 * (zi + ci);  // even part
    double dr = 0.5 * (zr - cr), di = 0.5 * (zi - ci);  // (odd part) x i
    // Divides by i: (dr + i di) / i = di - i dr.
    double orr = di, oi = -dr;
    double c = w->cos_post[k], s = w->sin_post[k];
    double xr = er + orr * c - oi * s, xi = ei + orr * s + oi * c;
    w->mag[k] = sqrt(xr * xr + xi * xi);
  }
}

// Interpolates linearly between band centres and holds the end levels outside them. Levels are
// logarithms, so callers apply exp to get a magnitude.
double interpolated_level(const work* w, double hz) {
  if (hz <= w->centre[0]) return w->level[0];
  int last = w->bands - 1;
  if (hz >= w->centre[last]) return w->level[last];
  int b = 0;
  while (b + 1 < last && w->centre[b + 1] < hz) b++;
  double t = (hz - w->centre[b]) / (w->centre[b + 1] - w->centre[b]);
  return w->level[b] + t * (w->level[b + 1] - w->level[b]);
}

}  // namespace

int kdet_analyze(const float* x, long count, int* key, int* mode, double* score) {
  const double minus_inf = -std::numeric_limits<double>::infinity();
  // Set before any early return, so the -2 and -1 results leave minus infinity behind.
  if (score) *score = minus_inf;
  if (!x || count < 0) count = 0;
  work* w = static_cast<work*>(malloc(sizeof(work)));
  if (!w) return -2;
  make_tables(w);
  // Only whole hops add a frame: 5000 samples give 1 frame and leave the last 904 unread, while
  // 6144 give 2. Anything shorter than a frame still gives 1.
  long frames = 1 + (std::max(count, long(kFrame)) - kFrame) / kHop;
  int high_edge = 0;
  while (high_edge < kBins && high_edge * kBinHz < 5000) high_edge++;
  double e_all = 0, e_high = 0, c_sum = 0, s_sum = 0, t_sum = 0, p_all = 0, p_steady = 0, y = 0, z = 0;
  for (long t = 0; t < frames; t++) {
    spectrum(w, x, count, t * kHop);
    double mmax = 0;
    for (int k = 0; k < kBins; k++) {
      double m2 = w->mag[k] * w->mag[k];
      e_all += m2;
      if (k >= high_edge) e_high += m2;
      mmax = std::max(mmax, w->mag[k]);
    }
    // A silent frame adds no peaks but still counts in the score's log(frames) term.
    if (mmax <= 0) continue;
    const double* m = w->mag;
    int n = 0;
    for (int k = 1; k <= 2047; k++) {
      double hz = k * kBinHz;
      if (!(hz > 25 && hz < 3500)) continue;
      // Strict on the left only, so two equal top bins give one peak, at the left one. Peaks 80 dB
      // or more below the frame's maximum are ignored.
      if (!(m[k] > m[k - 1] && m[k] >= m[k + 1] && m[k] > 1e-4 * mmax)) continue;
      // Vertex of the parabola through three bins: magnitudes 1, 4, 3 give p = 0.25 and a height
      // of 4.125. The denominator is negative at a peak, so the tiny subtraction cannot cancel it.
      double p = 0.5 * (m[k - 1] - m[k + 1]) / (m[k - 1] - 2 * m[k] + m[k + 1] - 1e-30);
      if (fabs(p) > 0.5) p = 0;
      w->peaks[n++] = {k, p, m[k] - 0.25 * (m[k - 1] - m[k + 1]) * p};
    }
    if (!n) continue;
    peak* kept = w->peaks;
    if (n > kKept) {
      // Ascending order puts the largest peaks at the end, which is where kept then points.
      std::stable_sort(w->peaks, w->peaks + n, [](const peak& a, const peak& b) { return a.a < b.a; });
      kept = w->peaks + n - kKept;
      n = kKept;
    }
    for (int i = 0; i < n; i++) {
      const peak& q = kept[i];
      // The semitone's fraction becomes an angle. Peaks sharing one tuning offset add up in the
      // same direction, whatever that offset is, so hypot(c_sum, s_sum) / t_sum approaches 1.
      double hz = (q.k + q.p) * kBinHz, s = 12 * log2(hz / 440.0);
      c_sum += q.a * cos(2 * M_PI * s);
      s_sum += q.a * sin(2 * M_PI * s);
      t_sum += q.a;
      p_all += q.a * q.a;
      // A peak is steady if the previous frame kept one in the same or a neighbouring bin.
      if (w->stamp[q.k - 1] == t - 1 || w->stamp[q.k] == t - 1 || w->stamp[q.k + 1] == t - 1) p_steady += q.a * q.a;
    }
    for (int i = 0; i < n; i++) w->stamp[kept[i].k] = int(t);
    // The up to 8 largest, without disturbing the kept order.
    peak top[kPairs];
    int tops = std::min(n, kPairs);
    {
      peak sorted[kKept];
      memcpy(sorted, kept, sizeof(peak) * n);
      std::stable_sort(sorted, sorted + n, [](const peak& a, const peak& b) { return a.a < b.a; });
      memcpy(top, sorted + n - tops, sizeof(peak) * tops);
    }
    for (int i = 0; i < tops; i++)
      for (int j = i + 1; j < tops; j++) {
        double a = top[i].k + top[i].p, b = top[j].k + top[j].p;
        double r = std::max(a / b, b / a);
        double best = INFINITY;
        // Tests the ratio against n/1, n/2 and n/3, with the error in octaves. An equal-tempered
        // fifth, 1.4983, doubles to 2.9966 and lies about 0.0016 from 3, so it counts; a major
        // third, 1.26, misses by about 0.08.
        for (int mul = 1; mul <= 3; mul++) {
          double qn = nearbyint(mul * r);
          best = std::min(best, fabs(log2(mul * r / std::max(qn, 1.0))));
        }
        double pair = top[i].a * top[j].a;
        y += pair;
        if (best < 0.0125) z += pair;
      }
    for (int b = 0; b < w->bands; b++) {
      double top_m = 0;
      for (int k = w->edges[b]; k < w->edges[b + 1]; k++) top_m = std::max(top_m, m[k]);
      // The floor relative to mmax keeps the logarithm finite for a band with no energy.
      w->level[b] = log(top_m + 1e-9 * mmax);
    }
    memset(w->frame_hist, 0, sizeof w->frame_hist);
    for (int i = 0; i < n; i++) {
      const peak& q = kept[i];
      double bin_hz = q.k * kBinHz;
      // Dividing by the interpolated band level flattens the spectral envelope, so a peak counts
      // by how far it stands out locally; atten then favours low frequencies.
      double weight = q.a / exp(interpolated_level(w, bin_hz)) * w->atten[q.k];
      double s = 12 * log2((q.k + q.p) * kBinHz / 440.0);
      // Three slots per semitone, counted from MIDI note 24: 440 Hz gives 3 * 45 = 135. The lowest
      // peaks, near 27 Hz, fall below slot 0 and are dropped.
      double slot = nearbyint(3 * (s + 69 - 24));
      if (slot >= 0 && slot < kHist) w->frame_hist[int(slot)] += weight;
    }
    double hmax = 0;
    for (double v : w->frame_hist) hmax = std::max(hmax, v);
    hmax = std::max(hmax, 1e-12);
    // Scaling by the frame's largest slot lets a quiet frame weigh as much as a loud one.
    for (int i = 0; i < kHist; i++) w->hist[i] += w->frame_hist[i] / hmax;
  }
  double chroma[12] = {};
  // Covers MIDI notes 33 to 95, with the slots a third of a semitone either side at half weight.
  // Slot 135 (l = 45) lands in class 0, which is A.
  for (int l = 9; l <= 71; l++) chroma[(l + 3) % 12] += w->hist[3 * l] + 0.5 * (w->hist[3 * l - 1] + w->hist[3 * l + 1]);
  free(w);
  bool any = false;
  for (double v : chroma) any |= v != 0;
  if (!any) return -1;
  double major[12], minor[12];
  // With mean removed and length 1 on both sides, the dot products below are correlations from -1
  // to 1.
  auto normalise = [](const double* in) {
    double mean = 0, norm = 0;
    for (int k = 0; k < 12; k++) mean += in[k] / 12;
    for (int k = 0; k < 12; k++) norm += (in[k] - mean) * (in[k] - mean);
    return std::make_pair(mean, sqrt(norm));
  };
  auto [mj_mean, mj_norm] = normalise(kMajor);
  auto [mn_mean, mn_norm] = normalise(kMinor);
  for (int k = 0; k < 12; k++) {
    major[k] = (kMajor[k] - mj_mean) / mj_norm;
    minor[k] = (kMinor[k] - mn_mean) / mn_norm;
  }
  double best = -INFINITY;
  int best_key = 0, best_mode = 1;
  double corr[24];
  for (int r = 0; r < 12; r++) {
    double v[12], mean = 0, norm = 0;
    // Rotation puts the candidate tonic at index 0: for r = 3 (C), k = 7 reads class 10, its fifth
    // G.
    for (int k = 0; k < 12; k++) mean += chroma[(r + k) % 12] / 12;
    for (int k = 0; k < 12; k++) {
      v[k] = chroma[(r + k) % 12] - mean;
      norm += v[k] * v[k];
    }
    norm = sqrt(norm) + 1e-12;
    double cj = 0, cn = 0;
    for (int k = 0; k < 12; k++) {
      cj += v[k] / norm * major[k];
      cn += v[k] / norm * minor[k];
    }
    corr[r] = cj;
    // The bonus lets minor win a near tie, 0.76 beating a major 0.80, and it also carries into the
    // score through best.
    corr[12 + r] = cn + 0.05;
  }
  for (int i = 0; i < 24; i++)
    if (corr[i] > best) {
      best = corr[i];
      best_key = i % 12;
      best_mode = i < 12 ? 1 : 2;
    }
  // The small constants keep the ratios finite when a sum is 0, as y is if no frame had two peaks.
  // Each doubling of the frame count adds about 0.3.
  double value = 3.254 * best + 3.74 * z / (y + 1e-12) + 1.603 * p_steady / (p_all + 1e-12) + 0.437 * log(double(frames)) -
                 1.606 * e_high / (e_all + 1e-12) + 4.046 * hypot(c_sum, s_sum) / (t_sum + 1e-12) - 6.782;
  if (key) *key = best_key;
  if (mode) *mode = best_mode;
  if (score) *score = value;
  return value >= kThreshold ? 1 : 0;
}

double kdet_fft_only(const float* x, long count, long frames) {
  work* w = static_cast<work*>(malloc(sizeof(work)));
  if (!w) return 0;
  make_tables(w);
  double sum = 0;
  // frames is not limited by count; frames past the end are transformed as zeros.
  for (long t = 0; t < frames; t++) {
    spectrum(w, x, count, t * kHop);
    sum += w->mag[t % kBins];
  }
  free(w);
  return sum;
}

int kdet_run(const float* samples, long count, int* key, int* mode) {
  int k, m;
  // Results go to locals first because kdet_analyze also writes key and mode below the threshold.
  // Its 0, -1 and -2 all become 0 here.
  if (kdet_analyze(samples, count, &k, &m, nullptr) != 1) return 0;
  if (key) *key = k;
  if (mode) *mode = m;
  return 1;
}

void kdet_mono(const float* in, long frames, int channels, float* out) {
  if (!in || !out || channels < 1) return;
  for (long f = 0; f < frames; f++) {
    float sum = 0;
    for (int c = 0; c < channels; c++) sum += in[f * channels + c];
    // Written after its frame is summed and never ahead of the read position, so out may be the
    // same buffer as in.
    out[f] = sum / float(channels);
  }
}

namespace {

// Sums the power series, each term being the square of (z/2)^j / j!, until a term no longer
// matters.
double bessel_i0(double z) {
  double sum = 1, term = 1;
  for (int j = 1; j < 50; j++) {
    double f = (z / 2) / j;
    term *= f * f;
    sum += term;
    if (term < 1e-17 * sum) break;
  }
  return sum;
}

float lookup(const kdet_rs* s, double d) {
  // The table has 256 steps per unit and ends at 32. Below rate 22050 distances are unscaled; at
  // 44100, b = 0.5 stretches the reach to 64 inputs.
  double pos = double(s->b) * 256.0 * fabs(d);
  if (pos >= 8192) return 0;
  int i = int(pos);
  double t = pos - i;
  return float(s->kernel[i] + (s->kernel[i + 1] - s->kernel[i]) * t);
}

int gcd_of(int a, int b) {
  while (b) {
    int t = a % b;
    a = b;
    b = t;
  }
  return a;
}

// Output n's input position: c plus the fraction phase / q.
void position(const kdet_rs* s, long n, long* c, int* phase) {
  // Exact integer arithmetic, so no drift builds up. At 48000 Hz p / q is 320 / 147, and output 1
  // sits at input 2 with phase 26.
  long long num = (long long)n * s->p;
  *c = long(num / s->q);
  *phase = int(num % s->q);
}

// Makes output n from the window, which holds inputs c - N + 1 .. c + N.
float make_one(const kdet_rs* s, long n) {
  long c;
  int phase;
  position(s, n, &c, &phase);
  // Requires the window to cover the whole span: drop_used keeps its start and make_ready checks
  // its end.
  const float* in = s->window + (c - s->half + 1 - s->first);
  double acc = 0;
  if (s->poly) {
    const float* wt = s->weights + size_t(phase) * 2 * s->half;
    for (int i = 0; i < 2 * s->half; i++) acc += double(in[i]) * wt[i];
  } else {
    double frac = double(phase) / s->q;
    for (int i = 0; i < 2 * s->half; i++) acc += double(in[i]) * lookup(s, (s->half - 1 - i) + frac);
  }
  return float(acc);
}

// Drops inputs before the first one output `made` needs.
void drop_used(kdet_rs* s) {
  long c;
  int phase;
  position(s, s->made, &c, &phase);
  long keep_from = c - s->half + 1;
  // Limited to what is held, since the next output may start beyond the window. first moves by the
  // same amount, so first + fill stays the index of the next input.
  long drop = std::min<long>(keep_from - s->first, s->fill);
  if (drop <= 0) return;
  memmove(s->window, s->window + drop, sizeof(float) * size_t(s->fill - drop));
  s->fill -= int(drop);
  s->first += drop;
}

// Makes every output whose inputs are all in the window, up to `limit` outputs in all.
long make_ready(kdet_rs* s, float* out, long room, long limit) {
  long written = 0;
  while (written < room && s->made < limit) {
    long c;
    int phase;
    position(s, s->made, &c, &phase);
    if (c + s->half >= s->first + s->fill) break;
    out[written++] = make_one(s, s->made);
    s->made++;
  }
  return written;
}

}  // namespace

int kdet_rs_init(kdet_rs* s, int rate) {
  if (!s || rate < 4000 || rate > 192000) return -1;
  s->rate = rate;
  s->b = rate <= kKdetRate ? 1.0f : float(kKdetRate) / float(rate);
  // Widening the kernel as b shrinks gives N = 65 at 44100 Hz and 280 at 192000 Hz, so a span of
  // 2N fits the 4096-sample window.
  s->half = int(ceilf(32.0f / s->b)) + 1;
  s->gcd = gcd_of(rate, kKdetRate);
  s->q = kKdetRate / s->gcd;
  s->p = rate / s->gcd;
  double i0_9 = bessel_i0(9);
  // A Kaiser-windowed sinc cutting off at 0.92 of the lower rate's Nyquist frequency. It must be
  // filled before the weights below, which read it through lookup.
  for (int i = 0; i < 8192; i++) {
    double x = i / 256.0, y = 0.92 * x;
    double sinc = y == 0 ? 1 : sin(M_PI * y) / (M_PI * y);
    double r = 1 - (x / 32) * (x / 32);
    s->kernel[i] = float(s->b * 0.92 * sinc * bessel_i0(9 * sqrt(std::max(r, 0.0))) / i0_9);
  }
  s->kernel[8192] = 0;
  // 48000 Hz needs 142 * 147 = 20874 weights and fits; a rate sharing no factor with 22050 does
  // not and uses lookup for each input.
  s->poly = 2L * s->half * s->q <= 65536;
  if (s->poly)
    for (int ph = 0; ph < s->q; ph++)
      for (int i = 0; i < 2 * s->half; i++)
        s->weights[size_t(ph) * 2 * s->half + i] = lookup(s, (s->half - 1 - i) + double(ph) / s->q);
  // N - 1 zeros stand in for the inputs before index 0, which the first output's kernel reaches.
  s->first = -(s->half - 1);
  s->fill = s->half - 1;
  memset(s->window, 0, sizeof(float) * size_t(s->fill));
  s->made = 0;
  s->taken = 0;
  return 0;
}

long kdet_rs_push(kdet_rs* s, const float* in, long count, float* out, long room) {
  if (!s || count < 0 || (count && !in)) return -1;
  if (room < (long long)count * kKdetRate / s->rate + 2) return -1;
  long written = 0;
  long used = 0;
  for (;;) {
    // Dropping first makes room for the refill. Outputs whose kernel reaches past the last input
    // wait for the next push or the flush.
    drop_used(s);
    while (used < count && s->fill < 4096) {
      // A NaN let through would spoil every output whose kernel covers it.
      s->window[s->fill++] = float(finite_or_zero(in[used++]));
      s->taken++;
    }
    long got = make_ready(s, out + written, room - written, std::numeric_limits<long>::max());
    written += got;
    if (used >= count && got == 0) break;
    if (used >= count) continue;
    if (got == 0 && s->fill >= 4096) break;  // cannot happen: a full window always makes one
  }
  return written;
}

long kdet_rs_flush(kdet_rs* s, float* out, long room) {
  if (!s || room <= 190) return -1;
  // Rounds up: 3 inputs at 44100 Hz make 2 outputs.
  long target = long(((long long)s->taken * kKdetRate + s->rate - 1) / s->rate);
  long written = 0;
  while (s->made < target && written < room) {
    drop_used(s);
    // Zeros stand in for inputs after the end. They advance the window's index but not taken, so a
    // new stream needs kdet_rs_init first.
    memset(s->window + s->fill, 0, sizeof(float) * size_t(4096 - s->fill));
    s->fill = 4096;
    long got = make_ready(s, out + written, room - written, target);
    written += got;
    if (!got) break;
  }
  return written;
}
