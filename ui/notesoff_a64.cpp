// The wrap on the stock all-notes-off routine.
#include <string.h>

#include "core/bklog.h"
#include "core/builds/build.h"
#include "core/builds/layout.h"
#include "core/patch.h"
#include "ui/notesoff.h"

namespace {

void (*stock_alloff)(void* object, uint64_t a, uint64_t b);

void alloff_hook(void* object, uint64_t a, uint64_t b) {
  // With a null object or notes pointer there is nothing to scan, so the stock routine still runs.
  if (object) {
    void* notes;
    memcpy(&notes, static_cast<const uint8_t*>(object) + stock_layout::midiout_notes, sizeof notes);
    if (notes && notesoff_idle(notes, this_build.traits)) return;
  }
  // The calls with 1 and 0 bracket the stock pass; returning between them would leave the 0
  // unsent.
  notesoff_up().midiout_alloff.call(1);
  stock_alloff(object, a, b);
  notesoff_up().midiout_alloff.call(0);
}

}  // namespace

notesoff_upper& notesoff_up() {
  static notesoff_upper up;
  return up;
}

void notesoff_init(uintptr_t base) {
  static bool done;
  if (done) return;
  // Set before the attempt, so a failed wrap is not tried again by a later call.
  done = true;
  stock_alloff = stock_wrap(base, SYM_stock_all_notes_off, alloff_hook, "notes_off");
  if (!stock_alloff) bkn_log("notesoff: wrap failed -- stock all-notes-off scan\n");
}
