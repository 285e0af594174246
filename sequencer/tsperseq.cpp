/*
 * Gives a new sequence its own time signature list by changing the caller's pair just for the
 * length of the stock constructor, and patches the Looper's two sites as one unit.
 */
#include "sequencer/tsperseq.h"

#include "core/builds/layout.h"
#include "core/peek.h"

namespace L = stock_layout;

int tsperseq_construct(const tsperseq_stock& s, int setting, uintptr_t sequence, int index, uintptr_t name,
                       uintptr_t pair) {
  const uintptr_t list = pair ? peek_ptr(pair) : 0, control = pair ? peek_ptr(pair + 8) : 0;
  alignas(8) uintptr_t own[2] = {0, 0};
  if (list && index >= 1 && setting == 1) s.list_new(uintptr_t(own));
  // No shared list, index 0, another setting or a list_new that yields nothing all end here, with
  // the shared pair untouched.
  if (!own[0]) {
    s.ctor(sequence, index, name, pair);
    return 0;
  }
  alignas(8) unsigned char temp[L::tslist_size] = {};
  s.list_copy(temp, list);
  s.list_assign(own[0], temp);
  s.list_free(temp);
  auto* cell = reinterpret_cast<uintptr_t*>(pair);
  cell[0] = own[0], cell[1] = own[1];
  s.ctor(sequence, index, name, pair);
  if (own[1]) s.release_ref(own[1]);  // the sequence holds the list now
  cell[0] = list, cell[1] = control;
  return 1;
}

int tsperseq_looper(tsperseq_patch_fn patch, uintptr_t base, const stock_insn_site& add, const stock_insn_site& call) {
  if (!add.site || !call.site || patch(base + add.site, add.stock, add.patched, "looper-ts") != 0) return 0;
  if (patch(base + call.site, call.stock, call.patched, "looper-ts") == 0) return 1;
  // Swapping the expected and new words undoes the first patch.
  patch(base + add.site, add.patched, add.stock, "looper-ts");
  return 0;
}
