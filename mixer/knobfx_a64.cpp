// The Knob FX module's stock calls and its hooks on the stock: so far the undo, redo and load-sync
// wraps.
#include "core/builds/build.h"
#include "core/patch.h"
#include "core/sidecar.h"
#include "mixer/knobfx.h"

#include <link.h>

#include "audio/inmon.h"
#include "audio/usb16.h"
#include "core/builds/layout.h"
#include "core/context.h"
#include "mixer/outroute.h"

namespace {
namespace L = stock_layout;

// Looks up the stock's functions and classes for this build, fills the Knob FX module's two tables
// with them and puts the undo, redo and load-sync wraps in place. knobfx_init is the entry: it
// hands over the tables first and installs the wraps last, because a wrap such as knobfx_on_sync
// fetches the stock table as soon as it runs. The bounds kept here are written by find_code and
// read by in_stock_code, which the model carries as code_ok.
uintptr_t code_lo, code_hi;

// The stock program's executable segment.
int find_code(dl_phdr_info* info, size_t, void*) {
  for (int i = 0; i < info->dlpi_phnum; i++) {
    const ElfW(Phdr)& p = info->dlpi_phdr[i];
    if (p.p_type == PT_LOAD && (p.p_flags & PF_X)) {
      code_lo = info->dlpi_addr + p.p_vaddr;
      code_hi = code_lo + p.p_memsz;
    }
  }
  // A non-zero return also ends dl_iterate_phdr, so the libraries that follow can't overwrite the
  // bounds.
  return 1;  // the first object is the program
}

// The range is half-open; before find_code has run both bounds are 0 and no address passes.
int in_stock_code(uintptr_t fn) { return fn >= code_lo && fn < code_hi; }

// The route names and choices read a submix's mixer strip.
uintptr_t submix_strip(int j) {
  uintptr_t program = knobfx_submix(j);
  // A missing submix gives 0, not the bare strip offset, which would look like an address.
  return program ? program + stock_layout::program_strip : 0;
}
}  // namespace

void knobfx_init(uintptr_t base) {
  static knobfx_stock s;
  s.undo = stock_fn<decltype(s.undo)>(base, SYM_stock_undo);
  s.redo = stock_fn<decltype(s.redo)>(base, SYM_stock_redo);
  s.sync = stock_fn<decltype(s.sync)>(base, SYM_stock_knobfx_sync);
  knobfx_use_stock(s);
  // Static, so the pointer handed to knobfx_use_model stays valid after this returns.
  static knobfx_model m;
  dl_iterate_phdr(find_code, nullptr);
  m.kfx_object = context_knobfx_object;
  // 0 stands for a class this build does not list.
  m.holder_class = stock_has_class(VT_ProgramHolder) ? stock_vtable(base, VT_ProgramHolder) : 0;
  m.master_class = stock_has_class(VT_MasterProgram) ? stock_vtable(base, VT_MasterProgram) : 0;
  m.submix_class = stock_has_class(VT_SubmixProgram) ? stock_vtable(base, VT_SubmixProgram) : 0;
  knobfx_layout(&m, this_build.traits);
  m.string_make = stock_fn<decltype(m.string_make)>(base, SYM_stock_string_make);
  m.string_free = stock_fn<void (*)(uintptr_t)>(base, SYM_stock_string_free);
  m.code_ok = in_stock_code;
  m.count_inserts = stock_fn<decltype(m.count_inserts)>(base, SYM_stock_count_inserts);
  m.get_insert = stock_fn<decltype(m.get_insert)>(base, SYM_stock_get_insert);
  m.insert_enabled = stock_fn<decltype(m.insert_enabled)>(base, SYM_stock_insert_enabled);
  m.set_insert = stock_fn<decltype(m.set_insert)>(base, SYM_stock_set_insert);
  m.load_insert = stock_fn<decltype(m.load_insert)>(base, SYM_stock_load_insert);
  m.load_row = stock_fn<decltype(m.load_row)>(base, SYM_stock_knobfx_load_row);
  m.row_of = stock_fn<decltype(m.row_of)>(base, SYM_stock_knobfx_row_of);
  m.padfx_creator = stock_fn<decltype(m.padfx_creator)>(base, SYM_stock_padfx_creator);
  m.flexbeat_creator = stock_fn<decltype(m.flexbeat_creator)>(base, SYM_stock_flexbeat_creator);
  m.effect_creator = stock_fn<decltype(m.effect_creator)>(base, SYM_stock_effect_creator);
  m.post_to_ui = stock_fn<stock_post_fn>(base, SYM_stock_post_to_ui);
  knobfx_use_model(&m);
  sidecar_up().knobfx_hidden_refresh.fill(knobfx_hidden_refresh);
  inmon_up().knobfx_master.fill(knobfx_master);
  inmon_up().knobfx_input.fill(knobfx_input);
  outroute_use({knobfx_route, submix_strip, knobfx_submix_count, usb16_outs});
  // A wrap that fails gives null, and the member then keeps the stock entry looked up above.
  if (auto t = stock_wrap(base, SYM_stock_undo, knobfx_on_undo, "knobfx_undo")) s.undo = t;
  if (auto t = stock_wrap(base, SYM_stock_redo, knobfx_on_redo, "knobfx_redo")) s.redo = t;
  if (auto t = stock_wrap(base, SYM_stock_knobfx_sync, knobfx_on_sync, "knobfx_sync")) s.sync = t;
}
