// Folds a recorded take (RIFF/WAVE) in place onto a loop of L frames: every pass summed onto one
// loop, the take's edges faded, an optional base of exactly L frames added underneath, samples
// clipped and counted. Without a base and with fold 0 it only drops the first -s frames. The file
// is replaced atomically and keeps its other chunks and permission bits.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "core/common.h"

struct wavfold_result {
  int64_t source_frames;
  int64_t output_frames;
  int64_t passes;
  int64_t clipped;
  int channels;
  int rate;
  int bits;
  int is_float;
};
static_assert(sizeof(wavfold_result) == 48);

// channels, rate, bits: what the caller expects of the take, 0 = any. preload: the caller's
// interleaved float copy of the take, mirrored with the new samples (none when null or 0 frames).
// Returns 0 when the file was rewritten, 1 when there was nothing to do, -1 with a message.
BKN_EXPORT int wavfold(const char* path, const char* base, int64_t L, int64_t s, int fold, int64_t fade,
                       int channels, int rate, int bits, float* preload, int64_t preload_frames,
                       wavfold_result* result, char* msg, size_t msg_size);
