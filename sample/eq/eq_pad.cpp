// The selected pad's lookups through the located AutomationParameterSetter (the library only:
// the host tree has no locator).
#include "core/bklog.h"
#include "core/builds/layout.h"
#include "core/context.h"
#include "core/peek.h"
#include "sample/eq/eq.h"

namespace L = stock_layout;

namespace {

// Follows a chain of pointers from the setter to its selection, the program, the program's pad
// table, the instrument and its parameter block. A zero on the way ends the chain, and the caller
// gets 0, or -1 where a pad number or a yes/no answer is due. Nothing is cached, so two calls may
// see two different selections.
uintptr_t selection() {
  uintptr_t setter = context_setter_object();
  return setter ? peek_ptr(setter + L::setter_selection) : 0;
}

}  // namespace

uintptr_t eq_current_program() {
  uintptr_t sel = selection();
  return sel ? peek_ptr(sel + L::selection_program) : 0;
}

int eq_selected_pad() {
  uintptr_t sel = selection();
  return sel ? int32_t(peek_u32(sel + L::selection_pad, uint32_t(-1))) : -1;
}

// A negative pad stands for the selected one. The table holds 8-byte pointers: pad 3 is read at
// begin + 24, and only if that lies below end.
uintptr_t eq_pad_instr(int pad) {
  uintptr_t sel = selection();
  if (!sel) return 0;
  uintptr_t program = peek_ptr(sel + L::selection_program);
  if (pad < 0) pad = int32_t(peek_u32(sel + L::selection_pad, uint32_t(-1)));
  if (!program || pad < 0 || pad > 127) return 0;
  uintptr_t begin = peek_ptr(program + L::program_pads_begin), end = peek_ptr(program + L::program_pads_end);
  if (!begin || begin + 8 * uintptr_t(pad) >= end) return 0;
  return peek_ptr(begin + 8 * uintptr_t(pad));
}

uintptr_t eq_current_instr() { return eq_pad_instr(-1); }

// -1 means unknown; a negative pad is not turned into the selected one here.
int eq_pad_mono(int pad) {
  uintptr_t instr = pad >= 0 ? eq_pad_instr(pad) : 0;
  return instr ? int(peek_u32(instr + L::instr_polymono, 0) == 1) : -1;
}

uintptr_t eq_current_params() {
  uintptr_t instr = eq_current_instr();
  return instr ? peek_ptr(instr + L::instr_params) : 0;
}


void eq_dump() {
  uintptr_t params = eq_current_params();
  if (!params) {
    bkn_log("eq: no params\n");
    return;
  }
  static const int kIds[] = {514, 552, 617, 618, 619, 614, 613, 612};
  for (int id : kIds) {
    float v;
    if (peek_bytes(&v, params + L::params_values + 4 * uintptr_t(id), sizeof v) != 0) v = -1;
    bkn_log("eq: id %d = %.4f\n", id, double(v));
  }
}
