// Pad Mix's insert-slot copy: an effect copied slot for slot onto another program through the
// stock's undoable parameter writes, after the Q-Link guard.
#include "mixer/padmix.h"

#include "core/bklog.h"
#include "core/builds/layout.h"
#include "core/padroute.h"
#include "core/peek.h"
#include "mixer/knobfx.h"

namespace {

namespace L = stock_layout;
constexpr int kTarget = 257, kSlotSelect = 320, kInsertsOn = 324, kSlotEnable = 326, kEffectParams = 0x6000;

// Null until padmix_use_stock runs. controller() copes with that, but slots() and write()
// dereference S directly, so their callers must test it first.
const padmix_stock* S;

uintptr_t controller() {
  uintptr_t setter = S ? S->setter() : 0;
  return setter ? peek_ptr(setter + L::setter_controller) : 0;
}

uintptr_t chain_of(uintptr_t program) { return program ? program + L::program_inserts : 0; }

// Counts above four are capped, so a chain reporting eight gives 4 and slot index 4 fails in
// check().
int slots(uintptr_t chain) {
  int n = S->count_inserts(chain);
  return n < 4 ? n : 4;
}

// The effect id the slot can be copied as, or -1 (with a log line).
int check(uintptr_t chain, int slot, uintptr_t program) {
  // The chain and range tests come before get_insert, so a null chain or a bad slot leaves fx at 0
  // and ends in the refusal.
  uintptr_t cf = controller(), fx = chain && slot >= 0 && slot < slots(chain) ? S->get_insert(chain, slot) : 0;
  int id = fx && knobfx_uid(fx) ? int(peek_u32(fx + L::effect_id, 0)) : 0;
  uintptr_t to = chain_of(program);
  // The destination slot must exist and be empty, so a copy does not replace an effect already
  // there.
  bool free_slot = !program || (slot < slots(to) && !S->get_insert(to, slot));
  if (cf && id > 0 && padmix_qlink_ok(cf) && free_slot) return id;
  bkn_log("padmix: slot copy slot %d -> %p refused (cf %p fx %p id %d ins %p)\n", slot + 1,
          reinterpret_cast<void*>(program), reinterpret_cast<void*>(cf), reinterpret_cast<void*>(fx), id,
          reinterpret_cast<void*>(to));
  return -1;
}

void write(uintptr_t program, int id, float value) { S->set_param(S->setter(), program, kTarget, id, value); }

}  // namespace

void padmix_use_stock(const padmix_stock* stock) { S = stock; }

int padmix_qlink_ok(uintptr_t cf) {
  uintptr_t qlink = cf ? peek_ptr(cf + L::controller_services) : 0;
  uintptr_t project = cf ? peek_ptr(cf + L::controller_project) : 0;
  if (!cf) return 0;
  if (qlink && project && project == padroute_project()) return 1;
  bkn_log("padmix: Q-Link X check failed (X %p) -- insert command refused\n", reinterpret_cast<void*>(qlink));
  return 0;
}

uintptr_t padmix_qlink_zero() { return 0; }

// Mask 0x05 checks slots 0 and 2. The first refusal ends the loop, and a set bit 4 to 7 fails
// because slots() stops at four.
int padmix_slot_copy_ok(uintptr_t chain, unsigned mask, uintptr_t program) {
  if (!S) return 0;
  for (int slot = 0; slot < 8; slot++)
    if (((mask >> slot) & 1) && check(chain, slot, program) < 0) return 0;
  return 1;
}

int padmix_slot_copy(uintptr_t chain, int slot, uintptr_t program, int all_on) {
  int id = S && program ? check(chain, slot, program) : -1;
  if (id < 0) return -1;
  uintptr_t source = S->get_insert(chain, slot), to = chain_of(program);
  // The inserts switch is written only when it differs from all_on, which spares an undo entry
  // that changes nothing.
  bool on = peek_u32(to + L::inserts_on, 0) & 1;
  if (all_on && !on) write(program, kInsertsOn, 1.0f);
  if (!all_on && on) write(program, kInsertsOn, 0.0f);
  // The effect id travels as the parameter's value; slot 2 writes parameter 322.
  write(program, kSlotSelect + slot, float(id));
  // set_param returns nothing, so the slot is read back and its uid compared before parameters go
  // to what might be another effect.
  uintptr_t fx = S->get_insert(to, slot);
  if (!fx || knobfx_uid(fx) != knobfx_uid(source)) {
    bkn_log("padmix: slot copy: no effect uid 0x%x in %p slot %d after the load\n", knobfx_uid(source),
            reinterpret_cast<void*>(program), slot + 1);
    return -1;
  }
  int n = int(peek_u32(source + L::effect_count, 0)), enable = peek_u32(source + L::effect_enabled, 0) & 1;
  if (n > 64) n = 64;
  for (int i = 0; i < n; i++) {
    uint32_t bits = peek_u32(source + L::effect_values + 4 * uintptr_t(i), 0);
    float v;
    __builtin_memcpy(&v, &bits, sizeof v);
    // Slot 2, parameter 5 gives 0x6000 + 0x2000 + 5 = 0x8005.
    write(program, kEffectParams + slot * 0x1000 + i, v);
  }
  write(program, kSlotEnable + slot, enable ? 1.0f : 0.0f);
  bkn_log("padmix: slot %d (id %d) -> %p: %d params, enable %d, all on %d\n", slot + 1, id,
          reinterpret_cast<void*>(program), n, enable, all_on);
  return 0;
}

#include "mixer/padmix_state.h"

padmix_shared& padmix_st() {
  static padmix_shared st;
  return st;
}

std::mutex& padmix_view_mutex() {
  static std::mutex m;
  return m;
}
