#include "sample/extract.h"

#include <cstring>

#include "core/builds/layout.h"

namespace {

namespace L = stock_layout;

extract_stock stock;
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

uintptr_t extract_evlist_cmd(uintptr_t controller, uintptr_t list, void* remove, void* add, const char* name, int flags) {
  if (!ready || !list || !remove || !add) return 0;
  alignas(8) unsigned char third[L::evset_size + 8];
  extract_rbt_init(third);
  alignas(8) unsigned char text[L::stock_string_size], empty[L::stock_string_size];
  stock.string_make(text, name ? name : "");
  stock.string_make(empty, "");
  extract_edit_answer a = stock.edit_events(controller, list, remove, add, third, text, empty, flags);
  if (a.control) stock.release_ref(a.control);
  stock.string_free(text);
  stock.string_free(empty);
  return a.command;
}

int extract_ready() { return ready ? 1 : 0; }

void extract_use_stock(const extract_stock& s) {
  stock = s;
  ready = stock.edit_events && stock.string_make && stock.string_free && stock.release_ref;
}
