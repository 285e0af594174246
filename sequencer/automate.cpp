#include "sequencer/automate.h"

#include <cstdlib>
#include <cstring>

#include "core/bklog.h"
#include "core/builds/layout.h"
#include "core/peek.h"

namespace {

namespace L = stock_layout;
constexpr int64_t kMaxNodes = 65536;  // a lane walk ends here even on a broken list
constexpr uint32_t kAutomationKind = 2;

uintptr_t stock_base;
automate_stock stock;

struct event_record {
  alignas(8) unsigned char bytes[L::event_size];
};
static_assert(sizeof(event_record) == L::event_size);

struct event_fields {
  int64_t tick;
  uint32_t kind;
  int32_t target;
  float value;
  int32_t param;
};

// The node's fields; 0 when it cannot be read.
int read_event(uintptr_t node, event_fields* e) {
  unsigned char b[L::event_size];
  if (peek_bytes(b, node, sizeof b) != 0) return 0;
  memcpy(&e->tick, b + L::event_tick, 8);
  memcpy(&e->kind, b + L::event_kind, 4);
  memcpy(&e->target, b + L::event_target, 4);
  memcpy(&e->value, b + L::event_value, 4);
  memcpy(&e->param, b + L::event_param, 4);
  return 1;
}

// Calls fn(node, fields) for each point in tick order until one lies beyond `tick`, at most the
// list's element count.
template <typename F>
void walk_to(uintptr_t list, int64_t tick, F fn) {
  int64_t count = 0;
  if (peek_bytes(&count, list + L::list_count, sizeof count) != 0) return;
  uintptr_t node = peek_ptr(list + L::list_points);
  for (int64_t n = 0; node && n < count && n < kMaxNodes; n++, node = peek_ptr(node + L::event_next)) {
    event_fields e;
    if (!read_event(node, &e) || e.tick > tick) return;
    fn(node, e);
  }
}

void chain(event_record* records, int n) {
  for (int i = 0; i < n; i++) {
    uintptr_t next = i + 1 < n ? reinterpret_cast<uintptr_t>(&records[i + 1]) : 0;
    memcpy(records[i].bytes + L::event_next, &next, 8);
  }
}

}  // namespace

void automate_use_stock(const automate_stock& s, uintptr_t base) {
  stock = s;
  stock_base = base;
}

void automate_notes_at(uintptr_t list, int param, int64_t tick, uint64_t set[2]) {
  if (!list || !set) return;
  walk_to(list, tick, [&](uintptr_t, const event_fields& e) {
    if (e.tick == tick && (e.kind & 0xff) == kAutomationKind && e.param == param && e.target >= 0 && e.target < 128)
      set[e.target >> 6] |= uint64_t(1) << (e.target & 63);
  });
}

int automate_add_points(uintptr_t writer, uintptr_t list, int param, const automation_point* points, int count) {
  if (count < 1 || !points || !list || !writer || !stock_base || !stock.edit) return 0;
  auto* add = static_cast<event_record*>(calloc(size_t(count), sizeof(event_record)));
  auto* remove = static_cast<event_record*>(calloc(size_t(count), sizeof(event_record)));
  if (!add || !remove) {
    free(add);
    free(remove);
    return 0;
  }
  int added = 0, removed = 0;
  for (int i = 0; i < count; i++) {
    const automation_point& p = points[i];
    uintptr_t existing = 0;
    float old = 0;
    walk_to(list, p.tick, [&](uintptr_t node, const event_fields& e) {
      if (!existing && e.tick == p.tick && (e.kind & 0xff) == kAutomationKind && e.param == param &&
          e.target == p.target)
        existing = node, old = e.value;
    });
    if (existing && (!p.replace || old == p.value)) continue;
    if (existing && peek_bytes(remove[removed].bytes, existing, L::event_size) == 0) removed++;
    stock.make_event(add[added++].bytes, p.tick, param, p.target, p.value);
  }
  int result = 0;
  if (added) {
    chain(add, added);
    chain(remove, removed);
    alignas(8) unsigned char name[L::stock_string_size], second[L::stock_string_size];
    stock.string_make(name, "Pad Mutes");
    stock.string_make(second, "");
    automate_edit r = stock.edit(writer, list, removed ? remove[0].bytes : nullptr, add[0].bytes, nullptr, name, second, 2, 0);
    if (r.control) stock.release_ref(r.control);
    if (removed) bkn_log("automate: points param %d: %d replaced\n", param, removed);
    stock.string_free(name);
    stock.string_free(second);
    result = r.command ? added : 0;
  }
  free(add);
  free(remove);
  return result;
}
