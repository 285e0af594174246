#include "ui/notesoff.h"

#include <string.h>

#include "core/builds/layout.h"

namespace L = stock_layout;

int notesoff_idle(const void* notes) {
  const auto* record = static_cast<const uint8_t*>(notes);
  for (int c = 0; c < L::notestate_channels; c++, record += L::notestate_record) {
    uint32_t word;
    for (size_t at = L::notestate_slots; at < L::notestate_slots + 128 * 4; at += 4) {
      memcpy(&word, record + at, 4);
      if (word != L::notestate_silent) return 0;
    }
    memcpy(&word, record + L::notestate_last, 4);
    if (word != L::notestate_silent) return 0;
    uint64_t words[4];
    memcpy(words, record + L::notestate_words, sizeof words);
    if (words[0] | words[1] | words[2] | words[3]) return 0;
  }
  return 1;
}
