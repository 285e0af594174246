// The Knob FX module's stock calls and its hooks on the stock: so far the undo, redo and load-sync
// wraps.
#include "core/builds/build.h"
#include "core/patch.h"
#include "core/sidecar.h"
#include "mixer/knobfx/knobfx.h"

#include <link.h>

#include "audio/inmon.h"
#include "audio/usb16.h"
#include "core/builds/layout.h"
#include "core/context.h"
#include "core/dispatch.h"
#include "core/bklog.h"
#include "core/uipost.h"
#include "mixer/outroute.h"

namespace {
namespace L = stock_layout;

// Bounds of the stock program's code, low end included and high end excluded. Both are 0 until
// knobfx_init runs find_code, and until then in_stock_code answers 0 for every address.
uintptr_t code_lo, code_hi;

// The stock program's executable segment.
int find_code(dl_phdr_info* info, size_t, void*) {
  for (int i = 0; i < info->dlpi_phnum; i++) {
    const ElfW(Phdr)& p = info->dlpi_phdr[i];
    if (p.p_type == PT_LOAD && (p.p_flags & PF_X)) {
      // p_vaddr is relative to the load bias, so the bias is added: bias 0x5500000000, p_vaddr
      // 0x1000 and p_memsz 0x2000 give the range 0x5500001000 to 0x5500003000.
      code_lo = info->dlpi_addr + p.p_vaddr;
      code_hi = code_lo + p.p_memsz;
    }
  }
  // A nonzero result ends the walk here; with 0 it would go on to the shared libraries, whose
  // executable segments would overwrite the bounds.
  return 1;  // the first object is the program
}

int in_stock_code(uintptr_t fn) { return fn >= code_lo && fn < code_hi; }

// Keeps the low 48 bits. A signed return address would otherwise differ from the plain offsets it
// is compared with.
constexpr uintptr_t kAddrBits = 0x0000ffffffffffff;  // drops pointer-authentication bits
// Set first in knobfx_init, before a hook goes in, as every CALLER_OFFSET subtracts it.
uintptr_t stock_base;
// Static, like the model below: knobfx_use_model gets the model's address, and the wraps go on
// writing trampolines into both after they are handed over.
knobfx_stock s;
knobfx_model m;

// Must expand inside the hook itself: its return address is the stock caller's.
#define CALLER_OFFSET() ((uintptr_t(__builtin_return_address(0)) & kAddrBits) - stock_base)
// The offset lies on the same scale as those of ret_of: a listed stock call at offset 0x1000
// returns to 0x1004, and 0x1004 is what the handler gets as `caller`.
uintptr_t on_getfx(uintptr_t chain, int slot) { return knobfx_on_getfx(CALLER_OFFSET(), chain, slot); }
int on_geten(uintptr_t chain, int slot) { return knobfx_on_geten(CALLER_OFFSET(), chain, slot); }
void on_setslot(uintptr_t chain, int slot, uintptr_t effect, int enable) {
  knobfx_on_setslot(CALLER_OFFSET(), chain, slot, effect, enable);
}
uintptr_t on_load(uintptr_t owner, long slot, const knobfx_desc* desc, uint64_t zero, uintptr_t name, uint64_t zero2,
                  long enable) {
  return knobfx_on_load(CALLER_OFFSET(), owner, slot, desc, zero, name, zero2, enable);
}
#undef CALLER_OFFSET

uint64_t on_recundo(uint64_t listener, uint64_t flags) { return uint64_t(knobfx_on_recundo(listener, flags)); }

// The return offset of a listed call site: the instruction after its BL.
uintptr_t ret_of(stock_call c) { return stock_has_call(c) ? this_build.call[c].site + 4 : 0; }

// A wrap whose trampoline goes into the cell; false when it is not in.
template <typename F>
bool tramp(F** cell, uintptr_t base, stock_sym sym, F* handler, const char* name) {
  // On both failures the cell is left alone, so it keeps the direct stock entry that knobfx_init
  // put there and calls through it still work.
  if (!stock_has(sym)) return false;
  F* t = stock_wrap(base, sym, handler, name);
  if (t) *cell = t;
  return t;
}

// The route names and choices read a submix's mixer strip.
uintptr_t submix_strip(int j) {
  // A missing bus stays 0; adding the strip offset to it would give a small address that looks
  // valid.
  uintptr_t program = knobfx_submix(j);
  return program ? program + stock_layout::program_strip : 0;
}
}  // namespace

// Works in a fixed order: stock addresses and field offsets, then the two tables for the handlers
// and the operations, then the wraps, which need both tables. The getter wraps decide how many of
// the other hooks follow.
void knobfx_init(uintptr_t base) {
  stock_base = base;
  // Each cell first takes the stock function's own entry. Where a wrap goes in later, its
  // trampoline replaces the entry, so a handler calling through the cell runs the stock body and
  // not itself.
  s.undo = stock_fn<decltype(s.undo)>(base, SYM_stock_undo);
  s.redo = stock_fn<decltype(s.redo)>(base, SYM_stock_redo);
  s.sync = stock_fn<decltype(s.sync)>(base, SYM_stock_knobfx_sync);
  s.get_insert = stock_fn<decltype(s.get_insert)>(base, SYM_stock_get_insert);
  s.insert_enabled = stock_fn<decltype(s.insert_enabled)>(base, SYM_stock_insert_enabled);
  s.set_insert = stock_fn<decltype(s.set_insert)>(base, SYM_stock_set_insert);
  s.load_insert = stock_fn<decltype(s.load_insert)>(base, SYM_stock_load_insert);
  s.set_bypass = stock_fn<decltype(s.set_bypass)>(base, SYM_stock_knobfx_set_bypass);
  s.record_input = stock_fn<decltype(s.record_input)>(base, SYM_stock_knobfx_record_input);
  s.bypassed = stock_fn<decltype(s.bypassed)>(base, SYM_stock_knobfx_bypassed);
  s.knobs_refresh = stock_fn<decltype(s.knobs_refresh)>(base, SYM_stock_knobfx_knobs_refresh);
  s.pad_select = stock_fn<decltype(s.pad_select)>(base, SYM_stock_knobfx_pad_select);
  s.set_insert_enabled = stock_fn<decltype(s.set_insert_enabled)>(base, SYM_stock_set_insert_enabled);
  s.attach = stock_fn<decltype(s.attach)>(base, SYM_stock_knobfx_attach);
  s.listen = stock_fn<decltype(s.listen)>(base, SYM_stock_effect_listen);
  s.effect_start = stock_fn<decltype(s.effect_start)>(base, SYM_stock_effect_start);
  s.effect_set_state = stock_fn<decltype(s.effect_set_state)>(base, SYM_stock_effect_set_state);
  s.string_append = stock_fn<decltype(s.string_append)>(base, SYM_stock_string_append);
  s.string_make = stock_fn<decltype(s.string_make)>(base, SYM_stock_string_make);
  s.string_free = stock_fn<decltype(s.string_free)>(base, SYM_stock_string_free);
  s.set_output_route = stock_fn<decltype(s.set_output_route)>(base, SYM_stock_set_output_route);
  // Return offsets by which the handlers recognise their callers. A call the build does not list
  // gives 0, which the handlers skip when they compare.
  const stock_call slot_reads[] = {CALL_kfx_get_attach, CALL_kfx_get_knob, CALL_kfx_get_refresh};
  for (int i = 0; i < 3; i++) s.ret_slot_read[i] = ret_of(slot_reads[i]);
  s.ret_enable_read[0] = ret_of(CALL_kfx_en_bypassed);
  s.ret_enable_read[1] = ret_of(CALL_kfx_en_toggle);
  s.ret_row2 = ret_of(CALL_kfx_refill_row2);
  s.ret_fx_select = ret_of(CALL_kfx_fxselect);
  const stock_call refills[] = {CALL_kfx_refill1, CALL_kfx_refill2, CALL_kfx_refill3};
  for (int i = 0; i < 3; i++) s.ret_refill[i] = ret_of(refills[i]);
  const stock_call lists[] = {CALL_kfx_list1, CALL_kfx_list2, CALL_kfx_list3, CALL_kfx_list4};
  for (int i = 0; i < 4; i++) s.ret_list[i] = ret_of(lists[i]);
  s.setter_class = stock_has_class(VT_AutomationParameterSetter) ? stock_vtable(base, VT_AutomationParameterSetter) : 0;
  s.post = uipost_fn();
  const L::build_traits& t = this_build.traits;
  s.kfx_row = t.kfx_row;
  s.kfx_effect = t.kfx_effect;
  s.kfx_listener = t.kfx_listener;
  s.kfx_padset = t.kfx_padset;
  s.kfx_pad_page = t.kfx_pad_page;
  // Handed over before the first wrap goes in: the handlers reach the stock through
  // knobfx_stock_in_use and several use its result without a null test.
  knobfx_use_stock(s);
  // Sets the bounds in_stock_code tests, so it comes before the model that carries that test is
  // handed over.
  dl_iterate_phdr(find_code, nullptr);
  m.kfx_object = context_knobfx_object;
  m.holder_class = stock_has_class(VT_ProgramHolder) ? stock_vtable(base, VT_ProgramHolder) : 0;
  m.master_class = stock_has_class(VT_MasterProgram) ? stock_vtable(base, VT_MasterProgram) : 0;
  m.submix_class = stock_has_class(VT_SubmixProgram) ? stock_vtable(base, VT_SubmixProgram) : 0;
  knobfx_layout(&m, t);
  m.string_make = s.string_make;
  m.string_free = s.string_free;
  m.code_ok = in_stock_code;
  m.count_inserts = stock_fn<decltype(m.count_inserts)>(base, SYM_stock_count_inserts);
  m.set_insert = s.set_insert;  // its own entry: the set-slot hook, once in, runs on every change
  m.load_row = stock_fn<decltype(m.load_row)>(base, SYM_stock_knobfx_load_row);
  m.row_of = stock_fn<decltype(m.row_of)>(base, SYM_stock_knobfx_row_of);
  m.padfx_creator = stock_fn<decltype(m.padfx_creator)>(base, SYM_stock_padfx_creator);
  m.flexbeat_creator = stock_fn<decltype(m.flexbeat_creator)>(base, SYM_stock_flexbeat_creator);
  m.effect_creator = stock_fn<decltype(m.effect_creator)>(base, SYM_stock_effect_creator);
  m.post_to_ui = s.post;
  knobfx_use_model(&m);
  sidecar_up().knobfx_hidden_refresh.fill(knobfx_hidden_refresh);
  inmon_up().knobfx_master.fill(knobfx_master);
  inmon_up().knobfx_input.fill(knobfx_input);
  outroute_use({knobfx_route, submix_strip, knobfx_submix_count, usb16_outs});
  // The getters first: without both the Knob FX stays stock, but Undo, Redo and the load sync are
  // still wrapped, as other modules need their history notices.
  auto* getfx = stock_wrap(base, SYM_stock_get_insert, on_getfx, "knobfx_getfx");
  // The trampoline must be in the cell for knobfx_on_getfx: through the wrapped entry its own read
  // would come back to the hook.
  if (getfx) s.get_insert = getfx;
  auto* geten = stock_wrap(base, SYM_stock_insert_enabled, on_geten, "knobfx_geten");
  if (geten) s.insert_enabled = geten;
  // Needs both: with one alone the stock object would read its effect from the master slot but the
  // enable from Submix 1, or the reverse. A single getter hook that did go in sees 0 here and
  // passes its calls on unchanged.
  s.hooks_on = getfx && geten;
  if (!s.hooks_on) {
    bkn_log("knobfx: getter wraps failed -- Knob FX stays stock\n");
  } else {
    // The operations get the trampolines too, so their reads go straight to the stock bodies
    // without the caller test.
    m.get_insert = getfx;
    m.insert_enabled = geten;
    // Only s.set_insert becomes the trampoline; m.set_insert stays the wrapped entry. A set made
    // by an operation therefore runs knobfx_on_setslot, while the handler's own call to the stock
    // does not re-enter it.
    m.setslot_hooked = tramp(&s.set_insert, base, SYM_stock_set_insert, on_setslot, "knobfx_setslot");
    // Unlike the set call, both tables take the trampoline here, so a load made by an operation is
    // not examined by knobfx_on_load.
    if (auto* t = stock_wrap(base, SYM_stock_load_insert, on_load, "knobfx_load")) m.load_insert = s.load_insert = t;
    tramp(&s.set_bypass, base, SYM_stock_knobfx_set_bypass, knobfx_on_bypass, "knobfx_bypass");
    tramp(&s.record_input, base, SYM_stock_knobfx_record_input, knobfx_on_recin, "knobfx_recin");
    tramp(&s.bypassed, base, SYM_stock_knobfx_bypassed, knobfx_on_bypassed, "knobfx_bypassed");
    tramp(&s.knobs_refresh, base, SYM_stock_knobfx_knobs_refresh, knobfx_on_knobs_refresh, "knobfx_knobs_refresh");
    tramp(&s.pad_select, base, SYM_stock_knobfx_pad_select, knobfx_on_padsel, "knobfx_padsel");
  }
  tramp(&s.sync, base, SYM_stock_knobfx_sync, knobfx_on_sync, "knobfx_sync");
  // Two separate statements, so that redo is still wrapped when undo fails; joined by && in one
  // expression, the second wrap would be skipped.
  bool undo_wrapped = tramp(&s.undo, base, SYM_stock_undo, knobfx_on_undo, "knobfx_undo");
  bool redo_wrapped = tramp(&s.redo, base, SYM_stock_redo, knobfx_on_redo, "knobfx_redo");
  s.history_on = undo_wrapped && redo_wrapped;
  // What follows belongs to a Knob FX that lives on the master. With the getters missing the
  // popups, the SAMPLE RECORD listeners and the route writers stay as the stock has them.
  if (!s.hooks_on) return;
  // The function both popup calls lead to. Undo and Redo share one handler, since the counts are
  // worked out the same way for both.
  uintptr_t popup = stock_addr(base, SYM_stock_show_popup);
  if (stock_has_call(CALL_undocount))
    install_call_regs(base + this_build.call[CALL_undocount].site, popup, knobfx_on_undocount, "undocount");
  if (stock_has_call(CALL_redocount))
    install_call_regs(base + this_build.call[CALL_redocount].site, popup, knobfx_on_undocount, "redocount");
  // SHIFT + / - on SAMPLE RECORD runs our undo only once the stock's own listeners there are
  // silenced, or both would undo.
  const void* recundo = reinterpret_cast<const void*>(on_recundo);
  // install_capture gives 0 on success. A listener counts as silenced only when the build has it
  // and its capture went in; the note handler joins only when both are.
  bool undo_in = stock_has(SYM_stock_recundo_undo) &&
                 install_capture(stock_addr(base, SYM_stock_recundo_undo), recundo, "recundo_undo") == 0;
  bool redo_in = stock_has(SYM_stock_recundo_redo) &&
                 install_capture(stock_addr(base, SYM_stock_recundo_redo), recundo, "recundo_redo") == 0;
  if (undo_in && redo_in)
    dispatch_join(rest_row::knobfx_recundo_note,
                  [](const note_event& e) { return knobfx_recundo_note(e.n, e.v, shift_held()); });
  // The route writers' stock bodies never run.
  if (stock_has(SYM_stock_knobfx_route_all)) stock_wrap(base, SYM_stock_knobfx_route_all, knobfx_on_routes, "knobfx_routes");
  // The returned trampoline is dropped, as the handler has no use for it: it counts the routes and
  // returns.
  if (stock_has(SYM_stock_knobfx_route_v16)) stock_wrap(base, SYM_stock_knobfx_route_v16, knobfx_on_v16, "knobfx_v16");
  if (stock_has(SYM_stock_knobfx_route_plv10))
    stock_wrap(base, SYM_stock_knobfx_route_plv10, knobfx_on_plv10, "knobfx_plv10");
}
