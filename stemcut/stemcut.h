// What the two separation paths share with the program's top level.
#pragma once
#include <cstdio>
#include <cstdlib>

#include "stemcut/wav.h"

// One output file: the stems summed into it (vocals 1, drums 2, bass 4, other 8), its open
// ".part" stream, which the paths append 16-bit stereo frames to, and the reason (errno) of its
// first failed write, told when the run checks its outputs at the end.
struct stem_output {
  int mask;
  FILE* file;
  int error;
};

// Appends frames stereo frames to an output through the dithering writer.
inline void stem_output_write(stem_output& out, const float* samples, long frames) {
  const int error = pcm16_write_dithered(out.file, samples, frames);
  if (!out.error) out.error = error;
}

// The open outputs, in PICK order.
int stemcut_output_count();
stem_output* stemcut_outputs();

// Prints "stemcut: " and the message on stderr, deletes the ".part" files, exits with status 1.
[[noreturn]] void stemcut_fatal(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Zeroed floats; out of memory is fatal.
inline float* stemcut_floats(size_t count) {
  auto* p = static_cast<float*>(calloc(count, sizeof(float)));
  if (!p) stemcut_fatal("out of memory");
  return p;
}
// "progress %ld/%ld", flushed.
void stemcut_progress(long done, long total);
