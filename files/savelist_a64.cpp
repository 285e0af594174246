// The project sample list on the device: the writer's pool-list call redirected, with the
// writer's object from the register this build keeps it in at that call.
#include "core/bklog.h"
#include "core/builds/build.h"
#include "core/builds/layout.h"
#include "core/patch.h"
#include "core/peek.h"
#include "files/savelist.h"

namespace {

namespace L = stock_layout;

uint64_t writer_cell;  // the writer's object at the call; the writer runs on the UI thread only

void text(uint64_t sample, int which, char* out, size_t size) {
  peek_string(uintptr_t(sample) + (which ? L::sample_path : L::sample_name), out, size);
}

savelist_vec on_list(void* pool) { return savelist_list(pool, writer_cell); }

}  // namespace

void savelist_init(uintptr_t base) {
  static bool done;
  if (done) return;
  done = true;
  savelist_stock s{};
  stock_bind(s.list, base, SYM_stock_list_pool_samples);
  stock_bind(s.purge, base, SYM_stock_purge_candidates);
  stock_bind(s.used, base, SYM_stock_used_samples);
  stock_bind(s.set_free, base, SYM_stock_sample_set_free);
  stock_bind(s.release, base, SYM_stock_release_ref);
  s.text = text;
  if (!s.list || !s.purge || !s.used || !s.set_free || !s.release || !stock_has_call(CALL_savelist)) {
    bkn_log("savelist: stock pool calls missing -- hook off\n");
    return;
  }
  savelist_use(s);
  if (install_call_redirect_reg(base + this_build.call[CALL_savelist].site, stock_addr(base, SYM_stock_list_pool_samples),
                                reinterpret_cast<const void*>(on_list), &writer_cell,
                                this_build.traits.savelist_writer_reg, "savelist") == 0)
    bkn_log("savelist: xpj sample list without purge-bound samples\n");
}
