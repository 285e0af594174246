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
#include "sequencer/tvloop.h"

namespace {

tvloop_stock stock;

bool begins_with(uintptr_t base, stock_sym s, uint32_t word) { return peek_u32(stock_addr(base, s), 0) == word; }

// The stock passes the record, then the sequence it is for.
int save_capture(uintptr_t record, uintptr_t sequence) { return tvloop_save_snapshot(record, sequence); }

}  // namespace

void tvloop_init(uintptr_t base) {
  static bool done;
  if (done) return;
  done = true;
  stock.set_loop_bars = stock_fn<void(uintptr_t, int, int)>(base, SYM_stock_set_loop_bars);
  if (begins_with(base, SYM_stock_set_i64, A64_PACIASP) && begins_with(base, SYM_stock_bar_tick, A64_BTI_C)) {
    stock.set_i64 = stock_fn<void(uintptr_t, int64_t)>(base, SYM_stock_set_i64);
    stock.bar_tick = stock_fn<int64_t(uintptr_t, int)>(base, SYM_stock_bar_tick);
  } else {
    bkn_log("tvloop: loop setter / bar function not stock: SHIFT + PLAY sets no loop\n");
  }
  stock.play_start = stock_fn<void(uintptr_t, int)>(base, SYM_stock_play_start);
  stock.play = stock_fn<void(uintptr_t, int, int)>(base, SYM_stock_play);
  stock.stop = stock_fn<void(uintptr_t, int, int, int)>(base, SYM_stock_stop);
  stock.play_with = stock_fn<void(uintptr_t, int, ui_closure*)>(base, SYM_stock_play_with);
  stock.locate_manager = stock_fn<int(void*, const void*, int)>(base, SYM_stock_locate_manager);
  stock.locate_invoker = stock_fn<void(void*)>(base, SYM_stock_locate_invoker);
  stock.post_to_ui = stock_fn<void(ui_closure*)>(base, SYM_stock_post_to_ui);
  stock.project = padroute_project;
  stock.sequencer = context_sequencer_object;
  stock.sequencer_valid = context_sequencer_valid;
  install_capture(stock_addr(base, SYM_stock_save_snapshot), reinterpret_cast<const void*>(save_capture), "tvloop_save");
  padroute_join(kLoadTvloop, tvloop_loaded);
  pcm_up().tvloop.fill(tvloop_audio_tick);
  tvloop_use(&stock, debug_on());
}
