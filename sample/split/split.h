// The stem split: a pad's sample is separated by `stemcut` on a job thread and the stems come
// back into free pads of the track, or into a new track, as one undo step.
#pragma once
#include "core/common.h"

struct split_request {
  int32_t pad;  // 0-127; negative: the selected pad
  int32_t quality;  // 0 fast, 1 high
  int32_t stems;    // vocals 1, drums 2, bass 4, other 8
  int32_t merge;
  int32_t merged_target;  // pad 0-127, else automatic
  int32_t vocals_target, drums_target, bass_target, other_target;  // pad 1-128, 0 automatic
  int32_t copy_fx;
};

struct split_check {
  int32_t why;
  int64_t seconds;
  int32_t threads;
  int64_t estimate;
  int64_t free_ram;  // MiB, -1 unreadable
  int64_t ram_need;
  int32_t fast_fits;
  int64_t data_free;  // MiB, -1 unknown
  int64_t data_need;
  int32_t outputs;
  int32_t pads[4];
  int32_t masks[4];
  int32_t new_track;
  int32_t track;  // 1-based among the drum tracks, 0 none
  int32_t pad;
  char name[32];
};

struct split_progress {
  int32_t phase;
  int64_t done, total;
  char text[48];
  int32_t memory_low;
};

enum split_phase_value { kSplitIdle, kSplitPreparing, kSplitSplitting, kSplitLoading, kSplitDone, kSplitMessage };

struct split_job {
  uintptr_t sample;
  uintptr_t pool_ref;
  uintptr_t program;
  int32_t quality, threads, outputs;
  int32_t pads[4];
  int32_t new_track, track, source_pad, copy_fx;
  int64_t seconds, ram_cap, data_need;
  char pick[8];
  char prefix[32];
  char sd_root[256];
  char stem_paths[4][512];
  int32_t stem_count;
  int32_t memory_words;
};
static_assert(sizeof(split_job) == 2448);

BKN_EXPORT void split_init(uintptr_t base) BKN_WEAK;
BKN_EXPORT int split_estimate(const split_request* request, split_check* check) BKN_WEAK;
BKN_EXPORT int split_start(const split_request* request, split_check* check) BKN_WEAK;
BKN_EXPORT void split_status(split_progress* out) BKN_WEAK;
BKN_EXPORT int split_running() BKN_WEAK;
BKN_EXPORT void split_cancel() BKN_WEAK;
BKN_EXPORT void split_ack() BKN_WEAK;
BKN_EXPORT int split_src_fx(int pad) BKN_WEAK;
BKN_EXPORT void split_dev_post(int pad, int quality, int stems, int merge) BKN_WEAK;

// The input filters: 1 swallows the event. Control-input and MIDI-input threads.
BKN_EXPORT int split_note(int note, int pressed) BKN_WEAK;
BKN_EXPORT int split_cc(int controller, int value) BKN_WEAK;
BKN_EXPORT int split_pad(int pad, int pressed, int released) BKN_WEAK;
BKN_EXPORT int split_midi_drop(const uint8_t* bytes, int count) BKN_WEAK;
