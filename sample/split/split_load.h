// Loading the stems on the stock UI thread over a table of what it needs of the project, so the
// step's checks and texts run on the host with a stand-in project.
#pragma once
#include "sample/split/split_job.h"
#include "tracks/newtrack/newtrack_load.h"

struct split_loader {
  uintptr_t (*current_program)();  // the program that owns pad 0's instrument; 0 none
  int (*pad_in_use)(uintptr_t program, int pad);
  long (*avail_mib)();                    // -1 unreadable
  long (*free_mib)(const char* path);     // -1 unknown
  uintptr_t (*pad_instr)(uintptr_t program, int pad);
  uintptr_t (*first_sample)(uintptr_t instr);
  int (*drum_tracks)(uintptr_t tracks[16]);
  uintptr_t (*track_program)(uintptr_t track);
  float (*tempo_of)(uintptr_t sample);   // 0 none
  int (*load_wavs)(const char* const* paths, const uint32_t* pads, int count, const char* undo_name,
                   const newtrack_load_options* options);
  int (*load_wavs_new_track)(const char* const* paths, const uint32_t* pads, int count, const char* undo_name, int after,
                             const newtrack_load_options* options);
  void (*copy_chops)(uintptr_t source_sample, uintptr_t instr);  // null: chops not kept
  void (*pin_tempo)(uintptr_t sample, float bpm);
  const char* data_path;  // "/data"
};

// The checks in order, the stems into their pads (or a new track) as one "Split" step, their chops
// and tempo, the work folder emptied, the status and the phase last; the job is freed.
void split_load_stems(const split_loader& s, const split_stock& stock, split_job* j);
