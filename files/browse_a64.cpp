// The browser's stock side: the fader and SHIFT+encoder scrolling, the list fill and row count
// captures that bring a folder's row back, the fader arrow and the accessibility text.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "core/bklog.h"
#include "core/builds/build.h"
#include "core/builds/layout.h"
#include "core/context.h"
#include "core/dispatch.h"
#include "core/init.h"
#include "core/patch.h"
#include "core/peek.h"
#include "core/regions.h"
#include "core/settings.h"
#include "core/teardown.h"
#include "core/thread.h"
#include "files/browse.h"
#include "files/browsesort.h"
#include "ui/a11y.h"
#include "ui/overlay.h"

namespace L = stock_layout;

namespace {

// Names past this count are not cached, so a longer listing never matches its row count and goes
// without names.
constexpr int kCacheNames = 4000;
constexpr uint32_t kHoldMs = 2000;

stock_post_fn post_fn;
void (*list_move)(uintptr_t list, int delta);
int (*list_count)(uintptr_t list);
bool verbose;

std::atomic<uintptr_t> current;  // the browser screen while it is enabled

// Guards cache and cache_count, which the fill writes and the accessibility text and name lookups
// read.
std::mutex cache_mu;
char (*cache)[kBrowseNameSize];
int cache_count;

// UI thread only
browse_ring ring;
// The arrays of two here and below are indexed by kind_of: 1 for Load Project, 0 for other
// browsers, so each kind keeps its own folder, name and pending row.
char last_folder[2][256];
char kept[2][80];
uint32_t kept_deadline[2];
char examined[336];
char examined_type[8];

std::atomic<int> pending[2] = {-1, -1};
std::atomic<uint32_t> pending_deadline[2];

// The fader keeps its newest value only, while scroll steps add up. Each posted flag means a
// closure is already on its way and will take whatever has gathered by then.
std::atomic<int> fader_value{-1};
std::atomic<bool> fader_posted;
std::atomic<int> scroll_rows;
std::atomic<bool> scroll_posted;

int kind_of(uintptr_t screen) { return peek_u32(screen + L::fsel_mode, 0) == 1 ? 1 : 0; }
uintptr_t list_of(uintptr_t screen) { return screen ? peek_ptr(screen + L::fsel_list) : 0; }
int selected_of(uintptr_t list) {
  int32_t row;
  return list && peek_bytes(&row, list + L::list_selected_row, sizeof row) == 0 ? row : -1;
}
int rows_of(uintptr_t list) { return list && list_count ? list_count(list) : 0; }
// Reads size - 1 raw bytes and ends them itself, so the text is terminated even if the stock's
// folder fills the buffer. An unreadable folder gives an empty string.
void folder_of(uintptr_t list, char* out, size_t size) {
  out[0] = 0;
  if (!list || peek_bytes(out, list + L::list_folder, size - 1) != 0) out[0] = 0;
  out[size - 1] = 0;
}
bool shown(uintptr_t screen) {
  return screen && (peek_u32(screen + L::screen_state, 0) & 2) && !context_other_screen_active(screen);
}

void post(void (*invoker)(void*), uint64_t a = 0, uint64_t b = 0) { ui_post(post_fn, invoker, a, b); }

// The stock call takes a distance, not a row: from row 5 to row 12 it gets 7. An unreadable
// selection moves nothing.
void move_to(uintptr_t list, int row) {
  int sel = selected_of(list);
  if (sel >= 0 && row != sel) list_move(list, row - sel);
}

void browse_fader_apply(void*) {
  // The flag is cleared before the value is taken. In the other order, a value stored between the
  // two steps would find the flag set, post nothing and be left waiting.
  fader_posted.store(false);
  int f = fader_value.exchange(-1);
  uintptr_t list = list_of(current.load());
  int rows = rows_of(list), sel = selected_of(list);
  if (f < 0 || rows < 2 || sel < 0) return;
  int row = browse_fader_row(rows, f);
  move_to(list, row);
  if (verbose) bkn_log("browse: fader %d -> row %d of %d\n", f, row, rows);
}

void browse_scroll_apply(void*) {
  scroll_posted.store(false);
  // Takes the sum of all steps since the last run: two forward and one back give 10 + 10 - 10 = 10
  // rows.
  int n = scroll_rows.exchange(0);
  uintptr_t list = list_of(current.load());
  if (n && list && selected_of(list) >= 0) list_move(list, n);
}

void browse_restore_row(void*) {
  uintptr_t screen = current.load();
  if (!shown(screen)) return;
  int k = kind_of(screen);
  int p = pending[k].load(std::memory_order_acquire);
  if (p < 0) return;
  uintptr_t list = list_of(screen);
  int drop;
  // With row 12 pending, a list on row 0 with 40 rows moves to 12. The row stays pending after the
  // move, so a refill that puts the list back on row 0 before the deadline is corrected again.
  int row = browse_restore_step(p, pending_deadline[k].load(), now_ms(), selected_of(list), rows_of(list), &drop);
  if (drop) pending[k].store(-1, std::memory_order_release);
  if (row < 0) return;
  list_move(list, row);
  char folder[256];
  folder_of(list, folder, sizeof folder);
  bkn_log("browse: %s back on row %d\n", folder, selected_of(list));
}

int cache_find(const char* name) {
  std::lock_guard lk(cache_mu);
  for (int i = 0; i < cache_count; i++)
    if (!strcmp(cache[i], name)) return i;
  return -1;
}

// Posted by the fill with the browser and the row it was on (the row in the folder it leaves).
void browse_row_memory(void* captured) {
  uint64_t c[2];
  memcpy(c, captured, sizeof c);
  uintptr_t screen = uintptr_t(c[0]);
  int row = int(int64_t(c[1]));
  // The browser may have been hidden or replaced between the post and this run.
  if (screen != current.load()) return;
  int k = kind_of(screen);
  char folder[256];
  folder_of(list_of(screen), folder, sizeof folder);
  // Only a change of folder stores the old row and looks up the new one; a refill of the same
  // folder leaves the ring alone.
  if (strcmp(folder, last_folder[k]) != 0) {
    if (last_folder[k][0] && row >= 0) browse_ring_store(&ring, last_folder[k], row);
    snprintf(last_folder[k], sizeof last_folder[k], "%s", folder);
    int kept_row = browse_ring_find(&ring, folder);
    // Row 0 is treated as nothing to restore, because a restore only ever starts from row 0.
    pending[k].store(kept_row >= 1 ? kept_row : -1, std::memory_order_release);
    pending_deadline[k].store(now_ms() + kHoldMs);
  }
  if (kept[k][0]) {
    // A kept name found in the new listing replaces the row remembered for the folder. The name is
    // held until its deadline, so a second fill within that time finds it too, even at another
    // row.
    int p = cache_find(kept[k]);
    if (p >= 0) {
      pending[k].store(p > 0 ? p : -1, std::memory_order_release);
      pending_deadline[k].store(now_ms() + kHoldMs);
    }
    if (int32_t(now_ms() - kept_deadline[k]) > 0) kept[k][0] = 0;
  }
  browse_restore_row(nullptr);
}

int fill_capture(uintptr_t widget, uintptr_t entries) {
  uintptr_t screen = current.load();
  if (!screen || widget != list_of(screen)) return 0;
  {
    std::lock_guard lk(cache_mu);
    int n = browse_entry_names(entries, cache, kCacheNames);
    // A malformed array gives -1 and leaves the previous names in place.
    if (n >= 0) cache_count = n;
  }
  // The selection is read now, before the closure runs, because by then the list may be on another
  // row. The casts carry an unreadable -1 through the 64-bit capture intact.
  post(browse_row_memory, screen, uint64_t(int64_t(selected_of(widget))));
  return 0;
}

int setrows_capture(uintptr_t list) {
  uintptr_t screen = current.load();
  // Rows may arrive after the fill's own restore attempt found too few, so each new row count
  // tries again while a row is pending.
  if (screen && list == list_of(screen) && pending[kind_of(screen)].load(std::memory_order_acquire) >= 0)
    post(browse_restore_row);
  return 0;
}

void a11y_text(char* out, int size) {
  if (size <= 0) return;
  out[0] = 0;
  uintptr_t screen = current.load();
  if (!shown(screen)) return;
  uintptr_t list = list_of(screen);
  int rows = rows_of(list), sel = selected_of(list);
  char folder[256], name[80] = "";
  folder_of(list, folder, sizeof folder);
  {
    std::lock_guard lk(cache_mu);
    // The cache is used only when its count equals the list's rows; otherwise a row number could
    // name an entry of another listing.
    if (cache_count == rows && sel >= 0 && sel < cache_count) snprintf(name, sizeof name, "%s", cache[sel]);
    if (name[0]) {
      char path[336];
      snprintf(path, sizeof path, "%s/%s", folder, name);
      // The file system is asked only when the selected path changes, not on each call for the
      // text.
      if (strcmp(path, examined) != 0) {
        snprintf(examined, sizeof examined, "%s", path);
        struct stat st;
        snprintf(examined_type, sizeof examined_type, "%s",
                 stat(path, &st) != 0 ? "" : S_ISDIR(st.st_mode) ? "folder" : "file");
      }
    }
  }
  browse_a11y_text(out, size_t(size), folder, sel, rows, name, examined_type);
}

void* browse_thread(void*) {
  static uint32_t arrow[8 * 8];
  overlay_shift_arrow(arrow, 8, 8, 0, 0);
  int was = 0;
  for (;;) {
    // A refused entry ends the thread; the overlay is touched only between enter and leave, and
    // only when the browser's visibility changes.
    if (!teardown_enter()) return nullptr;
    int now = browse_shown() != 0;
    if (now != was) overlay_update(REGION_browse, arrow, now);
    was = now;
    teardown_leave();
    usleep(50 * 1000);
  }
}

}  // namespace

void browse_init(uintptr_t base) {
  const char* debug = getenv("BRAKMOD_DEBUG");
  verbose = debug && debug[0] == '1';
  post_fn = reinterpret_cast<stock_post_fn>(core_stock_cells()->post_to_ui);
  stock_bind(list_move, base, SYM_stock_list_move);
  stock_bind(list_count, base, SYM_stock_list_count);
  if (!post_fn || !list_move || !list_count) {
    bkn_log("browse: stock functions missing -- hook off\n");
    return;
  }
  // Allocated before the captures go in, since fill_capture writes to it without a null check.
  cache = static_cast<char(*)[kBrowseNameSize]>(calloc(kCacheNames, kBrowseNameSize));
  if (!cache) return;
  install_capture(stock_addr(base, SYM_stock_fsel_fill), reinterpret_cast<const void*>(fill_capture), "browse_fill");
  install_capture(stock_addr(base, SYM_stock_list_set_rows), reinterpret_cast<const void*>(setrows_capture),
                  "browse_setrows");
  a11y_up().browse_a11y.fill(a11y_text);
  a11y_up().browse_is_load.fill(browse_is_load);
  dispatch_join(cc_row::browse_cc, [](const cc_event& e) { return browse_cc(e.k, e.v, e.s); });
  thread_start_detached(browse_thread, nullptr, 256 * 1024);
}

void browse_fsel_enable(uintptr_t screen, int on) {
  if (!on) {
    uintptr_t was = screen;
    // Clears only if this screen is still the current one, so a late hide of the old browser does
    // not hide a new one already shown.
    current.compare_exchange_strong(was, 0);
    return;
  }
  current.store(screen);
  // Records the folder the screen opens on, so that a first fill of that same folder is not taken
  // for a change.
  folder_of(list_of(screen), last_folder[kind_of(screen)], sizeof last_folder[0]);
  if (browsesort_attach) browsesort_attach(screen);
}

uintptr_t browse_shown() {
  uintptr_t screen = current.load();
  return shown(screen) ? screen : 0;
}

int browse_is_load() {
  uintptr_t screen = current.load();
  return screen && kind_of(screen) == 1;
}

int browse_cc(int controller, int value, int shift) {
  if (!browse_shown()) return 0;
  if (controller == kFaderController) {
    if (!settings_fader_scroll()) return 0;
    fader_value.store(value);
    // A burst of fader moves shares one posted closure, as only the call that sets the flag posts.
    if (!fader_posted.exchange(true)) post(browse_fader_apply);
    return 1;
  }
  if (controller == 100 && shift) {
    scroll_rows.fetch_add(browse_scroll_rows(value));
    if (!scroll_posted.exchange(true)) post(browse_scroll_apply);
    return 1;
  }
  return 0;
}

void browse_keep_selection(uintptr_t screen) {
  int k = kind_of(screen);
  uintptr_t list = list_of(screen);
  int sel = selected_of(list), rows = rows_of(list);
  // Cleared first: when the cache does not match the list, nothing is kept rather than an older
  // name.
  kept[k][0] = 0;
  {
    std::lock_guard lk(cache_mu);
    if (sel >= 0 && sel < cache_count && cache_count == rows) snprintf(kept[k], sizeof kept[k], "%s", cache[sel]);
  }
  kept_deadline[k] = now_ms() + kHoldMs;
}
