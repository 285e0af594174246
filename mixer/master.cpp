// Master insert widening: two thread-local words of the constructing thread say whether a Out 1/2
// master is being built and how many insert chains it built so far.
#include "mixer/master.h"

#include <sys/syscall.h>
#include <unistd.h>

#include "core/bklog.h"

namespace {
// Widens one insert chain while the stock constructs its Out 1/2 master. master_program_built
// marks the thread for the length of the constructor, and master_inserts_built, entered from
// inside that constructor, asks master_widened which count to pass on. The marks are per thread,
// so constructions on other threads are not affected. master_use must have set the stock table
// before either runs, since neither checks it.
const master_stock* S;
thread_local int armed, hits;
}  // namespace

void master_use(const master_stock* stock) { S = stock; }

// A register holding 0x700000004 compares as 4 and can come out as 8; a request that is not
// widened is returned with all its 64 bits.
uint64_t master_widened(int armed_now, int hits_now, uint64_t requested, int from_mixable) {
  // the count is a 32-bit argument: the register's upper half is not the caller's
  return armed_now && uint32_t(requested) == kStockMasterSlots && hits_now == 0 && from_mixable ? kMasterSlots
                                                                                                 : requested;
}

uint64_t master_program_built(uintptr_t caller, uint64_t self, uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4,
                              uint64_t a5, uint64_t a6, uint64_t a7) {
  const int out12 = caller == S->out12_ret;
  // Saved and put back, so a program constructed inside another one does not disturb the outer
  // one's count.
  const int saved_armed = armed, saved_hits = hits;
  hits = 0;
  armed = out12;
  uint64_t r = S->program_ctor(self, a1, a2, a3, a4, a5, a6, a7);
  const int seen = hits;
  armed = saved_armed;
  hits = saved_hits;
  uintptr_t chain = self ? uintptr_t(self) + S->program_inserts : 0;
  int slots = chain && S->count_inserts ? S->count_inserts(chain) : -1;
  bkn_log("master: MasterProgram ctor this=0x%lx ret=base+0x%lx type=%u arg4=%u out12=%d inserts=0x%lx slots=%d "
          "hits=%d pid=%d tid=%ld\n",
          (unsigned long)self, (unsigned long)caller, unsigned(a2), unsigned(a3), out12, (unsigned long)chain, slots,
          seen, getpid(), long(syscall(SYS_gettid)));
  if (out12 && (seen != 1 || slots != kMasterSlots))
    bkn_log("master: WARNING Out 1/2 expected hits=1 slots=%d, got hits=%d slots=%d\n", kMasterSlots, seen, slots);
  return r;
}

uint64_t master_inserts_built(uintptr_t caller, uint64_t self, uint64_t a1, uint64_t a2, uint64_t a3, uint64_t count,
                              uint64_t a5, uint64_t a6, uint64_t a7) {
  if (!armed) return S->inserts_ctor(self, a1, a2, a3, count, a5, a6, a7);
  const int from_mixable = caller == S->mixable_ret;
  // Decided before hits goes up, so the first chain sees 0. Each chain built while armed counts,
  // wherever it comes from: if another site builds first, the mixable one sees 1 and keeps its 4.
  uint64_t passed = master_widened(armed, hits, count, from_mixable);
  hits++;
  bkn_log("master: inserts ctor #%d while armed: this=0x%lx count=%lu ret=base+0x%lx from_mixable=%d -> count %d\n",
          hits, (unsigned long)self, (unsigned long)count, (unsigned long)caller, from_mixable, int(passed));
  return S->inserts_ctor(self, a1, a2, a3, passed, a5, a6, a7);
}
