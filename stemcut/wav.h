// WAV input at any rate brought to 44,100 Hz stereo float, and the dithered 16-bit writer.
#pragma once
#include <cstdio>

constexpr int kOutputRate = 44100;

// Reads a WAV file into interleaved stereo floats at 44,100 Hz (malloc'd, the caller frees)
// and stores the frame count; every failure is fatal.
float* wav_read(const char* path, long* frames);
// Appends frames stereo frames as 16-bit little-endian PCM with TPDF dither. The dither
// generator runs on across every call of the run.
void pcm16_write_dithered(FILE* file, const float* samples, long frames);
