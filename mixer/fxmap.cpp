/*
 * Gives a six-slot knob view of a Knob FX row and fills gaps in the stock rows. fxmap_rows turns a
 * uid into row ids, fxmap_get takes the first of them, and fxmap_get_row builds the view from an
 * extra's record or from the live table. fxmap_fill_slot and fxmap_plugin_labels write into the
 * table through the calls that fxdump_stock gives, so later views show what they stored.
 */
#include "mixer/fxmap.h"

#include <cstring>

#include "core/peek.h"
#include "mixer/fxdump.h"
#include "mixer/fxfilter.h"
#include "mixer/fxlist.h"

namespace {

void copy_cut(const char* from, char* to, size_t n) {
  size_t len = std::strlen(from);
  if (len > n - 1) len = n - 1;
  std::memcpy(to, from, len);
  to[len] = 0;
}

int slot_param(uintptr_t row, int k) { return int(peek_u32(row + kRowParam + kRowSlotStride * size_t(k), 0xFFFFFFFFu)); }
uintptr_t slot_label(uintptr_t row, int k) { return row + kRowLabel + kRowSlotStride * size_t(k); }

// The first of the listed rows with that uid, or 0.
uintptr_t row_of(const fx_rows& rows, uint32_t uid) {
  // When two rows carry the uid the lower index wins, which is also the one fxmap_rows lists
  // first.
  for (int r = 0; r < rows.count; r++)
    if (peek_u32(rows.at(r) + kRowUid, 0) == uid) return rows.at(r);
  return 0;
}

}  // namespace

// Stock rows come before the extra, so fxmap_get, which asks for a single id, prefers a stock row
// when both exist.
int fxmap_rows(uintptr_t kfx, uint32_t uid, int* out, int max) {
  if (!out || max <= 0) return 0;
  int n = 0;
  fx_rows rows = fxdump_rows(kfx);
  for (int r = 0; r < rows.count && n < max; r++)
    if (peek_u32(rows.at(r) + kRowUid, 0) == uid) out[n++] = r;
  // the extra's id follows even without a table
  if (int extra = fxlist_extra_row(uid); extra && n < max) out[n++] = extra;
  return n;
}

int fxmap_get_row(uintptr_t kfx, int row, fx_row_info* out) {
  if (!out) return 0;
  // Clearing first means a failed call leaves an empty record, and a stock row, which sets no
  // steps, reports 0 for them.
  std::memset(out, 0, sizeof *out);
  if (!kfx) return 0;
  if (const fx_extra* x = fxlist_extra(row)) {
    copy_cut(x->name, out->name, sizeof out->name);
    for (int k = 0; k < kFxKnobSlots; k++) {
      out->params[k] = x->params[k];
      copy_cut(x->labels[k], out->labels[k], sizeof out->labels[k]);
      out->steps[k] = x->steps[k];
    }
    return 1;
  }
  uintptr_t r = fxdump_row(kfx, row);
  if (!r) return 0;
  fxdump_text(peek_ptr(r + kRowName), out->name, sizeof out->name);
  for (int k = 0; k < kFxKnobSlots; k++) {
    out->params[k] = slot_param(r, k);
    // A slot without a parameter keeps the empty label from the clearing above.
    if (out->params[k] >= 0) fxdump_text(fxdump_label_text(r, k), out->labels[k], sizeof out->labels[k]);
  }
  return 1;
}

int fxmap_get(uintptr_t kfx, uint32_t uid, fx_row_info* out) {
  int id;
  if (fxmap_rows(kfx, uid, &id, 1) < 1) {
    if (out) std::memset(out, 0, sizeof *out);
    return 0;
  }
  return fxmap_get_row(kfx, id, out);
}

// Returns 1 when written, 0 when the table or the stock calls are not there, and -1 when the
// arguments, the uid or the slot are refused.
int fxmap_fill_slot(uintptr_t base, uintptr_t kfx, uint32_t uid, int slot, int param, const char* label) {
  (void)base;
  const fxcat_stock* s = fxdump_stock();
  fx_rows rows = fxdump_rows(kfx);
  if (rows.count < 1 || !s) return 0;
  if (slot < 0 || slot >= kFxKnobSlots || !label || !s->string_make) return -1;
  uintptr_t row = row_of(rows, uid);
  if (!row || slot_param(row, slot) != -1) return -1;  // unreadable counts as taken
  // The stock string's handle goes straight into the row, its index after it.
  s->string_make(reinterpret_cast<void*>(slot_label(row, slot)), label);
  *reinterpret_cast<int32_t*>(row + kRowParam + kRowSlotStride * size_t(slot)) = param;
  return 1;
}

int fxmap_plugin_labels(uintptr_t kfx, int row, uintptr_t effect) {
  const fxcat_stock* s = fxdump_stock();
  // Built-in rows leave r at 0 and are turned away below, so only rows after them get labels.
  uintptr_t r = row >= kFxBuiltinRows ? fxdump_row(kfx, row) : 0;
  // The effect's first word must be readable and non-zero before param_count is called on it.
  if (!r || !effect || !s || !s->param_count || !s->param_name || !peek_ptr(effect)) return 0;
  int count = s->param_count(effect), stored = 0;
  for (int k = 0; k < kFxKnobSlots; k++) {
    int p = slot_param(r, k);
    if (p < 0 || p >= count) continue;
    uintptr_t text = fxdump_label_text(r, k);
    char first = 0;
    // Text that cannot be read may be a label already set, so the slot is left alone; a null text
    // counts as empty.
    if (text && peek_bytes(&first, text, 1) != 0) continue;
    if (text && first) continue;  // a label already set stays
    if (s->param_name(effect, p, reinterpret_cast<void*>(slot_label(r, k))) == 0) stored++;
  }
  return stored;
}
