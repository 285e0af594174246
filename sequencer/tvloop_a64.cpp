// The bar-range loop's install: the stock loop setters, bar function, starts and stops, the save
// capture "tvloop_save", the audio tick and the load notice.
#include "audio/pcm.h"
#include "core/a64.h"
#include "core/bklog.h"
#include "core/builds/build.h"
#include "core/context.h"
#include "core/gate.h"
#include "core/padroute.h"
#include "core/patch.h"
#include "core/uipost.h"
#include "sequencer/tvloop.h"

namespace {

// Static storage starts zeroed and outlives tvloop_init, which matters because tvloop_use is given
// this table's address.
tvloop_stock stock;

// stock_has is asked first, so a symbol it denies is neither located nor read.
bool begins_with(uintptr_t base, stock_sym s, uint32_t word) {
  return stock_has(s) && peek_u32(stock_addr(base, s), 0) == word;
}

// The stock passes the record, then the sequence it is for.
int save_capture(uintptr_t record, uintptr_t sequence) { return tvloop_save_snapshot(record, sequence); }

}  // namespace

// The flag is set before any binding, so a second call returns at once whatever the first one
// managed to bind.
void tvloop_init(uintptr_t base) {
  static bool done;
  if (done) return;
  done = true;
  stock_bind(stock.set_loop_bars, base, SYM_stock_set_loop_bars);
  // The setter and the bar function are bound as a pair: if either entry word differs, both stay
  // unbound and only the log line tells of it, while the bindings below still go ahead.
  if (begins_with(base, SYM_stock_set_i64, A64_PACIASP) && begins_with(base, SYM_stock_bar_tick, A64_BTI_C)) {
    stock_bind(stock.set_i64, base, SYM_stock_set_i64);
    stock_bind(stock.bar_tick, base, SYM_stock_bar_tick);
  } else {
    bkn_log("tvloop: loop setter / bar function not stock: SHIFT + PLAY sets no loop\n");
  }
  stock_bind(stock.play_start, base, SYM_stock_play_start);
  stock_bind(stock.play, base, SYM_stock_play);
  stock_bind(stock.stop, base, SYM_stock_stop);
  stock_bind(stock.play_with, base, SYM_stock_play_with);
  stock_bind(stock.locate_manager, base, SYM_stock_locate_manager);
  stock_bind(stock.locate_invoker, base, SYM_stock_locate_invoker);
  stock.post_to_ui = uipost_fn();
  stock.project = padroute_project;
  stock.sequencer = context_sequencer_object;
  stock.sequencer_valid = context_sequencer_valid;
  if (stock_has(SYM_stock_save_snapshot))
    install_capture(stock_addr(base, SYM_stock_save_snapshot), reinterpret_cast<const void*>(save_capture), "tvloop_save");
  padroute_join(kLoadTvloop, tvloop_loaded);
  pcm_up().tvloop.fill(tvloop_audio_tick);
  // Comes last, when each member set in this function has had its turn.
  tvloop_use(&stock, debug_on());
}
