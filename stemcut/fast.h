// The fast path: four small U-Nets on magnitude spectrograms, weights from an "SPH4" file.
#pragma once

// Appends frames stereo 16-bit frames to every open output; every failure is fatal.
void separate_fast(const char* weights_path, const float* samples, long frames, int threads);
