// The drives (internal storage and the SD card) and the folder picker that several screens
// use to choose a folder.
#pragma once
#include <atomic>

#include "core/common.h"

constexpr int kFpickMaxFolders = 256;
constexpr int kFpickPathSize = 384;
constexpr int kFpickNameSize = 64;

// One per screen, owned by its user. The action and selection words are set on the
// control-parser thread; everything else belongs to the owner's thread.
struct folder_picker {
  std::atomic<int32_t> action;     // 1 enter, 2 up, 3 drive, 4 use; 0 none
  std::atomic<int32_t> selection;
  std::atomic<int32_t> count;      // 0..256
  int32_t top;                     // first row shown
  char path[kFpickPathSize];       // empty: never opened
  char names[kFpickMaxFolders][kFpickNameSize];  // sorted case-insensitively
  char notice[32];                 // shown instead of the path line when not empty
};

enum { kFpickEnter = 1, kFpickUp = 2, kFpickDrive = 3, kFpickUse = 4 };
enum { kFpickLeave = 5 };  // fpick_run: up at a drive root

BKN_EXPORT int fpick_exists(const char* path);
BKN_EXPORT int fpick_sd_mount(char* buffer, size_t size);
// Per-thread buffers, valid until the same thread's next call.
BKN_EXPORT const char* fpick_sd();
BKN_EXPORT int fpick_is_ext(const char* path);
BKN_EXPORT const char* fpick_root(const char* path);

BKN_EXPORT void fpick_open(folder_picker* p, const char* path);
BKN_EXPORT int fpick_note(folder_picker* p, int note);
BKN_EXPORT void fpick_turn(folder_picker* p, int steps);
BKN_EXPORT int fpick_run(folder_picker* p, int action);
// A 320-pixel-wide buffer whose first row is screen row y0.
BKN_EXPORT void fpick_draw(folder_picker* p, uint32_t* pixels, int height, int y0, const char* label);
BKN_EXPORT void fpick_head(const folder_picker* p, uint32_t* pixels, int height, int y_off, int top_row,
                           const char* label);

// The SD card's mount point in /proc/mounts text (escapes decoded); 1 when found and it fits.
int fpick_mount_in(const char* mounts, char* buffer, size_t size);
