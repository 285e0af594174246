// Stock 1.3.0's installer body: the copy, load and K2 veneers, and the copy's wrap.
#include "core/a64.h"
#include "core/bklog.h"
#include "core/builds/build.h"
#include "core/builds/layout.h"
#include "core/patch.h"
#include "variants/tsperseq_130.h"

namespace {

namespace L = stock_layout;

// The registers a C call may change, saved around the load's call (x0-x18, x30).
constexpr int kSavedBytes = 160;

void put_address(uint32_t* at, uintptr_t address) {
  at[0] = uint32_t(address);
  at[1] = uint32_t(uint64_t(address) >> 32);
}

// While the copy wrap fills the destination, the store of the source's list and the stock code
// after it are skipped.
int install_copy(uintptr_t base) {
  const stock_insn_site& s = this_build.insn[INSN_tsperseq_copy];
  if (!s.site) return -1;
  const uintptr_t resume = base + s.site + 4 * uintptr_t(L::tscopy_skipped_words);
  uint32_t w[12];
  w[0] = emit_ldr_literal(A64_X16, 4 * 8);
  w[1] = emit_ldr_x_imm(A64_X16, A64_X16, 0);
  w[2] = emit_cmp_x(A64_X16, a64_ldst_rn(s.stock));
  w[3] = emit_b_cond(A64_EQ, 4 * 3, 4 * 6);
  w[4] = s.stock;
  w[5] = 0;  // the branch back
  w[6] = emit_ldr_literal(A64_X16, 4 * 4);
  w[7] = emit_br(A64_X16);
  put_address(w + 8, uintptr_t(tsperseq_copy_destination()));
  put_address(w + 10, resume);
  return install_insn_veneer(base + s.site, s.stock, w, 12, 5, "tsperseq copy");
}

// With the setting nonzero: tsperseq_on_load with the project, then the branch a clear bit
// takes; else the stock test.
int install_load(uintptr_t base, volatile int32_t* setting) {
  const stock_insn_site& s = this_build.insn[INSN_tsperseq_load];
  if (!s.site || !a64_is_tbz_tbnz(s.stock)) return -1;
  const uintptr_t site = base + s.site, taken = a64_tb_dest(site, s.stock);
  const bool tbz = (s.stock & 0x01000000u) == 0;
  constexpr int kStock = 30, kBack = 33, kSetting = 34, kCall = 36, kClear = 38, kWords = 42;
  uint32_t w[kWords];
  int i = 0;
  w[i++] = emit_ldr_literal(A64_X16, 4 * (kSetting - 0));
  w[i++] = emit_ldr_w_imm(A64_X16, A64_X16, 0);
  w[i] = emit_cbz_w(A64_X16, 4 * uintptr_t(i), 4 * uintptr_t(kStock)), i++;
  w[i++] = emit_sub_sp(kSavedBytes);
  for (int r = 0; r < 18; r += 2) w[i++] = emit_stp(r, r + 1, 8 * r);
  w[i++] = emit_stp(18, A64_X30, 8 * 18);
  w[i++] = emit_mov_x(0, L::tsload_project_reg);
  w[i] = emit_ldr_literal(A64_X16, 4 * (kCall - i)), i++;
  w[i++] = emit_blr(A64_X16);
  for (int r = 0; r < 18; r += 2) w[i++] = emit_ldp(r, r + 1, 8 * r);
  w[i++] = emit_ldp(18, A64_X30, 8 * 18);
  w[i++] = emit_add_sp(kSavedBytes);
  w[i] = emit_ldr_literal(A64_X16, 4 * (kClear - i)), i++;
  w[i++] = emit_br(A64_X16);
  // the stock test: the other sense goes on after the site, the stock sense to its target
  w[i] = a64_tb_inverted(s.stock, 4 * uintptr_t(i), 4 * uintptr_t(kBack)), i++;
  w[i] = emit_ldr_literal(A64_X16, 4 * (kClear + 2 - i)), i++;
  w[i++] = emit_br(A64_X16);
  w[i++] = 0;  // the branch back
  put_address(w + kSetting, uintptr_t(setting));
  put_address(w + kCall, uintptr_t(&tsperseq_on_load));
  put_address(w + kClear, tbz ? taken : site + 4);
  put_address(w + kClear + 2, taken);
  return install_insn_veneer(site, s.stock, w, kWords, kBack, "tsperseq load");
}

// With the setting nonzero and a current sequence below the loop's end, the loop covers it alone.
int install_k2(uintptr_t base, volatile int32_t* setting) {
  const stock_insn_site& s = this_build.insn[INSN_tsperseq_k2];
  if (!s.site) return -1;
  const int index = int(s.stock & 31), end = L::tsk2_end_reg;
  constexpr int kStock = 11, kBack = 12, kSetting = 13;
  uint32_t w[15];
  w[0] = emit_ldr_literal(A64_X16, 4 * kSetting);
  w[1] = emit_ldr_w_imm(A64_X16, A64_X16, 0);
  w[2] = emit_cbz_w(A64_X16, 4 * 2, 4 * kStock);
  w[3] = emit_ldr_x_imm(A64_X16, L::tsk2_project_reg, int(L::project_current_sequence));
  w[4] = emit_cbz_x(A64_X16, 4 * 4, 4 * kStock);
  w[5] = emit_ldr_w_imm(A64_X16, A64_X16, int(L::sequence_index));
  w[6] = emit_cmp_w(A64_X16, end);
  w[7] = emit_b_cond(A64_HS, 4 * 7, 4 * kStock);
  w[8] = emit_mov_w(index, A64_X16);
  w[9] = emit_add_w_imm(end, A64_X16, 1);
  w[10] = emit_b(4 * 10, 4 * kBack);
  w[kStock] = s.stock;
  w[kBack] = 0;  // the branch back
  put_address(w + kSetting, uintptr_t(setting));
  return install_insn_veneer(base + s.site, s.stock, w, 15, kBack, "tsperseq k2");
}

}  // namespace

void tsperseq_variant_init(uintptr_t base, volatile int32_t* setting) {
  tsperseq_130_use(setting, nullptr);
  int copy = install_copy(base);
  if (copy == 0) {
    tsperseq_copy_fn stock = stock_wrap(base, SYM_stock_seqcopy_timesig, tsperseq_on_copy, "tsperseq copy");
    if (stock)
      tsperseq_130_use(setting, stock);
    else
      copy = -1;
  }
  const int load = install_load(base, setting), k2 = install_k2(base, setting);
  if (load || k2 || copy)
    bkn_log("tsperseq: veneer failed (load %d, k2 %d, copy %d): that part stays stock\n", load, k2, copy);
}
