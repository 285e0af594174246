// The Save Folder page: B3 on the stock Save Sample or Save Project screen opens the folder
// picker over it, and "Save" on a folder runs the stock save into that folder, through four
// stock calls whose folder argument the page puts in place. It shares the Export screen's three
// bands.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "core/common.h"
#include "core/setscreen/fpick.h"

constexpr size_t kSavefolderName = 128;  // 127 bytes and the terminator
enum savefolder_page : int { kSfClosed = 0, kSfSample = 1, kSfProject = 2 };
enum savefolder_cover : int { kSfCoverNone = 0, kSfCoverNoteRepeat = 1, kSfCoverKnobFx = 2, kSfCoverOther = 3 };

// What the handlers and the page thread ask of the stock; tests give their own.
struct savefolder_env {
  int (*sample_shown)();   // Save Sample shown, no rename using it
  int (*project_shown)();  // Save Project shown
  int (*cover)();          // a savefolder_cover of what is over the page's screen
  void (*post_name_read)();
};

struct savefolder_state {
  std::atomic<int> page{0}, open_request{0}, reading{0}, in_progress{0}, confirmed{0}, owns{0};
  std::atomic<uint32_t> changes{0};
  std::atomic<uint8_t> pressed[128] = {};
  folder_picker picker{};
  char last[2][kFpickPathSize] = {};  // the last chosen folder of each page
  char chosen[kFpickPathSize] = {};   // the folder of the save in progress
  char name[kSavefolderName] = {};    // the project name read when the page opened on Save Project
  char reopen[kFpickPathSize] = {};   // set with open_request 2: the page opens here
};
savefolder_state& savefolder_ui();
void savefolder_use_env(const savefolder_env* env);

// Input chains (control-parser thread): 1 consumed.
BKN_EXPORT int savefolder_note(int button, int pressed, int shift);
BKN_EXPORT int savefolder_cc(int controller, int value);

// The Export screen's questions about the bands (files/export).
BKN_EXPORT int savefolder_owns_xp() BKN_WEAK;
BKN_EXPORT void savefolder_xp_yield() BKN_WEAK;
BKN_EXPORT int savefolder_screen_live() BKN_WEAK;

BKN_EXPORT void savefolder_init(uintptr_t base);

// The name as the page takes it: leading and trailing spaces dropped, at most 127 bytes cut on a
// character boundary.
void savefolder_trim_name(const char* in, char* out, size_t size);

// Where the page opens. `orig` is the loaded-project path file's text (null: none); `last` the
// page's last chosen folder ("" none); `sd` the SD card's folder ("" none); `exists` checks a folder.
struct savefolder_start_in {
  int page;
  const char* name;
  const char* orig;
  const char* last;
  int external;
  const char* sd;
  int (*exists)(const char* folder);
};
void savefolder_start_folder(const savefolder_start_in& in, char* out, size_t size);
