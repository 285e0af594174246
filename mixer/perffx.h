// The performance-effect guard: stock objects that cache a pointer to their effect (insert
// handlers, the Pad FX properties, the COMPRESSOR screen's meter, the Flex Beat properties) are
// tracked through their constructors and destructors; around every change of a master slot
// their caches are cleared before an effect leaves and filled from the master again after.
#pragma once
#include "core/common.h"

// Before a master slot takes `effect` (0: none), after the change, and the Flex Beat timer's
// keeper after a change of `slot` (UI thread, one pair at a time).
BKN_EXPORT void perffx_pre(uintptr_t chain, int slot, uintptr_t effect);
BKN_EXPORT void perffx_post(uintptr_t chain, uintptr_t master);
BKN_EXPORT void perffx_flexbeat_keep(uintptr_t chain, uintptr_t master, int slot);
// The kept COMPRESSOR screen and Pad FX properties, or 0.
BKN_EXPORT uintptr_t perffx_cscreen();
BKN_EXPORT uintptr_t perffx_padfx_props();

constexpr int kPerffxHandlers = 8;

using perffx_fn = uint64_t (*)(uint64_t a0, uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4, uint64_t a5,
                               uint64_t a6, uint64_t a7);
// The wrapped constructors and destructors in install order, then the calls and facts the guard
// uses.
enum perffx_wrap : int { PF_HCTOR, PF_HDTOR0, PF_HDTOR1, PF_PCTOR, PF_PDTOR0, PF_PDTOR1, PF_CSETUP, PF_FBCTOR, PF_WRAPS };
struct perffx_stock {
  perffx_fn stock[PF_WRAPS];  // each wrap's trampoline
  uintptr_t (*get_insert)(uintptr_t chain, int slot);
  int (*count_inserts)(uintptr_t chain);
  void (*padfx_reset)(uintptr_t props, int how);
  void (*padfx_scan)(uintptr_t props, uintptr_t master, int slot);
  void (*handler_reset)(uintptr_t inner, int how);
  void (*handler_refresh)(uintptr_t handler, uintptr_t owner);
  void (*flexbeat_restart)(uintptr_t props, uintptr_t master, int how, int slot);
  uint32_t (*uid)(uintptr_t effect);
  uintptr_t cscreen_class, meter_class, flexbeat_class;
  int guard, keeper;  // the guard is on (first seven wraps in), the timer keeper is on
};
void perffx_use(perffx_stock* stock);
// Forgets every tracked object (tests).
void perffx_reset();

// The wraps, in install order.
uint64_t perffx_on_hctor(uint64_t self, uint64_t a1, uint64_t a2, uint64_t effect, uint64_t a4, uint64_t a5, uint64_t a6,
                         uint64_t a7);
uint64_t perffx_on_hdtor0(uint64_t self, uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4, uint64_t a5, uint64_t a6,
                          uint64_t a7);
uint64_t perffx_on_hdtor1(uint64_t self, uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4, uint64_t a5, uint64_t a6,
                          uint64_t a7);
uint64_t perffx_on_pctor(uint64_t self, uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4, uint64_t a5, uint64_t a6,
                         uint64_t a7);
uint64_t perffx_on_pdtor0(uint64_t self, uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4, uint64_t a5, uint64_t a6,
                          uint64_t a7);
uint64_t perffx_on_pdtor1(uint64_t self, uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4, uint64_t a5, uint64_t a6,
                          uint64_t a7);
uint64_t perffx_on_csetup(uint64_t self, uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4, uint64_t a5, uint64_t a6,
                          uint64_t a7);
uint64_t perffx_on_fbctor(uint64_t self, uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4, uint64_t a5, uint64_t a6,
                          uint64_t a7);

void perffx_init(uintptr_t base);  // perffx_a64.cpp
