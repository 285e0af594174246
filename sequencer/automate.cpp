#include "sequencer/automate.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/bklog.h"
#include "core/builds/layout.h"
#include "core/peek.h"
#include "sequencer/stepscr.h"

namespace {

namespace L = stock_layout;
constexpr uint8_t kPointKind = 2;

uintptr_t stock_base;
automate_stock stock;

struct event_fields {
  int kind, target, param;
  int64_t tick;
  float value;
};

int read_event(uintptr_t at, event_fields* e) {
  unsigned char b[L::ev_size];
  if (peek_bytes(b, at, sizeof b) != 0) return 0;
  e->kind = b[L::ev_kind];
  memcpy(&e->target, b + L::ev_target, 4);
  memcpy(&e->param, b + L::ev_param, 4);
  memcpy(&e->tick, b + L::ev_tick, 8);
  memcpy(&e->value, b + L::ev_value, 4);
  return 1;
}

// Calls fn(address, fields) for each automation point of `param` at `tick`; the walk stops at the
// first event past the tick.
template <typename F>
void each_point_at(uintptr_t list, int param, int64_t tick, F fn) {
  step_walk w = stepscr_walk(list);
  for (uintptr_t at; (at = stepscr_walk_next(&w)) != 0;) {
    event_fields e;
    if (!read_event(at, &e) || e.tick > tick) return;
    if (e.kind == kPointKind && e.param == param && e.tick == tick) fn(at, e);
  }
}

struct event_set {
  alignas(8) unsigned char bytes[L::evset_size + 8];
  uintptr_t addr() { return reinterpret_cast<uintptr_t>(bytes); }
  void release() { stock.set_free(addr(), peek_ptr(addr() + L::evset_header + L::rb_parent)); }
};

// Orders point indices by (tick, target); index -1 stands for `key`, so a list event can be
// looked up among them.
struct point_order {
  const automation_point* points;
  automation_point key;
  const automation_point& at(int i) const { return i < 0 ? key : points[i]; }
  bool operator()(int a, int b) const {
    const automation_point &x = at(a), &y = at(b);
    return x.tick != y.tick ? x.tick < y.tick : x.target < y.target;
  }
};

struct existing_point {
  uintptr_t at;
  float value;
};

// For each point, the list's first point of `param` at its tick and target (at 0 when none): one
// walk, as the list can hold thousands of events and each read is a system call.
void find_existing(uintptr_t list, int param, const automation_point* points, int count, int* order,
                   existing_point* found) {
  for (int i = 0; i < count; i++) order[i] = i, found[i] = {0, 0};
  point_order less{points, {}};
  std::sort(order, order + count, less);
  int64_t last = points[order[count - 1]].tick;
  step_walk w = stepscr_walk(list);
  for (uintptr_t at; (at = stepscr_walk_next(&w)) != 0;) {
    event_fields e;
    if (!read_event(at, &e) || e.tick > last) return;
    if (e.kind != kPointKind || e.param != param) continue;
    less.key.tick = e.tick;
    less.key.target = e.target;
    auto [lo, hi] = std::equal_range(order, order + count, -1, less);
    for (int* i = lo; i != hi; i++)
      if (!found[*i].at) found[*i] = {at, e.value};
  }
}

}  // namespace

void automate_use_stock(const automate_stock& s, uintptr_t base) {
  stock = s;
  stock_base = base;
}

void automate_notes_at(uintptr_t list, int param, int64_t tick, uint64_t set[2]) {
  if (!list || !set) return;
  each_point_at(list, param, tick, [&](uintptr_t, const event_fields& e) {
    if (e.target >= 0 && e.target < 128) set[e.target >> 6] |= uint64_t(1) << (e.target & 63);
  });
}

int automate_add_points(uintptr_t controller, uintptr_t list, int param, const automation_point* points, int count) {
  if (count < 1 || !points || !list || !controller || !stock_base || !stock.edit) return 0;
  auto* order = static_cast<int*>(malloc(size_t(count) * sizeof(int)));
  auto* found = static_cast<existing_point*>(malloc(size_t(count) * sizeof(existing_point)));
  if (!order || !found) {
    free(order);
    free(found);
    bkn_log("automate: points param %d: no memory for %d points -- none written\n", param, count);
    return 0;
  }
  find_existing(list, param, points, count, order, found);
  free(order);
  event_set add, remove;
  stock.set_init(add.bytes);
  stock.set_init(remove.bytes);
  int added = 0, removed = 0;
  for (int i = 0; i < count; i++) {
    const automation_point& p = points[i];
    if (p.target < 0 || p.target > 127) continue;
    uintptr_t existing = found[i].at;
    if (existing && (!p.replace || found[i].value == p.value)) continue;
    if (existing) stock.set_insert(remove.addr(), existing), removed++;
    alignas(8) unsigned char record[L::ev_size] = {};
    record[L::ev_kind] = kPointKind;
    memcpy(record + L::ev_target, &p.target, 4);
    memcpy(record + L::ev_param, &param, 4);
    memcpy(record + L::ev_tick, &p.tick, 8);
    memcpy(record + L::ev_value, &p.value, 4);
    stock.set_insert(add.addr(), reinterpret_cast<uintptr_t>(record));
    added++;
  }
  free(found);
  int result = 0;
  if (added) {
    result = stock.edit(controller, list, remove.bytes, add.bytes, "Pad Mutes", 2) ? added : 0;
    if (removed) bkn_log("automate: points param %d: %d replaced\n", param, removed);
  }
  add.release();
  remove.release();
  return result;
}
