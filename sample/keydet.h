// Key detection requests and Auto Key: the sample of a pad is read through the stock sample reader
// on one background worker (a queue of 8), resampled and analysed; results return to the stock UI
// thread, which checks they still apply before publishing them or setting the sample's key.
#pragma once
#include "core/common.h"

// The stock sample reader's holder of a sample's audio and the closure its chunked read hands
// interleaved float frames to (0 stops it).
struct keydet_audio_holder {
  void (*release)(uintptr_t audio);
  uintptr_t audio;
};
struct keydet_chunk_closure {
  int (*fn)(void* context, const float* interleaved, uint32_t frames);
  void* context;
};

// The published result of a manual request.
struct key_result {
  int32_t state;  // 0 idle, 1 analysing, 2 finished
  uintptr_t sample;
  int32_t key, mode, found;
  int32_t read_ms, detect_ms;
  char name[64];
};

BKN_EXPORT void keydet_init(uintptr_t base) BKN_WEAK;
BKN_EXPORT void keydet_request_pad(int pad) BKN_WEAK;
BKN_EXPORT void keydet_request_selected() BKN_WEAK;
BKN_EXPORT void keydet_cancel() BKN_WEAK;
BKN_EXPORT void keydet_result(key_result* out) BKN_WEAK;
// With Auto Key on and no key on the sample, queues a detection of it.
BKN_EXPORT void keydet_auto(uintptr_t sample) BKN_WEAK;
// 1 when the current project's pool holds this very sample: pair = {sample, reference}.
BKN_EXPORT int keydet_pool_ref(uintptr_t sample, uintptr_t pair[2]) BKN_WEAK;
BKN_EXPORT void keydet_pool_release(uintptr_t reference) BKN_WEAK;

// A sample's stream format as its audio holder tells it, read through the safe reads, and the
// frames the analysis reads of it: at most 60 s, 0 for a format it does not read (not 1 to 8
// channels, a rate outside 4,000 to 192,000 Hz, no frames).
struct keydet_format {
  int channels;
  long frames;
  int rate;
};
long keydet_read_format(uintptr_t audio, keydet_format* out);
