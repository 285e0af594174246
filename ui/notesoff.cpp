/*
 * Scans the stock note state channel by channel and reports idle only if no record shows activity,
 * stopping at the first that does.
 */
#include "ui/notesoff.h"

#include <string.h>

#include "core/builds/layout.h"

namespace L = stock_layout;

int notesoff_idle(const void* notes, const L::build_traits& build) {
  const auto* record = static_cast<const uint8_t*>(notes);
  for (int c = 0; c < L::notestate_channels; c++, record += build.notestate_record) {
    uint32_t word;
    for (size_t at = L::notestate_slots; at < L::notestate_slots + 128 * 4; at += 4) {
      memcpy(&word, record + at, 4);
      if (word != L::notestate_silent) return 0;
    }
    memcpy(&word, record + build.notestate_last, 4);
    if (word != L::notestate_silent) return 0;
    // These 64-bit words are idle at zero, whereas the 32-bit ones above are idle at
    // notestate_silent.
    for (int w = 0; w < build.notestate_word_count; w++) {
      uint64_t v;
      memcpy(&v, record + build.notestate_words + size_t(w) * 8, sizeof v);
      if (v) return 0;
    }
  }
  return 1;
}
