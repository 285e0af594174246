// The performance-effect guard's state: the live objects' pointers, claimed and released with
// compare-and-swap from any stock thread, and the cleared flags of one slot change.
#include "mixer/perffx.h"

#include <atomic>

#include "core/bklog.h"
#include "core/builds/layout.h"
#include "core/gate.h"
#include "core/peek.h"

namespace {
namespace L = stock_layout;
// Keeps stock objects from holding a pointer to an effect that is leaving a master slot. The
// constructor and setup wraps record objects in atomic cells, and the destructor wraps empty them.
// Around a slot change the caller runs perffx_pre, which resets the caches that point to the
// leaving effect and notes them in cleared, then perffx_post, which refills just those.
// perffx_flexbeat_keep works apart from that pair and restarts the Flex Beat timer when row 2
// changes while the effect sits in another slot.
constexpr int kMaxSlots = 64;
constexpr int kFlexBeatRow = 1;  // the master's second row, where the stock keeps its Flex Beat

perffx_stock* S;
std::atomic<uintptr_t> handlers[kPerffxHandlers], padfx, cscreen, flexbeat;
uint32_t cleared;  // bit 0 the Pad FX properties, bit i + 1 handler slot i (UI thread)

void* p(uintptr_t v) { return reinterpret_cast<void*>(v); }

int slots_of(uintptr_t chain) {
  // Bounds the slot loops: a count of -1 gives 0 and 70 gives 64.
  int n = S->count_inserts ? S->count_inserts(chain) : 0;
  return n < 0 ? 0 : n > kMaxSlots ? kMaxSlots : n;
}

uintptr_t insert_at(uintptr_t chain, int slot) { return S->get_insert ? S->get_insert(chain, slot) : 0; }

uint64_t run(perffx_wrap w, uint64_t a0, uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4, uint64_t a5, uint64_t a6,
             uint64_t a7) {
  // The eight arguments fill x0 to x7 on AArch64, so integer and pointer arguments pass through
  // whatever the stock signature is.
  return S->stock[w](a0, a1, a2, a3, a4, a5, a6, a7);
}

void forget(std::atomic<uintptr_t>& cell, uintptr_t object) {
  uintptr_t expected = object;
  // Clears only if the cell still holds this object, so a newer one stored there survives, and a
  // second destructor wrap for the same object changes nothing.
  cell.compare_exchange_strong(expected, 0, std::memory_order_acq_rel);
}

void forget_handler(uintptr_t h) {
  for (auto& slot : handlers) forget(slot, h);
}

// The COMPRESSOR screen's meter drops its effect when the screen shows this handler's effect.
void drop_meter(uintptr_t handler) {
  uintptr_t screen = cscreen.load(std::memory_order_acquire);
  // No destructor wrap empties cscreen, so the first word must still be the class's vtable before
  // the fields are used.
  if (!screen || !S->cscreen_class || peek_ptr(screen) != S->cscreen_class ||
      peek_ptr(screen + L::cscreen_handler) != handler)
    return;
  // The meter lies inside the screen object, so this adds an offset and follows no pointer.
  uintptr_t meter = screen + L::cscreen_meter;
  if (!S->meter_class || peek_ptr(meter) != S->meter_class || !peek_ptr(meter + L::meter_effect)) return;
  __atomic_store_n(reinterpret_cast<uintptr_t*>(meter + L::meter_effect), uintptr_t(0), __ATOMIC_RELEASE);
  bkn_log("perffx: COMPRESSOR meter %p dropped its effect\n", p(meter));
}
}  // namespace

void perffx_use(perffx_stock* stock) { S = stock; }

void perffx_reset() {
  for (auto& h : handlers) h.store(0);
  padfx.store(0);
  cscreen.store(0);
  flexbeat.store(0);
  cleared = 0;
}

uintptr_t perffx_cscreen() { return cscreen.load(std::memory_order_acquire); }
uintptr_t perffx_padfx_props() { return padfx.load(std::memory_order_acquire); }

uint64_t perffx_on_hctor(uint64_t self, uint64_t a1, uint64_t a2, uint64_t effect, uint64_t a4, uint64_t a5, uint64_t a6,
                         uint64_t a7) {
  uint64_t r = run(PF_HCTOR, self, a1, a2, effect, a4, a5, a6, a7);
  for (int i = 0; i < kPerffxHandlers; i++) {
    // Set to 0 on each turn, because a failed exchange writes the occupant's address into it.
    uintptr_t empty = 0;
    if (handlers[i].compare_exchange_strong(empty, uintptr_t(self), std::memory_order_acq_rel)) {
      bkn_log("perffx: insert handler %d = %p (uid 0x%08x)\n", i, p(self), S->uid ? S->uid(effect) : 0u);
      return r;
    }
  }
  bkn_log("perffx: insert handler %p not tracked (list full)\n", p(self));
  return r;
}

uint64_t perffx_on_hdtor0(uint64_t self, uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4, uint64_t a5, uint64_t a6,
                          uint64_t a7) {
  // Forgotten before the stock destructor runs, so a later perffx_pre does not find a handler that
  // is being torn down.
  forget_handler(self);
  return run(PF_HDTOR0, self, a1, a2, a3, a4, a5, a6, a7);
}

uint64_t perffx_on_hdtor1(uint64_t self, uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4, uint64_t a5, uint64_t a6,
                          uint64_t a7) {
  forget_handler(self);
  return run(PF_HDTOR1, self, a1, a2, a3, a4, a5, a6, a7);
}

uint64_t perffx_on_pctor(uint64_t self, uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4, uint64_t a5, uint64_t a6,
                         uint64_t a7) {
  uint64_t r = run(PF_PCTOR, self, a1, a2, a3, a4, a5, a6, a7);
  padfx.store(self, std::memory_order_release);
  bkn_log("perffx: Pad FX properties = %p\n", p(self));
  return r;
}

uint64_t perffx_on_pdtor0(uint64_t self, uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4, uint64_t a5, uint64_t a6,
                          uint64_t a7) {
  forget(padfx, self);
  return run(PF_PDTOR0, self, a1, a2, a3, a4, a5, a6, a7);
}

uint64_t perffx_on_pdtor1(uint64_t self, uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4, uint64_t a5, uint64_t a6,
                          uint64_t a7) {
  forget(padfx, self);
  return run(PF_PDTOR1, self, a1, a2, a3, a4, a5, a6, a7);
}

uint64_t perffx_on_csetup(uint64_t self, uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4, uint64_t a5, uint64_t a6,
                          uint64_t a7) {
  uint64_t r = run(PF_CSETUP, self, a1, a2, a3, a4, a5, a6, a7);
  cscreen.store(self, std::memory_order_release);
  bkn_log("perffx: COMPRESSOR screen = %p\n", p(self));
  return r;
}

uint64_t perffx_on_fbctor(uint64_t self, uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4, uint64_t a5, uint64_t a6,
                          uint64_t a7) {
  uint64_t r = run(PF_FBCTOR, self, a1, a2, a3, a4, a5, a6, a7);
  flexbeat.store(self, std::memory_order_release);
  bkn_log("perffx: Flex Beat properties = %p\n", p(self));
  return r;
}

void perffx_pre(uintptr_t chain, int slot, uintptr_t effect) {
  // Zeroed even with the guard off, so perffx_post does not act on the flags of an earlier change.
  cleared = 0;
  if (!S || !S->guard || !chain) return;
  uintptr_t leaving = insert_at(chain, slot);
  if (!leaving || leaving == effect) return;
  // If another slot holds the same effect it stays on the master, and the caches may keep their
  // pointer.
  const int n = slots_of(chain);
  for (int i = 0; i < n; i++)
    if (i != slot && insert_at(chain, i) == leaving) return;
  uintptr_t props = padfx.load(std::memory_order_acquire);
  if (props && peek_ptr(props + L::padfx_effect) == leaving && S->padfx_reset) {
    S->padfx_reset(props, 0);
    cleared |= 1;
  }
  for (int i = 0; i < kPerffxHandlers; i++) {
    uintptr_t h = handlers[i].load(std::memory_order_acquire);
    if (!h || peek_ptr(h + L::handler_effect) != leaving) continue;
    uintptr_t inner = peek_ptr(h + L::handler_inner);
    if (S->handler_reset && inner) S->handler_reset(inner, 0);
    // The shift leaves bit 0 to Pad FX: handler 2 sets 0x8, and with Pad FX cleared too the flags
    // read 0x9. The bit is set even with no inner object, so the handler is still refreshed.
    cleared |= 1u << (i + 1);
    drop_meter(h);
  }
  if (cleared || debug_on())
    bkn_log("perffx: fx %p leaves master slot %d, caches cleared 0x%x\n", p(leaving), slot + 1, cleared);
}

void perffx_post(uintptr_t chain, uintptr_t master) {
  if (!S || !cleared) return;
  // The pointers are loaded again, since an object may have been destroyed after perffx_pre.
  uintptr_t props = padfx.load(std::memory_order_acquire);
  if ((cleared & 1) && props && S->padfx_scan) {
    const int n = slots_of(chain);
    for (int i = 0; i < n; i++) S->padfx_scan(props, master, i);
  }
  for (int i = 0; i < kPerffxHandlers; i++) {
    uintptr_t h = handlers[i].load(std::memory_order_acquire);
    if ((cleared >> (i + 1) & 1) && h && S->handler_refresh) S->handler_refresh(h, peek_ptr(h + L::handler_owner));
  }
  cleared = 0;
}

void perffx_flexbeat_keep(uintptr_t chain, uintptr_t master, int slot) {
  if (slot != kFlexBeatRow || !S || !S->keeper || !chain) return;
  uintptr_t props = flexbeat.load(std::memory_order_acquire);
  // As with the COMPRESSOR screen, no destructor wrap empties this cell, so the vtable is checked
  // first.
  if (!props || !S->flexbeat_class || peek_ptr(props) != S->flexbeat_class) return;
  uintptr_t link = peek_ptr(props + L::flexbeat_link);
  uintptr_t fx = link ? peek_ptr(link + L::link_effect) : 0;
  if (!fx) {
    if (debug_on()) bkn_log("perffx: row 2 changed, Flex Beat %p %s: no restart\n", p(fx), "not on the master");
    return;
  }
  if (insert_at(chain, kFlexBeatRow) == fx) {
    if (debug_on())
      bkn_log("perffx: row 2 changed, Flex Beat %p %s: no restart\n", p(fx), "on row 2 (stock started its timer)");
    return;
  }
  const int n = slots_of(chain);
  for (int i = 0; i < n; i++) {
    // Slots count from 0 in the call and from 1 in the log: an effect at index 3 restarts with 3
    // and logs slot 4.
    if (insert_at(chain, i) != fx) continue;
    if (S->flexbeat_restart) S->flexbeat_restart(props, master, 0, i);
    bkn_log("perffx: row 2 changed, Flex Beat in slot %d: its timer restarted\n", i + 1);
    return;
  }
}
