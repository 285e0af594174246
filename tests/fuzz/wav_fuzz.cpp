// The WAV reader on any bytes: samples or a message, no fault, nothing left allocated, and
// samples that are all finite.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "stemcut/stemcut.h"
#include "stemcut/wav.h"

// The reader's stream form reports its failures; only the program's file form is fatal.
void stemcut_fatal(const char*, ...) { abort(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  FILE* f = fmemopen(const_cast<uint8_t*>(data), size, "rb");
  if (!f) return 0;
  long frames = 0;
  const char* error = nullptr;
  float* samples = wav_read_stream(f, &frames, &error);
  fclose(f);
  if (!samples == !error || (samples && frames <= 0)) abort();
  for (long i = 0; samples && i < 2 * frames; i++)
    if (!std::isfinite(samples[i])) abort();
  free(samples);
  return 0;
}
