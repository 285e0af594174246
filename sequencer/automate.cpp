#include "sequencer/automate.h"

#include <cstring>

#include "core/bklog.h"
#include "core/builds/layout.h"
#include "core/peek.h"

namespace {

namespace L = stock_layout;
constexpr int64_t kMaxEvents = 1 << 20;  // a walk ends here even on a broken list
constexpr uint8_t kAutomationType = 1;

uintptr_t stock_base;
automate_stock stock;

struct event_fields {
  int type, note, param;
  int64_t tick;
  float value;
};

// The list's events: their address and count (0 when unreadable).
uintptr_t events_of(uintptr_t list, int64_t* count) {
  uintptr_t begin = peek_ptr(list + L::clip_events), end = peek_ptr(list + L::clip_events + 8);
  *count = begin && end >= begin && (end - begin) % L::event_size == 0 ? int64_t((end - begin) / L::event_size) : 0;
  if (*count > kMaxEvents) *count = 0;
  return *count ? begin : 0;
}

int read_event(uintptr_t at, event_fields* e) {
  unsigned char b[L::event_size];
  if (peek_bytes(b, at, sizeof b) != 0) return 0;
  e->type = b[L::event_type];
  e->note = b[L::event_note];
  memcpy(&e->param, b + L::event_param, 4);
  memcpy(&e->tick, b + L::event_tick, 8);
  memcpy(&e->value, b + L::event_value, 4);
  return 1;
}

// Calls fn(address, fields) for each automation event of `param` at `tick`.
template <typename F>
void each_point_at(uintptr_t list, int param, int64_t tick, F fn) {
  int64_t n;
  uintptr_t events = events_of(list, &n);
  for (int64_t i = 0; i < n; i++) {
    event_fields e;
    uintptr_t at = events + uintptr_t(i) * L::event_size;
    if (!read_event(at, &e)) return;
    if (e.type == kAutomationType && e.param == param && e.tick == tick) fn(at, e);
  }
}

struct event_set {
  alignas(8) unsigned char bytes[L::evset_size + 8];
  uintptr_t addr() { return reinterpret_cast<uintptr_t>(bytes); }
  void release() { stock.set_free(addr(), peek_ptr(addr() + L::evset_header + L::rb_parent)); }
};

}  // namespace

void automate_use_stock(const automate_stock& s, uintptr_t base) {
  stock = s;
  stock_base = base;
}

void automate_notes_at(uintptr_t list, int param, int64_t tick, uint64_t set[2]) {
  if (!list || !set) return;
  each_point_at(list, param, tick, [&](uintptr_t, const event_fields& e) {
    if (e.note < 128) set[e.note >> 6] |= uint64_t(1) << (e.note & 63);
  });
}

int automate_add_points(uintptr_t controller, uintptr_t list, int param, const automation_point* points, int count) {
  if (count < 1 || !points || !list || !controller || !stock_base || !stock.edit) return 0;
  event_set add, remove;
  stock.set_init(add.bytes);
  stock.set_init(remove.bytes);
  int added = 0, removed = 0;
  for (int i = 0; i < count; i++) {
    const automation_point& p = points[i];
    if (p.target < 0 || p.target > 127) continue;
    uintptr_t existing = 0;
    float old = 0;
    each_point_at(list, param, p.tick, [&](uintptr_t at, const event_fields& e) {
      if (!existing && e.note == p.target) existing = at, old = e.value;
    });
    if (existing && (!p.replace || old == p.value)) continue;
    if (existing) stock.set_insert(remove.addr(), existing), removed++;
    alignas(8) unsigned char record[L::event_size] = {};
    record[L::event_type] = kAutomationType;
    record[L::event_note] = uint8_t(p.target);
    memcpy(record + L::event_param, &param, 4);
    memcpy(record + L::event_tick, &p.tick, 8);
    memcpy(record + L::event_value, &p.value, 4);
    stock.set_insert(add.addr(), reinterpret_cast<uintptr_t>(record));
    added++;
  }
  int result = 0;
  if (added) {
    result = stock.edit(controller, list, remove.bytes, add.bytes, "Pad Mutes", 2) ? added : 0;
    if (removed) bkn_log("automate: points param %d: %d replaced\n", param, removed);
  }
  add.release();
  remove.release();
  return result;
}
