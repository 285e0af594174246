// The master widening's two wraps: each knows its stock caller by its own return address.
#include "core/builds/build.h"
#include "core/bklog.h"
#include "core/builds/layout.h"
#include "core/patch.h"
#include "mixer/master.h"

namespace {
constexpr uintptr_t kAddrBits = 0x0000ffffffffffff;  // drops pointer-authentication bits

master_stock stock;
uintptr_t stock_base;

// Must expand inside the wrap itself: its return address is the stock caller's.
#define CALLER_OFFSET() ((uintptr_t(__builtin_return_address(0)) & kAddrBits) - stock_base)

uint64_t master_on_program_ctor(uint64_t self, uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4, uint64_t a5,
                                uint64_t a6, uint64_t a7) {
  return master_program_built(CALLER_OFFSET(), self, a1, a2, a3, a4, a5, a6, a7);
}

uint64_t master_on_inserts_ctor(uint64_t self, uint64_t a1, uint64_t a2, uint64_t a3, uint64_t count, uint64_t a5,
                                uint64_t a6, uint64_t a7) {
  return master_inserts_built(CALLER_OFFSET(), self, a1, a2, a3, count, a5, a6, a7);
}
#undef CALLER_OFFSET

// The return offset of a listed call site: the instruction after its BL.
uintptr_t ret_of(stock_call c) { return this_build.call[c].site + 4; }
}  // namespace

void master_init(uintptr_t base) {
  static bool done;
  if (done) return;
  done = true;
  stock_base = base;
  stock.count_inserts = stock_fn<int (*)(uintptr_t)>(base, SYM_stock_count_inserts);
  stock.out12_ret = ret_of(CALL_master_out12);
  stock.mixable_ret = ret_of(CALL_master_mixable);
  stock.program_inserts = this_build.traits.program_inserts;
  master_use(&stock);
  stock.program_ctor = stock_fn<decltype(stock.program_ctor)>(base, SYM_stock_master_program_ctor);
  stock.inserts_ctor = stock_fn<decltype(stock.inserts_ctor)>(base, SYM_stock_insert_chain_ctor);
  // Never null: the stock entries stand in until the trampolines are known.
  auto* inserts = stock_wrap(base, SYM_stock_insert_chain_ctor, master_on_inserts_ctor, "master_ins");
  if (!inserts) {
    bkn_log("master: inserts wrap failed -- master stays at 4 slots\n");
    return;
  }
  stock.inserts_ctor = inserts;
  auto* program = stock_wrap(base, SYM_stock_master_program_ctor, master_on_program_ctor, "master_mp");
  if (!program) {
    bkn_log("master: MasterProgram wrap failed -- master stays at 4 slots\n");
    return;
  }
  stock.program_ctor = program;
  bkn_log("master: armed for Out 1/2 -> %d slots\n", kMasterSlots);
}
