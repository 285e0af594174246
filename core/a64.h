// AArch64 instruction words for veneers, and the few decoders the engine needs.
// Pure functions of addresses and words: nothing here touches memory.
#pragma once
#include <cstdint>

constexpr uint32_t A64_PACIASP = 0xd503233f;
constexpr uint32_t A64_BTI_C = 0xd503245f;
constexpr uint32_t A64_NOP = 0xd503201f;
constexpr uint32_t A64_RET = 0xd65f03c0;
constexpr int A64_X16 = 16;
constexpr int A64_X17 = 17;
constexpr int A64_X30 = 30;

// Word offset (destination - source) / 4 of a branch, cut to `bits` bits.
constexpr uint32_t a64_offset(uintptr_t from, uintptr_t to, int bits) {
  return uint32_t(int64_t(to - from) >> 2) & ((1u << bits) - 1);
}

// LDR x<rt>, the literal `ahead` bytes after this instruction
constexpr uint32_t emit_ldr_literal(int rt, int ahead) {
  return 0x58000000u | (uint32_t(ahead / 4) & 0x7ffff) << 5 | uint32_t(rt);
}
constexpr uint32_t emit_br(int rn) { return 0xd61f0000u | uint32_t(rn) << 5; }
constexpr uint32_t emit_blr(int rn) { return 0xd63f0000u | uint32_t(rn) << 5; }
constexpr uint32_t emit_b(uintptr_t from, uintptr_t to) { return 0x14000000u | a64_offset(from, to, 26); }
constexpr uint32_t emit_bl(uintptr_t from, uintptr_t to) { return 0x94000000u | a64_offset(from, to, 26); }
constexpr uint32_t emit_cbnz_w(int rt, uintptr_t from, uintptr_t to) {
  return 0x35000000u | a64_offset(from, to, 19) << 5 | uint32_t(rt);
}
constexpr uint32_t emit_cbz_w(int rt, uintptr_t from, uintptr_t to) {
  return 0x34000000u | a64_offset(from, to, 19) << 5 | uint32_t(rt);
}
constexpr uint32_t emit_cbz_x(int rt, uintptr_t from, uintptr_t to) {
  return 0xb4000000u | a64_offset(from, to, 19) << 5 | uint32_t(rt);
}
// B.<cond>
constexpr int A64_EQ = 0, A64_NE = 1, A64_HS = 2, A64_HI = 8;
constexpr uint32_t emit_b_cond(int cond, uintptr_t from, uintptr_t to) {
  return 0x54000000u | a64_offset(from, to, 19) << 5 | uint32_t(cond);
}
// LDRB w<rt> / LDR w<rt> / LDR x<rt>, [x<rn>, #offset] (unsigned, scaled by the size)
constexpr uint32_t emit_ldrb_imm(int rt, int rn, int offset) {
  return 0x39400000u | (uint32_t(offset) & 0xfff) << 10 | uint32_t(rn) << 5 | uint32_t(rt);
}
constexpr uint32_t emit_ldr_w_imm(int rt, int rn, int offset) {
  return 0xb9400000u | (uint32_t(offset / 4) & 0xfff) << 10 | uint32_t(rn) << 5 | uint32_t(rt);
}
constexpr uint32_t emit_ldr_x_imm(int rt, int rn, int offset) {
  return 0xf9400000u | (uint32_t(offset / 8) & 0xfff) << 10 | uint32_t(rn) << 5 | uint32_t(rt);
}
// CMP x<rn>, x<rm>; CMP w<rn>, #imm; ADDS w<rd>, w<rn>, w<rm>
constexpr uint32_t emit_cmp_x(int rn, int rm) { return 0xeb00001fu | uint32_t(rm) << 16 | uint32_t(rn) << 5; }
constexpr uint32_t emit_cmp_w_imm(int rn, int imm) { return 0x7100001fu | (uint32_t(imm) & 0xfff) << 10 | uint32_t(rn) << 5; }
constexpr uint32_t emit_adds_w(int rd, int rn, int rm) {
  return 0x2b000000u | uint32_t(rm) << 16 | uint32_t(rn) << 5 | uint32_t(rd);
}
// AND w<rd>, w<rn>, #1; TST w<rn>, #0x7fffffff
constexpr uint32_t emit_and_w_one(int rd, int rn) { return 0x12000000u | uint32_t(rn) << 5 | uint32_t(rd); }
constexpr uint32_t emit_tst_w_low31(int rn) { return 0x7200781fu | uint32_t(rn) << 5; }
// MOV w<rd>, #imm (0 to 0xffff)
constexpr uint32_t emit_movz_w(int rd, int imm) { return 0x52800000u | (uint32_t(imm) & 0xffff) << 5 | uint32_t(rd); }
// The fields of LDRB w<rt>, [x<rn>, #offset]; -1 for another form.
constexpr bool a64_is_ldrb_imm(uint32_t w) { return (w & 0xffc00000u) == 0x39400000u; }
constexpr int a64_ldst_rt(uint32_t w) { return int(w & 31); }
constexpr int a64_ldst_rn(uint32_t w) { return int(w >> 5 & 31); }
constexpr int a64_ldrb_offset(uint32_t w) { return int(w >> 10 & 0xfff); }

// STR x<rt>, [x16]
constexpr uint32_t emit_str_x16(int rt) { return 0xf9000200u | uint32_t(rt); }
// STP / LDP x<t1>, x<t2>, [sp, #offset]
constexpr uint32_t emit_stp(int t1, int t2, int offset) {
  return 0xa90003e0u | (uint32_t(offset / 8) & 0x7f) << 15 | uint32_t(t2) << 10 | uint32_t(t1);
}
constexpr uint32_t emit_ldp(int t1, int t2, int offset) { return emit_stp(t1, t2, offset) | 0x00400000u; }
constexpr uint32_t emit_sub_sp(int imm) { return 0xd10003ffu | uint32_t(imm) << 10; }
constexpr uint32_t emit_add_sp(int imm) { return 0x910003ffu | uint32_t(imm) << 10; }
// MOV w<rd>, w<rm>
constexpr uint32_t emit_mov_w(int rd, int rm) { return 0x2a0003e0u | uint32_t(rm) << 16 | uint32_t(rd); }
// MOV x<rd>, x<rm>; ADD w<rd>, w<rn>, #imm; CMP w<rn>, w<rm>
constexpr uint32_t emit_mov_x(int rd, int rm) { return 0xaa0003e0u | uint32_t(rm) << 16 | uint32_t(rd); }
constexpr uint32_t emit_add_w_imm(int rd, int rn, int imm) {
  return 0x11000000u | (uint32_t(imm) & 0xfff) << 10 | uint32_t(rn) << 5 | uint32_t(rd);
}
constexpr uint32_t emit_cmp_w(int rn, int rm) { return 0x6b00001fu | uint32_t(rm) << 16 | uint32_t(rn) << 5; }
// TBZ / TBNZ: the bit's test and where a taken branch goes
constexpr bool a64_is_tbz_tbnz(uint32_t w) { return (w & 0x7e000000u) == 0x36000000u; }
constexpr uintptr_t a64_tb_dest(uintptr_t at, uint32_t w) {
  return at + uintptr_t(int64_t(int32_t(w << 13) >> 18) * 4);
}
// The same test with the other sense (TBZ <-> TBNZ) branching from `from` to `to`.
constexpr uint32_t a64_tb_inverted(uint32_t w, uintptr_t from, uintptr_t to) {
  return ((w ^ 0x01000000u) & ~(0x3fffu << 5)) | a64_offset(from, to, 14) << 5;
}
// MOV x<rd>, sp
constexpr uint32_t emit_mov_x_sp(int rd) { return 0x910003e0u | uint32_t(rd); }

constexpr bool a64_is_b(uint32_t w) { return (w & 0xfc000000u) == 0x14000000u; }
constexpr bool a64_is_bl(uint32_t w) { return (w & 0xfc000000u) == 0x94000000u; }
constexpr bool a64_is_blr(uint32_t w) { return (w & 0xfffffc1fu) == 0xd63f0000u; }
constexpr int a64_blr_reg(uint32_t w) { return int(w >> 5 & 31); }

// Destination of the B or BL word `w` found at `at`.
constexpr uintptr_t a64_branch_dest(uintptr_t at, uint32_t w) {
  return at + uintptr_t(int64_t(int32_t(w << 6) >> 6) * 4);
}

// A B or BL at `from` reaches `to`.
constexpr bool a64_in_branch_range(uintptr_t from, uintptr_t to) {
  int64_t d = int64_t(to - from);
  return d >= -0x8000000 && d < 0x8000000 && d % 4 == 0;
}

// Instructions whose meaning depends on where they lie, so they cannot run from a veneer:
// B, BL, B.cond, CBZ, CBNZ, TBZ, TBNZ, ADR, ADRP and the literal loads.
constexpr bool a64_is_pc_relative(uint32_t w) {
  return (w & 0x7c000000u) == 0x14000000u     // B, BL
         || (w & 0xff000010u) == 0x54000000u  // B.cond
         || (w & 0x7e000000u) == 0x34000000u  // CBZ, CBNZ
         || (w & 0x7e000000u) == 0x36000000u  // TBZ, TBNZ
         || (w & 0x1f000000u) == 0x10000000u  // ADR, ADRP
         || (w & 0x3b000000u) == 0x18000000u; // LDR (literal), LDRSW (literal), PRFM (literal)
}
