// The shut-down hooks: the stock's shut-down request and the end of its UI dispatch loop stop
// the workers before the stock tears its objects down.
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>

#include "core/bklog.h"
#include "core/builds/build.h"
#include "core/patch.h"
#include "core/teardown.h"

namespace {

constinit std::atomic<int> installs;
constinit int debug_mode;
constinit std::atomic<bool> quit_seen, dispatch_stop_seen;  // the debug line, once per hook

using shutdown_setter = uint64_t (*)(uint64_t, uint64_t);
using dispatch_stopper = void (*)();
constinit shutdown_setter stock_setter;
constinit dispatch_stopper stock_stopper;

long thread_id() { return syscall(SYS_gettid); }

void debug_once(std::atomic<bool>& seen, const char* what) {
  if (debug_mode && !seen.exchange(true)) bkn_log("teardown: %s tid=%ld\n", what, thread_id());
}

uint64_t on_quit(uint64_t app, uint64_t how) {
  debug_once(quit_seen, "shutdown request (HowToShutDown set)");
  teardown_stop("shutdown request");
  return stock_setter(app, how);
}

void on_dispatch_stop() {
  debug_once(dispatch_stop_seen, "stopDispatchLoop");
  teardown_stop("stopDispatchLoop");
  stock_stopper();
}

}  // namespace

void teardown_init(uintptr_t base, int debug) {
  if (installs.fetch_add(1) != 0) return;
  debug_mode = debug;
  stock_setter = stock_wrap(base, SYM_stock_set_shutdown_request, on_quit, "td_set");
  stock_stopper = stock_wrap(base, SYM_stock_stop_dispatch_loop, on_dispatch_stop, "td_stop");
  if (!stock_setter || !stock_stopper)
    bkn_log("teardown: quit hook missing (set %d stop %d) -- bus dtor fallback only\n", stock_setter != nullptr,
            stock_stopper != nullptr);
}
