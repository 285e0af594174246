// The Sample Record erase: a veneer in the stock erase lets it erase a pad as on the Sample
// screen, and two guards keep the pad that ERASE + pad asks about from becoming the record target.
#include "core/a64.h"
#include "core/builds/build.h"
#include "core/builds/layout.h"
#include "core/dispatch.h"
#include "core/patch.h"
#include "core/settings.h"
#include "tracks/clearpad/clearpad.h"

namespace {

namespace L = stock_layout;
using press_fn = void (*)(uintptr_t object, int pad, float velocity);
press_fn record_press[2];

// The pad that ERASE + pad on Sample Record asks about does not become the record target.
bool record_guard(int pad, float velocity) {
  return erase_held() && velocity > 0 && pad >= 0 && pad <= 127 && settings_ask_erase_pad() != 0;
}
void on_record_pad(uintptr_t screen, int pad, float velocity) {
  if (!record_guard(pad, velocity)) record_press[0](screen, pad, velocity);
}
void on_record_pad_spb(uintptr_t input, int pad, float velocity) {
  if (!record_guard(pad, velocity)) record_press[1](input, pad, velocity);
}

// Keeps the stock's MOV of the Sample screen's mode; when the request is the library's record
// block, the mode compared takes that constant too.
int install_record_veneer(uintptr_t base) {
  const stock_insn_site& s = this_build.insn[INSN_clearpad_sr];
  uint32_t w[8];
  w[0] = s.stock;
  w[1] = emit_ldr_literal(A64_X16, 4 * (6 - 1));
  w[2] = emit_cmp_x(L::erase_request_reg, A64_X16);
  w[3] = emit_b_cond(A64_NE, 4 * 3, 4 * 5);
  w[4] = emit_mov_w(L::erase_mode_reg, int(s.stock & 31));
  w[5] = 0;  // the branch back
  const uint64_t block = uintptr_t(&clearpad_record_block);
  w[6] = uint32_t(block);
  w[7] = uint32_t(block >> 32);
  return install_insn_veneer(base + s.site, s.stock, w, 8, 5, "clearpad_sr");
}

}  // namespace

int clearpad_record_init(uintptr_t b) {
  if (install_record_veneer(b) != 0) return 0;
  auto first = stock_wrap(b, SYM_stock_srec_pad_press, on_record_pad, "padrecpad");
  if (first) record_press[0] = first;
  auto second = stock_wrap(b, SYM_stock_srec_pad_press_spb, on_record_pad_spb, "padrecpadspb");
  if (second) record_press[1] = second;
  return first && second;
}

