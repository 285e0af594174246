// The split's start and its job thread over a table of what they need of the stock, so the job
// runs on the host with a stand-in sample and program.
#pragma once
#include "sample/split/split_plan.h"

struct split_audio {
  uintptr_t handle;
  void (*release)(uintptr_t handle);
  int channels;
  uint32_t frames, rate;
};

struct split_stock {
  int (*sample_ready)(uintptr_t sample);
  int (*audio_open)(uintptr_t sample, split_audio* out);  // 1 with a holder
  // chunks of interleaved float frames to fn until it answers 0 or all are given
  void (*audio_read)(const split_audio* audio, int (*fn)(void* ctx, const float* data, uint32_t frames), void* ctx);
  int (*pool_ref)(uintptr_t sample, uintptr_t* reference);  // 1 taken
  void (*pool_release)(uintptr_t reference);
  int (*name_of)(uintptr_t sample, char* out, size_t size);  // 1 read
  long (*avail_mib)();
  int (*stopping)();
  // the end of a job, on the stock UI thread: the loading step, or the release alone
  void (*post_load)(split_job* job);
  void (*post_release)(split_job* job);
  const char* program_digest;
  const char* runtime_digest;
  const char* program_copy;  // "/tmp/stemcut"
  const char* runtime_copy;  // "/tmp/libonnxruntime.so.1"
};

int split_start_with(const split_env& env, const split_stock& stock, const split_request* request, split_check* check);
// The job's end on the stock UI thread when it did not reach the loading step.
void split_job_release(const split_stock& stock, split_job* job);
