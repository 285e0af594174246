// The sort orders' stock side: the comparator wrap, the lists registered per kind, SHIFT+B1 and
// the order on B1's label while SHIFT is held.
#include <atomic>
#include <cstring>

#include "core/bklog.h"
#include "core/builds/build.h"
#include "core/builds/layout.h"
#include "core/context.h"
#include "core/dispatch.h"
#include "core/init.h"
#include "core/patch.h"
#include "core/peek.h"
#include "core/settings.h"
#include "files/browse.h"
#include "files/browsesort.h"

namespace L = stock_layout;

namespace {

constexpr int kB1 = 12;

using compare_fn = bool(uintptr_t comparator, uintptr_t a, uintptr_t b);
compare_fn* stock_compare;
stock_post_fn post_fn;
uintptr_t base_addr;
void (*relist)(uintptr_t list);
void (*update_labels)(uintptr_t screen);
void (*string_make)(void* s, const char* text);
void (*string_free)(void* s);
void (*set_label_text)(uintptr_t label, const void* text);
void (*set_visible)(uintptr_t label, int on);

std::atomic<uintptr_t> registered[2];
std::atomic<bool> label_shown;
std::atomic<uintptr_t> label_screen;
std::atomic<bool> shift_on;
std::atomic<bool> swallow;

const char* kind_name(int kind) { return kind ? "Load Project" : "Sample Select"; }
int kind_of(uintptr_t screen) { return peek_u32(screen + L::fsel_mode, 0) == 1 ? 1 : 0; }
uintptr_t list_of(uintptr_t screen) { return screen ? peek_ptr(screen + L::fsel_list) : 0; }
bool accepted(uintptr_t list) {
  uintptr_t vt = list ? peek_ptr(list) : 0, first = stock_addr(base_addr, SYM_stock_fsel_list_vtables);
  return vt && (vt == first || vt == first + 32);
}
int order_of(int kind) {
  int o = settings_sort(kind);
  return o >= 0 && o < 3 ? o : 0;
}

bool browsesort_compare(uintptr_t comparator, uintptr_t a, uintptr_t b) {
  int kind = comparator == registered[0].load() ? 0 : comparator == registered[1].load() ? 1 : -1;
  // Name order is the stock's own: no reads of the entries on that path
  int order = kind < 0 ? 0 : order_of(kind);
  if (order == 0 || !a || !b) return stock_compare(comparator, a, b);
  // a and b are the stock sort's own live records: read in place, no system call a comparison
  int c = browsesort_compare_entries(order, a, b, browsesort_read_direct);
  return c ? c < 0 : stock_compare(comparator, a, b);
}

void browsesort_resort(uintptr_t screen) {
  uintptr_t list = list_of(screen);
  if (!accepted(list)) {
    bkn_log("browsesort: no list to sort\n");
    return;
  }
  if (browse_keep_selection) browse_keep_selection(screen);
  relist(list);
}

void resort_posted(void* captured) {
  uintptr_t screen;
  memcpy(&screen, captured, sizeof screen);
  if (browse_shown && browse_shown() == screen) browsesort_resort(screen);
}

void put_label(uintptr_t screen, int on) {
  uintptr_t labels = peek_ptr(screen + L::fsel_labels);
  if (!labels) return;
  uintptr_t b1 = labels + L::labels_b1;
  alignas(8) unsigned char text[L::stock_string_size];
  if (on) {
    string_make(text, browsesort_order_name(order_of(kind_of(screen))));
    set_label_text(b1, text);
    string_free(text);
    set_visible(b1, 1);
    label_screen.store(screen);
    label_shown.store(true);
  } else if (label_shown.exchange(false)) {
    string_make(text, "Back");
    set_label_text(b1, text);
    string_free(text);
    update_labels(screen);
  }
}

void shift_update(void*) {
  uintptr_t shown = browse_shown ? browse_shown() : 0;
  if (!shift_on.load()) {
    if (uintptr_t screen = label_screen.load()) put_label(screen, 0);
  } else if (shown) {
    put_label(shown, 1);
  }
}

void order_step(void* captured) {
  uintptr_t screen;
  memcpy(&screen, captured, sizeof screen);
  if (!browse_shown || browse_shown() != screen) return;
  int kind = kind_of(screen), order = (order_of(kind) + 1) % 3;
  settings_set_sort(kind, order);
  put_label(screen, shift_on.load() ? 1 : 0);
  browsesort_resort(screen);
  bkn_log("browsesort: %s %s\n", kind_name(kind), browsesort_order_name(order));
}

int note(int n, int v, int s) {
  if (n != kB1) return 0;
  if (!v) return swallow.exchange(false) ? 1 : 0;
  uintptr_t screen = s && browse_shown ? browse_shown() : 0;
  if (!screen || (context_note_repeat_active && context_note_repeat_active())) return 0;
  ui_post(post_fn, order_step, screen);
  swallow.store(true);
  return 1;
}

void shift(int on) {
  shift_on.store(on != 0);
  if (stock_compare && (!on || (browse_shown && browse_shown()))) ui_post(post_fn, shift_update);
}

}  // namespace

void browsesort_init(uintptr_t base) {
  base_addr = base;
  post_fn = reinterpret_cast<stock_post_fn>(core_stock_cells()->post_to_ui);
  stock_bind(relist, base, SYM_stock_fsel_relist);
  stock_bind(update_labels, base, SYM_stock_fsel_update_labels);
  stock_bind(string_make, base, SYM_stock_string_make);
  stock_bind(string_free, base, SYM_stock_string_free);
  stock_bind(set_label_text, base, SYM_stock_set_label_text);
  stock_bind(set_visible, base, SYM_stock_set_visible);
  if (!post_fn || !relist || !update_labels || !string_make || !string_free || !set_label_text || !set_visible) return;
  if (!(stock_compare = stock_wrap(base, SYM_stock_fsel_compare, browsesort_compare, "browsesort"))) return;
  dispatch_join(rest_row::browsesort_note, [](const note_event& e) { return note(e.n, e.v, shift_held()); });
  dispatch_join(shift_row::browsesort_shift, [](const note_event& e) {
    shift(e.v != 0);
    return 0;
  });
  bkn_log("browsesort: installed\n");
}

void browsesort_label(uintptr_t screen, int on) {
  if (stock_compare) put_label(screen, on);
}

void browsesort_attach(uintptr_t screen) {
  if (!stock_compare) return;
  uintptr_t list = list_of(screen);
  if (!accepted(list)) return;
  int kind = kind_of(screen);
  uintptr_t comparator = list + L::list_comparator;
  if (registered[kind].exchange(comparator) == comparator) return;
  // one list serves both kinds here: the other kind lets it go
  uintptr_t same = comparator;
  registered[1 - kind].compare_exchange_strong(same, 0);
  int order = order_of(kind);
  bkn_log("browsesort: %s list 0x%lx, sort %s\n", kind_name(kind), (unsigned long)list, browsesort_order_name(order));
  if (order != 0) ui_post(post_fn, resort_posted, screen);
}
