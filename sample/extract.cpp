#include "sample/extract.h"

#include <cstring>

#include "core/builds/build.h"
#include "core/builds/layout.h"

namespace {

namespace L = stock_layout;

struct edit_answer {
  uintptr_t command, control;
};
struct stock_fns {
  edit_answer (*edit_events)(uintptr_t controller, uintptr_t list, void* remove, void* add, void* third,
                             const void* name, const void* second, int mode);
  void (*string_make)(void* s, const char* text);
  void (*string_free)(void* s);
  void (*release_ref)(uintptr_t control);
};
stock_fns stock;
bool ready;

}  // namespace

void* extract_rbt_init(void* set) {
  auto* bytes = static_cast<unsigned char*>(set);
  memset(bytes, 0, L::evset_size + 8);
  void* header = bytes + L::evset_header;
  memcpy(bytes + L::evset_header + L::rb_left, &header, sizeof header);
  memcpy(bytes + L::evset_header + L::rb_right, &header, sizeof header);
  return set;
}

int extract_evlist_cmd(uintptr_t controller, uintptr_t list, void* remove, void* add, const char* name, int flags) {
  if (!ready || !list || !remove || !add) return 0;
  alignas(8) unsigned char third[L::evset_size + 8];
  extract_rbt_init(third);
  alignas(8) unsigned char text[L::stock_string_size], empty[L::stock_string_size];
  stock.string_make(text, name ? name : "");
  stock.string_make(empty, "");
  edit_answer a = stock.edit_events(controller, list, remove, add, third, text, empty, flags);
  if (a.control) stock.release_ref(a.control);
  stock.string_free(text);
  stock.string_free(empty);
  return a.command != 0;
}

void extract_init(uintptr_t base) {
  stock.edit_events = stock_fn<decltype(stock.edit_events)>(base, SYM_stock_edit_events);
  stock.string_make = stock_fn<decltype(stock.string_make)>(base, SYM_stock_string_make);
  stock.string_free = stock_fn<decltype(stock.string_free)>(base, SYM_stock_string_free);
  stock.release_ref = stock_fn<decltype(stock.release_ref)>(base, SYM_stock_release_ref);
  ready = stock.edit_events && stock.string_make && stock.string_free && stock.release_ref;
}
