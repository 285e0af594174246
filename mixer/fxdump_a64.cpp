// The catalogue's view of this build: where the stock keeps its effect lists.
#include "core/builds/build.h"
#include "core/builds/layout.h"
#include "core/context.h"
#include "core/init.h"
#include "mixer/fxdump.h"
#include "mixer/knobfx/knobfx.h"

#include <atomic>
#include <mutex>

namespace {
namespace L = stock_layout;

fxcat_stock library;
std::atomic<const fxcat_stock*> filled;
std::mutex filling;

void fill(uintptr_t base) {
  const L::build_traits& t = this_build.traits;
  library.locate_manager = context_locate_plugin_manager;
  library.scanner_class = stock_has_class(VT_PluginScanner) ? stock_vtable(base, VT_PluginScanner) : 0;
  fxdump_layout(&library, t);
  library.string_make = stock_fn<void (*)(void*, const char*)>(base, SYM_stock_string_make);
  library.param_count = knobfx_fx_count;
  library.param_name = knobfx_fx_param_name;
}
}  // namespace

// Any thread may ask first: the record is filled once, under the lock, and published whole.
const fxcat_stock* fxdump_library_stock() {
  if (const fxcat_stock* s = filled.load(std::memory_order_acquire)) return s;
  std::lock_guard<std::mutex> hold(filling);
  if (!filled.load(std::memory_order_relaxed)) {
    uintptr_t base = late_base();
    if (!base) return nullptr;
    fill(base);
    filled.store(&library, std::memory_order_release);
  }
  return &library;
}

void fxdump_word(int kfx) {
  if (kfx)
    fxdump_kfx(late_base(), context_knobfx_object());
  else
    fxdump_run(late_base());
}
