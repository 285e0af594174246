// What core/ itself needs after start-up: the stock load address, published late in the
// constructor, and the stock functions the core's own pieces call.
#include "core/builds/build.h"
#include "core/init.h"
#include "core/uipost.h"

#include <atomic>

namespace {

std::atomic<uintptr_t> published_base;
core_cells cells;

}  // namespace

uintptr_t late_base() { return published_base.load(std::memory_order_acquire); }
const core_cells* core_stock_cells() { return &cells; }
void core_publish_base(uintptr_t base) { published_base.store(base, std::memory_order_release); }

void core_fill_cells(uintptr_t base) {
  uipost_use(stock_has(SYM_stock_post_to_ui) ? stock_addr(base, SYM_stock_post_to_ui) : 0);
  cells.post_to_ui = uipost_addr();
  cells.audition_play = stock_addr(base, SYM_stock_audition_play);
  cells.audition_stop = stock_addr(base, SYM_stock_audition_stop);
  cells.path_is_file = stock_addr(base, SYM_stock_path_is_file);
  cells.string_free = stock_addr(base, SYM_stock_string_free);
  cells.get_selected_file = stock_addr(base, SYM_stock_get_selected_file);
  cells.dispatch_midi = stock_addr(base, SYM_stock_dispatch_midi);
}
