/*
 * Finds the selected pad's objects by following pointers from the setter object to its selection,
 * then to the program and the pad's instrument, and queues parameter changes for the stock UI
 * thread. eq_set_post leaves a value in a fixed table and posts apply unless one is already
 * waiting; apply empties the table through the stock setter. The table and the posted flag are
 * what the two share. eq_init has to run first, since without the post function a write is logged
 * and dropped.
 */
#include "sample/eq.h"

#include <string.h>

#include <atomic>

#include "core/bklog.h"
#include "core/builds/build.h"
#include "core/builds/layout.h"
#include "core/context.h"
#include "core/peek.h"

namespace L = stock_layout;

namespace {

struct pending_write {
  std::atomic<int32_t> id;  // 0: never used; an entry keeps its id for good
  std::atomic<uint32_t> value;
  std::atomic<int32_t> pending;
};
constexpr int kPending = 16;
pending_write table[kPending];
std::atomic<int> posted;
std::atomic<uintptr_t> post_fn, set_param_fn;

uintptr_t selection() {
  uintptr_t setter = context_setter_object();
  return setter ? peek_ptr(setter + L::setter_selection) : 0;
}

void apply(void*) {
  // Cleared before the scan: a write that lands behind the scan then posts a new apply. Cleared
  // afterwards, such a write would find the flag set and stay pending.
  posted.store(0);
  uintptr_t setter = context_setter_object();
  auto set = reinterpret_cast<void (*)(uintptr_t, int, float)>(set_param_fn.load());
  for (pending_write& e : table) {
    if (!e.pending.exchange(0)) continue;
    int id = e.id.load(std::memory_order_acquire);
    uint32_t bits = e.value.load(std::memory_order_acquire);
    float value;
    memcpy(&value, &bits, sizeof value);
    if (setter && set) set(setter, id, value);
  }
}

}  // namespace

void eq_init(uintptr_t base) {
  post_fn.store(stock_addr(base, SYM_stock_post_to_ui));
  set_param_fn.store(stock_addr(base, SYM_stock_setter_set_param));
}

uintptr_t eq_current_program() {
  uintptr_t sel = selection();
  return sel ? peek_ptr(sel + L::selection_program) : 0;
}

int eq_selected_pad() {
  uintptr_t sel = selection();
  return sel ? int32_t(peek_u32(sel + L::selection_pad, uint32_t(-1))) : -1;
}

uintptr_t eq_pad_instr(int pad) {
  uintptr_t sel = selection();
  if (!sel) return 0;
  uintptr_t program = peek_ptr(sel + L::selection_program);
  if (pad < 0) pad = int32_t(peek_u32(sel + L::selection_pad, uint32_t(-1)));
  if (!program || pad < 0 || pad > 127) return 0;
  uintptr_t begin = peek_ptr(program + L::program_pads_begin), end = peek_ptr(program + L::program_pads_end);
  // The pad array holds 8-byte pointers and may be shorter than 128. With 16 pads, end is begin +
  // 128: pad 15 at offset 120 passes, pad 16 at 128 gives 0.
  if (!begin || begin + 8 * uintptr_t(pad) >= end) return 0;
  return peek_ptr(begin + 8 * uintptr_t(pad));
}

uintptr_t eq_current_instr() { return eq_pad_instr(-1); }

uintptr_t eq_current_params() {
  uintptr_t instr = eq_current_instr();
  return instr ? peek_ptr(instr + L::instr_params) : 0;
}

void eq_set_post(int id, float value) {
  uintptr_t post = post_fn.load();
  if (!post || !context_setter_object()) {
    bkn_log("eq: not ready\n");
    return;
  }
  pending_write* e = nullptr;
  for (pending_write& t : table) {
    int32_t have = t.id.load(std::memory_order_acquire);
    // Entries fill from the front and are not released, so the first free one proves the id is not
    // further down. A new id that finds the table full is dropped.
    if (have == id || have == 0) {
      e = &t;
      break;
    }
  }
  if (!e) return;
  uint32_t bits;
  memcpy(&bits, &value, sizeof bits);
  e->value.store(bits, std::memory_order_release);
  e->id.store(id, std::memory_order_release);
  // Raised last, so an apply that sees the mark also sees the id and value stored before it.
  e->pending.store(1, std::memory_order_release);
  if (!posted.exchange(1)) ui_post(reinterpret_cast<stock_post_fn>(post), apply);
}
