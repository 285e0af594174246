// Installs the per-sequence mutes: the writer's stock functions once they are the expected code,
// and the wraps of the track and program parameter commands.
#include "core/builds/build.h"
#include "core/bklog.h"
#include "core/context.h"
#include "core/init.h"
#include "core/patch.h"
#include "core/peek.h"
#include "core/settings.h"
#include "sequencer/autoseq/autoseq.h"
#include "tracks/trkmute/trkmute.h"

namespace {

constexpr uint32_t kPaciasp = 0xd503233f;

uintptr_t base_addr;

// Compares the first instruction of the stock function with kPaciasp; the read falls back to 0, so
// unreadable code counts as different.
bool starts_with_paciasp(stock_sym s) { return peek_u32(stock_addr(base_addr, s), 0) == kPaciasp; }

// Puts the plain stock address in the slot first and replaces it with the trampoline when the wrap
// succeeds. After a failure the slot still holds the stock entry, and the null result tells the
// caller.
template <typename F>
F wrap(stock_sym s, F handler, const char* name, F* trampoline) {
  *trampoline = stock_fn<F>(base_addr, s);
  F t = stock_wrap(base_addr, s, handler, name);
  if (t) *trampoline = t;
  return t;
}

template <typename F>
void fn(F* slot, stock_sym s) {
  *slot = stock_fn<F>(base_addr, s);
}

}  // namespace

void trkmute_perseq_init(uintptr_t base) {
  base_addr = base;
  static trkmute_perseq_stock s;
  s.post = reinterpret_cast<stock_post_fn>(core_stock_cells()->post_to_ui);
  s.sequencer = context_sequencer_object;
  s.setter = context_setter_object;
  s.sequencer_vtable = stock_vtable(base, VT_Sequencer);
  // Handed over before the checks, so the writer finds a table even when the init stops early;
  // enabled is then still 0 and trkmute_loaded returns at once. The table is static because the
  // writer keeps its address.
  trkmute_perseq_use(&s);
  if (!starts_with_paciasp(SYM_stock_perseq_ctor) || !starts_with_paciasp(SYM_stock_perseq_set_sequence) ||
      !starts_with_paciasp(SYM_stock_perseq_flag_set)) {
    bkn_log("trkmute: perseq: stock code differs -- off\n");
    return;
  }
  fn(&s.perseq_ctor, SYM_stock_perseq_ctor);
  fn(&s.perseq_flag_set, SYM_stock_perseq_flag_set);
  fn(&s.perseq_set_sequence, SYM_stock_perseq_set_sequence);
  fn(&s.perseq_write, SYM_stock_perseq_write);
  fn(&s.clip_lookup, SYM_stock_clip_lookup);
  fn(&s.release_ref, SYM_stock_release_ref);
  fn(&s.sequence_at, SYM_stock_sequence_at);
  fn(&s.set_track_param, SYM_stock_set_track_param);
  fn(&s.set_param, SYM_stock_set_param);
  fn(&s.set_param_ex, SYM_stock_set_param_ex);
  s.enabled = 1;
  if (!starts_with_paciasp(SYM_stock_clip_lookup) || !starts_with_paciasp(SYM_stock_perseq_write) ||
      !starts_with_paciasp(SYM_stock_release_ref))
    return;
  const trkmute_perseq_hooks& h = trkmute_perseq_hook_set();
  // The constructor goes first because its hook sets the bound byte that the other three read.
  // stpc_on is set after all four wraps hold; until then the hooks already installed pass through
  // to the stock.
  if (!wrap(SYM_stock_stpc_ctor, h.stpc_ctor, "trkmute_stpc_ctor", &s.stpc_ctor)) {
    bkn_log("trkmute: undo: ctor wrap failed -- stock undo\n");
  } else if (!wrap(SYM_stock_stpc_do, h.stpc_do, "trkmute_stpc_do", &s.stpc_do) ||
             !wrap(SYM_stock_stpc_undo, h.stpc_undo, "trkmute_stpc_undo", &s.stpc_undo) ||
             !wrap(SYM_stock_stpc_merge, h.stpc_merge, "trkmute_stpc_merge", &s.stpc_merge)) {
    bkn_log("trkmute: undo: wrap failed -- stock undo\n");
  } else {
    s.stpc_on = 1;
  }
  // Independent of the track command: either family can be on while the other stays stock.
  if (!wrap(SYM_stock_sppc_ctor, h.sppc_ctor, "trkmute_sppc_ctor", &s.sppc_ctor)) {
    bkn_log("trkmute: undo: program ctor wrap failed -- stock undo\n");
  } else if (!wrap(SYM_stock_sppc_do, h.sppc_do, "trkmute_sppc_do", &s.sppc_do) ||
             !wrap(SYM_stock_sppc_undo, h.sppc_undo, "trkmute_sppc_undo", &s.sppc_undo) ||
             !wrap(SYM_stock_sppc_merge, h.sppc_merge, "trkmute_sppc_merge", &s.sppc_merge)) {
    bkn_log("trkmute: undo: program wrap failed -- stock undo\n");
  } else {
    s.sppc_on = 1;
  }
  trkmute_padmute_init(base);
}
