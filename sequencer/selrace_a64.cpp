// The selection function's and the selection job's wraps; the re-assertion site is known by
// the return address it leaves.
#include "core/a64.h"
#include "core/bklog.h"
#include "core/builds/build.h"
#include "core/builds/layout.h"
#include "core/patch.h"
#include "core/peek.h"
#include "sequencer/selrace.h"

namespace L = stock_layout;

namespace {

constexpr uintptr_t kAddrBits = 0x0000ffffffffffff;  // drops pointer-authentication bits

selrace_state state;
// reassert_return is an offset from stock_base, the form CALLER_OFFSET() yields, so the two
// compare directly.
uintptr_t stock_base, reassert_return;
void (*stock_request)(uintptr_t object, int index);
void (*stock_job)(uintptr_t job);

// Must expand inside the wrap itself: its return address is the stock caller's.
#define CALLER_OFFSET() ((uintptr_t(__builtin_return_address(0)) & kAddrBits) - stock_base)

void on_request(uintptr_t object, int index) {
  stock_request(object, selrace_select(state, object, index, CALLER_OFFSET() == reassert_return));
}

void on_job(uintptr_t job) {
  auto* record = reinterpret_cast<volatile uint32_t*>(job);
  uintptr_t object = peek_ptr(job + L::seljob_object);
  const int index = int(record[L::seljob_index / 4]);
  uint32_t current = object ? peek_u32(object + L::selobj_generation, 0) : 0;
  selrace_job_verdict v = selrace_job_check(state, object, record[L::seljob_generation / 4], current, index);
  if (v.stale) {
    // The flipped bit makes the job's generation differ from the object's: 6 becomes 7. The job
    // itself still runs below.
    record[L::seljob_generation / 4] = record[L::seljob_generation / 4] ^ 1;  // the stock job no longer applies it
    bkn_log("selrace: dropped stale select of seq %d (newest %d)\n", index, state.newest.load());
  }
  if (unsigned n = state.reasserts.exchange(0))
    bkn_log("selrace: %u reassert(s) kept the pending select of seq %d\n", n, state.pending.load());
  stock_job(job);
  // Cleared only after the stock job returns, so a reassertion arriving while it runs is still
  // turned to the pending pick.
  if (v.newest) selrace_job_done(state, index);
}

}  // namespace

void selrace_init(uintptr_t base) {
  static bool done;
  if (done) return;
  done = true;
  stock_base = base;
  uintptr_t request = stock_addr(base, SYM_stock_select_seq_request), job = stock_addr(base, SYM_stock_select_seq_job);
  const stock_call_site& site = this_build.call[CALL_selrace_reassert];
  // Both entries and the reassertion call must hold the expected instructions before anything is
  // patched; otherwise the wraps and the return offset would rest on wrong addresses.
  if (peek_u32(request, 0) != A64_PACIASP || peek_u32(job, 0) != A64_PACIASP ||
      peek_u32(base + site.site, 0) != site.word) {
    bkn_log("selrace: stock code differs -- off\n");
    return;
  }
  // The call is one 4-byte instruction, so its return address is the next one.
  reassert_return = site.site + 4;
  // The job wrap goes in first. Alone it is harmless: state.object stays 0, so a job with a real
  // object is neither stale nor newest and passes unchanged. The request wrap alone would leave
  // picks pending with nothing to clear them, and later reassertions would keep being turned to
  // them.
  stock_job = install_wrap(job, on_job, "selrace_job");
  if (!stock_job) {
    bkn_log("selrace: job wrap failed -- off\n");
    return;
  }
  stock_request = install_wrap(request, on_request, "selrace_cts");
  bkn_log("selrace: select race fix %s\n", stock_request ? "on" : "half (cts wrap failed)");
}
