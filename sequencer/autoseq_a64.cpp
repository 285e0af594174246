// The wrap "autoseq_restore" of the stock restore of one track's parameters for a sequence: the
// stock restore, then the track's stored pad mutes.
#include "sequencer/autoseq.h"

#include <atomic>

#include "core/bklog.h"
#include "core/builds/build.h"
#include "core/builds/layout.h"
#include "core/patch.h"

namespace {

namespace L = stock_layout;
constexpr uintptr_t kLowest = 0x10000;

void (*stock_restore)(uintptr_t part, uintptr_t x1, uint64_t flags);
std::atomic<void (*)(uintptr_t)> after_restore{nullptr};

bool plausible(uintptr_t a) { return a > kLowest && !(a & 7); }

// The stock passes the context's embedded part; bit 0 of the flags asks for the restore.
void restore_hook(uintptr_t part, uintptr_t x1, uint64_t flags) {
  uintptr_t context = part - L::restore_part;
  if (!plausible(part) || !plausible(context) || !(flags & 1)) return stock_restore(part, x1, flags);
  stock_restore(part, x1, flags);
  if (auto after = after_restore.load()) after(context);
}

}  // namespace

void autoseq_use_after_restore(void (*after)(uintptr_t context)) { after_restore.store(after); }

void autoseq_init(uintptr_t base) {
  static bool done;
  if (done) return;
  done = true;
  stock_restore = stock_wrap(base, SYM_stock_sequence_restore, restore_hook, "autoseq_restore");
  bkn_log("autoseq: restore wrap %s\n",
          stock_restore ? "on" : "failed -- pad mutes stay as they are at a sequence change");
}
