// The split's estimate and pad choice over what the stock shows, handed in as a table, so the
// rules run on the host too.
#pragma once
#include <stddef.h>

#include "sample/split/split.h"

// What the stock shows of the pad to split.
struct split_source {
  uintptr_t program;  // the current drum program, 0 none
  uintptr_t sample;   // the source pad's first-layer sample, 0 none
  int has_info;
  int64_t frames, rate;
  int32_t track;        // 1-based among the drum tracks, 0 none
  int32_t drum_tracks;  // how many the project has
  char name[32];
};

struct split_env {
  void* ctx;
  int phase;  // split_phase
  int (*selected_pad)(void* ctx);  // -1 none
  void (*source)(void* ctx, int pad, split_source* out);
  int (*playing)(void* ctx);
  long (*avail_mib)(void* ctx);                  // -1 unreadable
  long (*free_mib)(void* ctx, const char* path); // -1 unknown
  int (*sd_root)(void* ctx, char* out, size_t size);  // 1 found
  int (*pad_in_use)(void* ctx, uintptr_t program, int pad);
  int (*first_free_pad)(void* ctx, uintptr_t program);  // -1 none
  const char* data_path;  // "/data"
  const char* pid_file;   // the launcher's, "/run/bkn-run.pid"
  const char* proc_root;  // "/proc"
};

// What the estimate found besides the check, for the start.
struct split_found {
  uintptr_t program, sample;
  char sd_root[256];
};

int64_t split_q(int64_t seconds);  // floor(s x 36 / 100)
// Worker threads 0-3 that fit, and the MiB that count needs (the one-thread need at 0).
int split_thread_budget(int high, int64_t seconds, int64_t free_mib, int64_t* need);
int64_t split_time_estimate(int high, int64_t seconds, int threads);
// The outputs in vocals, drums, bass, other order, or one merged: their count.
int split_outputs(int stems, int merge, int32_t masks[4]);
// Pads of the current program for every output; 1 when each got one.
int split_assign_pads(const split_env& env, uintptr_t program, const split_request* request, int outputs,
                      const int32_t masks[4], int32_t pads[4]);
// The pads of a new track, in drums, bass, vocals, other order.
void split_new_track_pads(int outputs, const int32_t masks[4], int32_t pads[4]);

int split_estimate_with(const split_env& env, const split_request* request, split_check* check, split_found* found);

// The split folder: from the launcher's command line when it names one that holds "stemcut",
// else "<SD>/autorun/split".
void split_folder_at(const char* pid_file, const char* proc_root, const char* sd_root, char out[256]);
void split_folder(const char* sd_root, char out[256]);
// The first of "stemcut", the runtime and the model that cannot be read (its path), or 0.
int split_files_missing_in(const char* folder, int quality, char out[300]);
int split_files_missing(const char* sd_root, int quality, char out[300]);
