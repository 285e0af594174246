/*
 * Sets up the time signature per sequence, once per process. It patches the Looper's read first,
 * then either hands over to a variant or checks and binds six stock functions and redirects the
 * stock's constructor call to on_ctor. From then on on_ctor runs for the calls made at that site
 * and passes them to tsperseq_construct with the bound functions.
 */
#include "core/a64.h"
#include "core/bklog.h"
#include "core/patch.h"
#include "core/peek.h"
#include "core/settings.h"
#include "sequencer/tsperseq.h"
#include "variants/tsperseq_130.h"

namespace {

// The Per Seq message covers every sequence after the first of a full project.
constexpr int kOwnListsLogged = 127;

tsperseq_stock stock;
volatile int32_t* setting;
int own_lists;

// The setting is read on each call, so a change applies to sequences made afterwards. The counter
// rises just for own lists and equals 127 once, which keeps the log to one line.
void on_ctor(uintptr_t sequence, int index, uintptr_t name, uintptr_t pair) {
  if (tsperseq_construct(stock, *setting, sequence, index, name, pair) && ++own_lists == kOwnListsLogged)
    bkn_log("tsperseq: own time signature list for sequences 2-128\n");
}

// An address that cannot be read yields 0, which does not match the instruction either.
bool begins_paciasp(uintptr_t base, stock_sym s) { return stock_has(s) && peek_u32(stock_addr(base, s), 0) == A64_PACIASP; }

}  // namespace

void tsperseq_init(uintptr_t base) {
  static bool done;
  if (done) return;
  done = true;
  int copy = tsperseq_looper(patch_insn, base, this_build.insn[INSN_tsperseq_looper_add],
                             this_build.insn[INSN_tsperseq_looper_call]);
  bkn_log("tsperseq: Looper time signature read %s\n", copy ? "-> audio-thread copy" : "stock");
  setting = settings_timesig_ptr();
  // A variant, where present, takes over the rest with the same setting pointer; the Looper
  // patches above stay in.
  if (tsperseq_variant_init) return tsperseq_variant_init(base, setting);
  const stock_sym used[] = {SYM_stock_sequence_ctor, SYM_stock_tslist_new,  SYM_stock_tslist_copy,
                            SYM_stock_tslist_assign, SYM_stock_tslist_free, SYM_stock_release_ref};
  bool expected = stock_has_call(CALL_tsperseq_ctor);
  for (stock_sym s : used) expected = expected && begins_paciasp(base, s);
  if (!expected) {
    bkn_log("tsperseq: stock functions not as expected -- off (stock: one list)\n");
    return;
  }
  stock.ctor = stock_fn<decltype(stock.ctor)>(base, SYM_stock_sequence_ctor);
  stock.list_new = stock_fn<decltype(stock.list_new)>(base, SYM_stock_tslist_new);
  stock.list_copy = stock_fn<decltype(stock.list_copy)>(base, SYM_stock_tslist_copy);
  stock.list_assign = stock_fn<decltype(stock.list_assign)>(base, SYM_stock_tslist_assign);
  stock.list_free = stock_fn<decltype(stock.list_free)>(base, SYM_stock_tslist_free);
  stock.release_ref = stock_fn<decltype(stock.release_ref)>(base, SYM_stock_release_ref);
  // Goes in last, since on_ctor needs both the setting pointer and the whole stock table from its
  // first call.
  if (install_call_redirect(base + this_build.call[CALL_tsperseq_ctor].site, stock_addr(base, SYM_stock_sequence_ctor),
                            reinterpret_cast<const void*>(on_ctor), "tsperseq seq ctor") != 0)
    return;
  bkn_log("tsperseq: %s at app start\n", *setting == 1 ? "Per Seq" : "All (stock)");
}
