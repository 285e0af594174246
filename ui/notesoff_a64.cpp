// The wrap on the stock all-notes-off routine.
#include <string.h>

#include "core/bklog.h"
#include "core/builds/build.h"
#include "core/builds/layout.h"
#include "core/patch.h"
#include "ui/notesoff.h"

// The drum tracks' MIDI note tracking, not built yet.
void midiout_alloff(int running) __attribute__((weak, visibility("hidden")));

namespace {

void (*stock_alloff)(void* object, uint64_t a, uint64_t b);

void alloff_hook(void* object, uint64_t a, uint64_t b) {
  if (object) {
    void* notes;
    memcpy(&notes, static_cast<const uint8_t*>(object) + stock_layout::midiout_notes, sizeof notes);
    if (notes && notesoff_idle(notes)) return;
  }
  if (midiout_alloff) midiout_alloff(1);
  stock_alloff(object, a, b);
  if (midiout_alloff) midiout_alloff(0);
}

}  // namespace

void notesoff_init(uintptr_t base) {
  static bool done;
  if (done) return;
  done = true;
  stock_alloff = stock_wrap(base, SYM_stock_all_notes_off, alloff_hook, "notes_off");
  if (!stock_alloff) bkn_log("notesoff: wrap failed -- stock all-notes-off scan\n");
}
