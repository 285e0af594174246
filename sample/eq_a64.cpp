// The selected-pad writes' stock functions.
#include <string.h>

#include "core/builds/build.h"
#include "core/builds/layout.h"
#include "core/context.h"
#include "core/peek.h"
#include "sample/eq.h"

namespace L = stock_layout;

namespace {

// Builds the table of stock calls for the selected pad's parameter writes and hands it to eq_use.
// Most entries are stock functions found from the base address; post, is_setter, manager_of and
// group_begin are thin wrappers that fit the stock's form to the table's. The wrappers use the
// pointers eq_init stores here, so none may run before it.
struct group_record {
  unsigned char bytes[24];
};

uintptr_t base_addr;
stock_post_fn post_fn;
// The 24 bytes come back by value; on AArch64 a result over 16 bytes goes through a hidden
// pointer, so the size must match the stock's.
group_record (*group_begin_fn)(uintptr_t manager, const void* name, const void* second);
void (*string_make)(void* s, const char* text);
void (*string_free)(void* s);

void post(void (*invoker)(void*)) { ui_post(post_fn, invoker); }

// The vtable is compared, never kept: a kept copy in our own memory would look like a setter to
// the locator's walk.
int is_setter(uintptr_t setter) { return peek_ptr(setter) == stock_vtable(base_addr, VT_AutomationParameterSetter); }

uintptr_t manager_of(uintptr_t setter) { return peek_ptr(setter + L::setter_commands); }

void group_begin(void* record, uintptr_t manager, const char* name) {
  alignas(8) unsigned char text[L::stock_string_size], second[L::stock_string_size];
  string_make(text, name);
  string_make(second, "");
  group_record r = group_begin_fn(manager, text, second);
  string_free(text);
  string_free(second);
  // The caller's record must have room for 24 bytes.
  memcpy(record, &r, sizeof r);
}

}  // namespace

void eq_init(uintptr_t base) {
  // Static, because eq_use is given its address.
  static eq_stock s;
  base_addr = base;
  post_fn = stock_fn<stock_post_fn>(base, SYM_stock_post_to_ui);
  group_begin_fn = stock_fn<decltype(group_begin_fn)>(base, SYM_stock_undo_group_begin);
  string_make = stock_fn<decltype(string_make)>(base, SYM_stock_string_make);
  string_free = stock_fn<decltype(string_free)>(base, SYM_stock_string_free);
  s.post = post;
  s.setter = context_setter_object;
  s.set_param = stock_fn<decltype(s.set_param)>(base, SYM_stock_setter_set_param);
  s.is_setter = is_setter;
  s.manager = manager_of;
  s.selected_pad = eq_selected_pad;
  s.group_begin = group_begin;
  s.group_end = stock_fn<decltype(s.group_end)>(base, SYM_stock_undo_group_end);
  eq_use(&s);
}
