#include "stemcut/stft.h"

#include <cmath>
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

// sign = -1 forward (w = c - i s), +1 inverse (w = c + i s).
template <int sign>
void butterflies(float* __restrict re, float* __restrict im) {
  bit_reverse(re, im);
  for (int stage = 1; stage <= kStages; stage++) {
    const int len = 1 << stage;
    const int half = len / 2;
    const int step = kFftSize / len;
    for (int start = 0; start < kFftSize; start += len) {
      float* ar = re + start;
      float* ai = im + start;
      float* br = ar + half;
      float* bi = ai + half;
      for (int k = 0; k < half; k++) {
        const float c = cos_table[k * step];
        const float s = -neg_sin_table[k * step];
        // forward: b w = (c re + s im, c im - s re); inverse: (c re - s im, c im + s re)
        const float tr = std::fma(c, br[k], -sign * s * bi[k]);
        const float ti = std::fma(c, bi[k], sign * s * br[k]);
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
