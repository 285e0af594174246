#include "stemcut/stft.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

#include "stemcut/float4.h"

namespace {

constexpr int kHalf = kFftSize / 2;
constexpr int kStages = 12;

float cos_table[kHalf];
float neg_sin_table[kHalf];
float window_table[kFftSize];
// The same twiddles laid out per stage, c and s = sin for k = 0 .. half - 1 of the stage whose
// half-block is `half` at [half, 2 half), so a stage reads them in order.
float stage_cos[kFftSize];
float stage_sin[kFftSize];

// The angle rounds to single precision before the single-precision cosine and sine.
float angle(int i) { return static_cast<float>(i * 2.0 * M_PI / kFftSize); }

// The pairs (i, j) with i < j and j the 12-bit reversal of i, in the order of i; filled once.
struct swap_pair {
  uint16_t i, j;
};
constexpr int kSwapPairs = (kFftSize - 64) / 2;  // 64 of the 4,096 indices are their own reversal
swap_pair swap_pairs[kSwapPairs];

void fill_swap_pairs() {
  int j = 0, n = 0;
  for (int i = 1; i < kFftSize; i++) {
    int bit = kFftSize >> 1;
    while (j & bit) {
      j &= ~bit;
      bit >>= 1;
    }
    j |= bit;
    if (i < j) swap_pairs[n++] = {static_cast<uint16_t>(i), static_cast<uint16_t>(j)};
  }
}

void bit_reverse(float* re, float* im) {
  for (const swap_pair& p : swap_pairs) {
    std::swap(re[p.i], re[p.j]);
    std::swap(im[p.i], im[p.j]);
  }
}

// b w for one butterfly; sign = -1 forward (w = c - i s), +1 inverse (w = c + i s). The
// products fuse where the machine has a fused multiply-add.
template <int sign, typename T>
inline void twiddle(T c, T s, T br, T bi, T* tr, T* ti) {
#if defined(FP_FAST_FMAF)
  if constexpr (sizeof(T) == sizeof(float)) {
    *tr = std::fma(c, br, -sign * s * bi);
    *ti = std::fma(c, bi, sign * s * br);
    return;
  }
#endif
  *tr = c * br - sign * s * bi;
  *ti = c * bi + sign * s * br;
}


template <int sign>
void butterflies(float* re, float* im) {
  bit_reverse(re, im);
  // four butterflies at a time on vector registers once a half-block holds four
  const bool vector = re + kFftSize <= im || im + kFftSize <= re;
  for (int stage = 1; stage <= kStages; stage++) {
    const int len = 1 << stage;
    const int half = len / 2;
    for (int start = 0; start < kFftSize; start += len) {
      float* ar = re + start;
      float* ai = im + start;
      float* br = ar + half;
      float* bi = ai + half;
      int k = 0;
      if (vector && half >= 4) {
        for (; k < half; k += 4) {
          float4 tr, ti;
          twiddle<sign>(load4(stage_cos + half + k), load4(stage_sin + half + k), load4(br + k),
                        load4(bi + k), &tr, &ti);
          const float4 xr = load4(ar + k), xi = load4(ai + k);
          store4(br + k, xr - tr);
          store4(bi + k, xi - ti);
          store4(ar + k, xr + tr);
          store4(ai + k, xi + ti);
        }
      }
      for (; k < half; k++) {
        float tr, ti;
        twiddle<sign>(stage_cos[half + k], stage_sin[half + k], br[k], bi[k], &tr, &ti);
        br[k] = ar[k] - tr;
        bi[k] = ai[k] - ti;
        ar[k] += tr;
        ai[k] += ti;
      }
    }
  }
}

}  // namespace

void stft_tables_init() {
  for (int i = 0; i < kHalf; i++) {
    cos_table[i] = std::cos(angle(i));
    neg_sin_table[i] = -std::sin(angle(i));
  }
  for (int n = 0; n < kFftSize; n++) window_table[n] = 0.5f - 0.5f * std::cos(angle(n));
  fill_swap_pairs();
  for (int half = 1; half < kFftSize; half *= 2) {
    for (int k = 0; k < half; k++) {
      stage_cos[half + k] = cos_table[k * (kHalf / half)];
      stage_sin[half + k] = -neg_sin_table[k * (kHalf / half)];
    }
  }
}

void fft4096_forward(float* re, float* im) { butterflies<-1>(re, im); }
void fft4096_inverse(float* re, float* im) { butterflies<1>(re, im); }
const float* stft_window() { return window_table; }
