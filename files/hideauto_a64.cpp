// The browsers' entry filter wrap (hideauto) and the skipped autorun question (askonce).
#include "core/bklog.h"
#include "core/builds/build.h"
#include "core/builds/layout.h"
#include "core/patch.h"
#include "core/peek.h"
#include "files/askonce.h"
#include "files/hideauto.h"

namespace {

using filter_fn = int(uintptr_t list, uintptr_t entry);
// Set by hideauto_init and called by entry_filter for what it does not hide.
filter_fn* stock_filter;

// Returns 0 to hide an entry. A null entry skips both path tests and gets the stock answer.
int entry_filter(uintptr_t list, uintptr_t entry) {
  char path[512];
  // the short read first: an autorun folder's path is short
  if (entry && peek_string(entry + stock_layout::entry_path, path, 64) < 64 && hideauto_is_autorun(path)) {
    bkn_log("hideauto: kit folder hidden\n");
    return 0;
  }
  if (entry && peek_string(entry + stock_layout::entry_path, path, sizeof path) < sizeof path &&
      hideauto_is_kit_folder(path))
    return 0;
  return stock_filter(list, entry);
}

// Stands in for the stock question without calling it, so nothing is asked.
void skip_question(uintptr_t) { bkn_log("askonce: autorun question skipped\n"); }

}  // namespace

void hideauto_init(uintptr_t base) {
  static bool done;
  if (done) return;
  // Set before the wrap is tried, so a failed wrap is not tried again.
  done = true;
  if ((stock_filter = stock_wrap(base, SYM_stock_fsel_entry_filter, entry_filter, "hideauto")))
    bkn_log("hideauto: autorun folder hidden in the browsers\n");
}

void askonce_init(uintptr_t base) {
  static bool done;
  if (done) return;
  done = true;
  // The returned stock function is only tested, not kept, because skip_question does not call it.
  if (stock_wrap(base, SYM_stock_ask_autorun, skip_question, "askonce"))
    bkn_log("askonce: the mod app does not ask for autorun.sh\n");
}
