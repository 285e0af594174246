// WAV input at any rate brought to 44,100 Hz stereo float, and the dithered 16-bit writer.
#pragma once
#include <cstdio>

constexpr int kOutputRate = 44100;

// Reads a WAV file into interleaved stereo floats at 44,100 Hz (malloc'd, the caller frees)
// and stores the frame count; every failure is fatal.
float* wav_read(const char* path, long* frames);
// The same from an open stream: nullptr with the failure's message in *error, or the samples.
// Nothing is left allocated on failure.
float* wav_read_stream(FILE* f, long* frames, const char** error);
// Appends frames stereo frames as 16-bit little-endian PCM with TPDF dither. The dither
// generator runs on across every call of the run. Returns 0, or the errno of a failed write.
int pcm16_write_dithered(FILE* file, const float* samples, long frames);
