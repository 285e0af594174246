// The 4,096-point transforms both separation paths use, and their shared tables.
#pragma once

constexpr int kFftSize = 4096;

// Fills the twiddle and window tables; calling it again gives the same values.
void stft_tables_init();
// X[k] = sum x[n] e^(-2 pi i nk / 4096), in place, unnormalised.
void fft4096_forward(float* re, float* im);
// x[n] = sum X[k] e^(+2 pi i nk / 4096), in place, unnormalised (the caller scales by 1/4096).
void fft4096_inverse(float* re, float* im);
// The periodic Hann window of 4,096 entries (sum 2,048, sum of squares 1,536).
const float* stft_window();
