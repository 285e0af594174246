// SHIFT + SAMPLE opens Step Edit in place of Input Config, by setting: the stock handler's
// mode-id load is rewritten, once its words were found as this build holds them.
#pragma once
#include <cstddef>

#include "core/common.h"

constexpr int kStepmapWords = 20, kStepmapModeWord = 14;
constexpr uint32_t kStepmapInputConfig = 0x52861ea1;  // mov w1, #0x30f5 (12533)
constexpr uint32_t kStepmapStepEdit = 0x528415c1;     // mov w1, #0x20ae (8366)

// How the words are read and written: in the library the stock code through the patch engine.
struct stepmap_io {
  uint32_t (*read)(uintptr_t at);
  int (*store)(uintptr_t at, uint32_t word);  // -1 when the page cannot be made writable
};

// Compares the handler at `site` with the build's words; on a match keeps word 14's address and
// applies `step_edit`. 0 on success.
int stepmap_start(uintptr_t site, const uint32_t* stock_words, int step_edit, const stepmap_io* io);
void stepmap_apply(int step_edit);  // the settings screen calls it when "Shift+Sample" changes
void stepmap_init(uintptr_t base);
