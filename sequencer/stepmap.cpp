/*
 * Switches one instruction of a stock handler between two mode ids. The start compares the whole
 * handler first and only then keeps the word's address; later setting changes rewrite that word,
 * and do nothing if the start never matched. Both paths share one mutex.
 */
#include "sequencer/stepmap.h"

#include <mutex>

#include "core/bklog.h"

namespace {

std::mutex mu;
uintptr_t mode_word;  // set once the handler was found as expected
const stepmap_io* words_io;

void apply_locked(int step_edit) {
  if (!mode_word) return;
  const uint32_t want = step_edit ? kStepmapStepEdit : kStepmapInputConfig;
  // Applying the same setting again stops here, without a store or a log line.
  if (words_io->read(mode_word) == want) return;
  if (words_io->store(mode_word, want) != 0) {
    bkn_log("stepmap: mprotect failed -- not changed\n");
    return;
  }
  bkn_log("stepmap: SHIFT+SAMPLE = %s (0x%lx)\n", step_edit ? "Step Edit" : "Input Config", mode_word);
}

}  // namespace

int stepmap_start(uintptr_t site, const uint32_t* stock_words, int step_edit, const stepmap_io* io) {
  for (int i = 0; i < kStepmapWords; i++) {
    uint32_t found = io->read(site + 4 * uintptr_t(i));
    if (found != stock_words[i]) {
      bkn_log("stepmap: word %d is 0x%08x, not stock -- off\n", i, found);
      return -1;
    }
  }
  std::lock_guard lock(mu);
  // Only the pointer is kept, so the io table must outlive this call.
  words_io = io;
  mode_word = site + 4 * kStepmapModeWord;
  apply_locked(step_edit);
  return 0;
}

void stepmap_apply(int step_edit) {
  std::lock_guard lock(mu);
  apply_locked(step_edit);
}
