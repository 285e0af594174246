/*
 * Binds the swing module to the running stock program. It fills the table of stock calls, hands it
 * to rtswing_use, then captures the entry of the swing command's perform and undo.
 */
#include "core/bklog.h"
#include "core/builds/build.h"
#include "core/padroute.h"
#include "core/patch.h"
#include "sequencer/rtswing.h"

namespace {

// rtswing_use keeps the pointer, so the table needs static lifetime.
rtswing_stock stock;

// Both run before the stock body and never veto it.
int on_perform(uintptr_t command) {
  rtswing_command(command, 0);
  return 0;
}
int on_undo(uintptr_t command) {
  rtswing_command(command, 1);
  return 0;
}

}  // namespace

void rtswing_init(uintptr_t base) {
  static bool done;
  if (done) return;
  done = true;
  stock.project = padroute_project;
  stock.drum_tracks = padroute_drum_tracks;
  stock.sequence_at = stock_fn<decltype(stock.sequence_at)>(base, SYM_stock_sequence_at);
  stock.event_list = stock_fn<decltype(stock.event_list)>(base, SYM_stock_event_list);
  stock.set_swing = stock_fn<decltype(stock.set_swing)>(base, SYM_stock_set_swing);
  rtswing_use(&stock);
  int perform = install_capture(stock_addr(base, SYM_stock_swing_perform), reinterpret_cast<const void*>(on_perform),
                                "rtswing-do");
  int undo = install_capture(stock_addr(base, SYM_stock_swing_undo), reinterpret_cast<const void*>(on_undo),
                             "rtswing-undo");
  // Nonzero means a capture failed. The module is turned off only when both did, and that stops
  // rtswing_copy too.
  if (perform != 0 && undo != 0) rtswing_use(nullptr);
}
