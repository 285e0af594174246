// Key detection analysis: the musical key of a mono signal at 22,050 Hz, with a confidence
// decision, and the resampler that brings a sample to that rate. Pure computation.
// Keys count semitones above A (0 = A, 3 = C, 11 = G#); mode 1 major, 2 minor.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int kKdetRate = 22050;

// 1 with key and mode when a key is found, else 0 (outputs untouched).
int kdet_run(const float* samples, long count, int* key, int* mode);
// -2 no memory, -1 nothing tonal (score -infinity), 1 key found, 0 below the threshold (key,
// mode and score still written). Any out may be null. Non-finite samples count as 0.
int kdet_analyze(const float* samples, long count, int* key, int* mode, double* score);
// Benchmarks: the windowed transforms of the first `frames` frames alone (the analysis's FFT
// cost); answers a sum of their magnitudes.
double kdet_fft_only(const float* samples, long count, long frames);
// Each destination sample is the mean of its frame's channels.
void kdet_mono(const float* interleaved, long frames, int channels, float* out);

// The resampler to 22,050 Hz; one instance per user.
struct kdet_rs {
  int rate;
  float b;       // the kernel's scale: 1 up to 22,050 Hz, else 22050 / rate
  int half;      // N: the kernel reaches N input samples each side
  int gcd, q, p; // q = 22050 / gcd fractional positions; p = rate / gcd input steps per q outputs
  int poly;      // 1: the weights of every position made at init
  float kernel[8193];
  float weights[65536];
  float window[4096];
  long first;    // input index of window[0]
  int fill;
  long made;     // outputs made
  long taken;    // inputs taken
};
// 0, or -1 for a rate outside 4000..192000 Hz.
int kdet_rs_init(kdet_rs* s, int rate);
// Outputs written, or -1 for a negative count or a room below count x 22050 / rate + 2.
long kdet_rs_push(kdet_rs* s, const float* in, long count, float* out, long room);
// The remaining outputs, up to ceil(inputs x 22050 / rate) in all; -1 for a room of 190 or less.
long kdet_rs_flush(kdet_rs* s, float* out, long room);
