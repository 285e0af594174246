// "_" in the name entry on the device: the stock's character table and the waiting thread.
#include <unistd.h>

#include <atomic>

#include "core/builds/build.h"
#include "core/builds/layout.h"
#include "core/context.h"
#include "core/peek.h"
#include "core/thread.h"
#include "core/uipost.h"
#include "files/namechar.h"
#include "ui/a11y.h"

namespace {

stock_post_fn post_to_ui;
void (*string_make)(void*, const char*);

}  // namespace

// The exchange lets one call through, from whichever thread comes first. The flag stays set even
// when this build lacks the character table, so a later call does not try again.
void namechar_init(uintptr_t base) {
  static std::atomic<bool> done{false};
  if (done.exchange(true) || !stock_has(SYM_stock_name_chars)) return;
  post_to_ui = uipost_fn();
  stock_bind(string_make, base, SYM_stock_string_make);
  namechar_stock s{};
  s.table = stock_addr(base, SYM_stock_name_chars);
  s.entry_size = stock_layout::string_handle_size;
  s.ready = []() -> int { return context_ready() && a11y_stock_painted(); };
  s.post = [](void (*fn)(void*)) { ui_post(post_to_ui, fn); };
  s.make = [](uintptr_t entry, const char* text) { string_make(reinterpret_cast<void*>(entry), text); };
  // usleep counts microseconds: 500 ms becomes 500,000.
  s.sleep_ms = [](int ms) { usleep(useconds_t(ms) * 1000); };
  // The record must be handed over before the thread starts, because the thread waits and posts
  // through it.
  namechar_use(s);
  thread_start_detached(namechar_thread, nullptr, 256 * 1024);
}
