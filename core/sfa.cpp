// Catches the stock SampleFileAudition object: a 24-byte veneer in front of its audition
// entry stores the object pointer (x0) on every call, then runs the stock body.
#include "core/sfa.h"

#include <sys/mman.h>

#include <atomic>

#include "core/a64.h"
#include "core/bklog.h"
#include "core/builds/build.h"
#include "core/patch.h"

static std::atomic<uintptr_t> sfa_capture;

uintptr_t sfa_object() { return sfa_capture.load(std::memory_order_relaxed); }

void sfa_install(uintptr_t base) {
  uintptr_t target = stock_addr(base, SYM_stock_audition_entry);
  uint32_t first = *reinterpret_cast<const uint32_t*>(target);
  if (first != A64_PACIASP) {
    bkn_log("sfa: 0x%lx not PACIASP (0x%08x) -- K3 volume off\n", (unsigned long)target, first);
    return;
  }
  auto* veneer = static_cast<uint32_t*>(alloc_near(target, 24));
  if (!veneer) {
    bkn_log("sfa: alloc_near failed -- K3 volume off\n");
    return;
  }
  uintptr_t at = uintptr_t(veneer);
  veneer[0] = A64_PACIASP;
  veneer[1] = emit_ldr_literal(A64_X16, 12);  // the cell's address at byte 16
  veneer[2] = emit_str_x16(0);
  veneer[3] = emit_b(at + 12, target + 4);
  uint64_t cell = uintptr_t(&sfa_capture);
  __builtin_memcpy(veneer + 4, &cell, sizeof cell);
  if (protect_page(at, PROT_READ | PROT_EXEC) != 0) {
    bkn_log("sfa: mprotect veneer failed\n");
    return;
  }
  patch_flush(at, 24);
  if (!a64_in_branch_range(target, at) || !a64_in_branch_range(at + 12, target + 4)) {
    bkn_log("sfa: veneer out of branch range\n");
    return;
  }
  if (patch_store_word(target, emit_b(target, at)) != 0) {
    bkn_log("sfa: mprotect target failed\n");
    return;
  }
  bkn_log("sfa: capture installed target=0x%lx veneer=0x%lx\n", (unsigned long)target, (unsigned long)at);
}
