#include "stemcut/stft.h"

#include <cmath>
#include <cstring>
#include <utility>

namespace {

constexpr int kHalf = kFftSize / 2;
constexpr int kStages = 12;

float cos_table[kHalf];
float neg_sin_table[kHalf];
float window_table[kFftSize];

// The angle rounds to single precision before the single-precision cosine and sine.
float angle(int i) { return static_cast<float>(i * 2.0 * M_PI / kFftSize); }

void bit_reverse(float* re, float* im) {
  int j = 0;
  for (int i = 1; i < kFftSize; i++) {
    int bit = kFftSize >> 1;
    while (j & bit) {
      j &= ~bit;
      bit >>= 1;
    }
    j |= bit;
    if (i < j) {
      std::swap(re[i], re[j]);
      std::swap(im[i], im[j]);
    }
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

using float4 = float __attribute__((vector_size(16)));

inline float4 load4(const float* p) {
  float4 v;
  memcpy(&v, p, sizeof v);
  return v;
}
inline void store4(float* p, float4 v) { memcpy(p, &v, sizeof v); }

template <int sign>
void butterflies(float* re, float* im) {
  bit_reverse(re, im);
  // four butterflies at a time on vector registers once a half-block holds four
  const bool vector = re + kFftSize <= im || im + kFftSize <= re;
  for (int stage = 1; stage <= kStages; stage++) {
    const int len = 1 << stage;
    const int half = len / 2;
    const int step = kFftSize / len;
    for (int start = 0; start < kFftSize; start += len) {
      float* ar = re + start;
      float* ai = im + start;
      float* br = ar + half;
      float* bi = ai + half;
      int k = 0;
      if (vector && half >= 4) {
        for (; k < half; k += 4) {
          const float4 c = {cos_table[k * step], cos_table[(k + 1) * step],
                            cos_table[(k + 2) * step], cos_table[(k + 3) * step]};
          const float4 s = -float4{neg_sin_table[k * step], neg_sin_table[(k + 1) * step],
                                   neg_sin_table[(k + 2) * step], neg_sin_table[(k + 3) * step]};
          float4 tr, ti;
          twiddle<sign>(c, s, load4(br + k), load4(bi + k), &tr, &ti);
          const float4 xr = load4(ar + k), xi = load4(ai + k);
          store4(br + k, xr - tr);
          store4(bi + k, xi - ti);
          store4(ar + k, xr + tr);
          store4(ai + k, xi + ti);
        }
      }
      for (; k < half; k++) {
        float tr, ti;
        twiddle<sign>(cos_table[k * step], -neg_sin_table[k * step], br[k], bi[k], &tr, &ti);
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
}

void fft4096_forward(float* re, float* im) { butterflies<-1>(re, im); }
void fft4096_inverse(float* re, float* im) { butterflies<1>(re, im); }
const float* stft_window() { return window_table; }
