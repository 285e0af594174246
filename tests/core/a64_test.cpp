// The instruction writers emit exactly the words the assembler gives for the same forms.
#include "core/a64.h"

#include <gtest/gtest.h>

// Checks the instruction writers and decoders as plain arithmetic on 32-bit words; no generated
// code is run. Writers are compared with fixed words, and the branch decoders are then fed both
// writer output and fixed words, so an error shared by writer and decoder still shows against the
// table. The range and PC-relative checks cover the questions to ask before an instruction is
// placed at another address.
TEST(A64, WritersEmitAssemblerWords) {
  // Branch writers take the instruction's address and its destination, and only the difference is
  // encoded. The -0x8000000 row starts from at + 0x8000000 because the destination would otherwise
  // fall below zero.
  const uintptr_t at = 0x400000;
  // Offsets are given in bytes and scaled by the access size: ldr w16, [x0, #60] stores 60 / 4 =
  // 15 in the field at bit 10, hence 0x3c00 in the word. The last two rows flip TBZ and TBNZ,
  // which differ in bit 24, and set a new destination while register and tested bit stay.
  struct {
    const char* form;
    uint32_t got, want;
  } cases[] = {
      {"sub sp, sp, #0x50", emit_sub_sp(0x50), 0xd10143ff},
      {"add sp, sp, #0x50", emit_add_sp(0x50), 0x910143ff},
      {"stp x0, x1, [sp]", emit_stp(0, 1, 0), 0xa90007e0},
      {"stp x8, x30, [sp, #64]", emit_stp(8, 30, 64), 0xa9047be8},
      {"ldp x0, x1, [sp]", emit_ldp(0, 1, 0), 0xa94007e0},
      {"ldp x8, x30, [sp, #64]", emit_ldp(8, 30, 64), 0xa9447be8},
      {"ldr x16, .+8", emit_ldr_literal(16, 8), 0x58000050},
      {"ldr x16, .+16", emit_ldr_literal(16, 16), 0x58000090},
      {"ldr x16, .+56", emit_ldr_literal(16, 56), 0x580001d0},
      {"br x16", emit_br(16), 0xd61f0200},
      {"blr x16", emit_blr(16), 0xd63f0200},
      {"blr x5", emit_blr(5), 0xd63f00a0},
      {"str x3, [x16]", emit_str_x16(3), 0xf9000203},
      {"mov w17, w0", emit_mov_w(17, 0), 0x2a0003f1},
      {"mov x0, sp", emit_mov_x_sp(0), 0x910003e0},
      {"cmp x19, x16", emit_cmp_x(19, 16), 0xeb10027f},
      {"b.ne .+8", emit_b_cond(A64_NE, at, at + 8), 0x54000041},
      {"cbnz w17, .+12", emit_cbnz_w(17, at, at + 12), 0x35000071},
      {"b .+0x1000", emit_b(at, at + 0x1000), 0x14000400},
      {"bl .-0x100", emit_bl(at, at - 0x100), 0x97ffffc0},
      {"b .-0x8000000", emit_b(at + 0x8000000, at), 0x16000000},
      {"cbz w9, .+12", emit_cbz_w(9, at, at + 12), 0x34000069},
      {"cbz x16, .+8", emit_cbz_x(16, at, at + 8), 0xb4000050},
      {"b.eq .+8", emit_b_cond(A64_EQ, at, at + 8), 0x54000040},
      {"b.ne .+12", emit_b_cond(A64_NE, at, at + 12), 0x54000061},
      {"b.hi .-8", emit_b_cond(A64_HI, at, at - 8), 0x54ffffc8},
      {"ldrb w9, [x0, #96]", emit_ldrb_imm(9, 0, 96), 0x39418009},
      {"ldrb w13, [x16, #1140]", emit_ldrb_imm(13, 16, 1140), 0x3951d20d},
      {"ldr w16, [x0, #60]", emit_ldr_w_imm(16, 0, 60), 0xb9403c10},
      {"ldr w17, [x16, #72]", emit_ldr_w_imm(17, 16, 72), 0xb9404a11},
      {"ldr x16, [x29, #24]", emit_ldr_x_imm(16, 29, 24), 0xf9400fb0},
      {"ldr x16, [x0, #64]", emit_ldr_x_imm(16, 0, 64), 0xf9402010},
      {"cmp x16, x17", emit_cmp_x(16, 17), 0xeb11021f},
      {"cmp w16, #2", emit_cmp_w_imm(16, 2), 0x71000a1f},
      {"adds w16, w16, w16", emit_adds_w(16, 16, 16), 0x2b100210},
      {"and w9, w9, #1", emit_and_w_one(9, 9), 0x12000129},
      {"tst w16, #0x7fffffff", emit_tst_w_low31(16), 0x72007a1f},
      {"mov w9, #0", emit_movz_w(9, 0), 0x52800009},
      {"mov w9, #1", emit_movz_w(9, 1), 0x52800029},
      {"mov x0, x19", emit_mov_x(0, 19), 0xaa1303e0},
      {"add w23, w16, #1", emit_add_w_imm(23, 16, 1), 0x11000617},
      {"cmp w16, w23", emit_cmp_w(16, 23), 0x6b17021f},
      {"b.hs .+8", emit_b_cond(A64_HS, at, at + 8), 0x54000042},
      {"tbz w1, #0, .+12 -> tbnz w1, #0, .+12", a64_tb_inverted(0x36000061, at, at + 12), 0x37000061},
      {"tbnz w1, #0, .+12 -> tbz w1, #0, .-8", a64_tb_inverted(0x37000061, at, at - 8), 0x3607ffc1},
  };
  for (auto& c : cases) EXPECT_EQ(c.got, c.want) << c.form;
}

TEST(A64, BranchDecodersRoundTrip) {
  // Wider than 32 bits, so a destination cut to 32 bits would fail the round trip.
  const uintptr_t at = 0x7f12345670;
  // Covers both ends of the reach: a signed 26-bit count of 4-byte words spans -0x8000000 to
  // 0x7fffffc. The negative values check sign extension.
  for (intptr_t d : {intptr_t(4), intptr_t(-4), intptr_t(0x7fffffc), intptr_t(-0x8000000), intptr_t(0)}) {
    // The two words differ only in bit 31, so each must be refused by the other's test.
    uint32_t b = emit_b(at, at + d), bl = emit_bl(at, at + d);
    EXPECT_TRUE(a64_is_b(b) && !a64_is_bl(b)) << d;
    EXPECT_TRUE(a64_is_bl(bl) && !a64_is_b(bl)) << d;
    EXPECT_EQ(a64_branch_dest(at, b), at + d) << d;
    EXPECT_EQ(a64_branch_dest(at, bl), at + d) << d;
  }
  EXPECT_TRUE(a64_is_blr(0xd63f00a0));
  // The register is in bits 5 to 9: 0xa0 is 5 << 5.
  EXPECT_EQ(a64_blr_reg(0xd63f00a0), 5);
  EXPECT_FALSE(a64_is_blr(0xd61f0200));  // BR
  EXPECT_FALSE(a64_is_blr(A64_RET));
}

TEST(A64, TestBranchTargets) {
  const uintptr_t at = 0x400000;
  EXPECT_TRUE(a64_is_tbz_tbnz(0x36000061) && a64_is_tbz_tbnz(0x37000061));
  EXPECT_FALSE(a64_is_tbz_tbnz(0x34000069));  // CBZ
  // The distance is a signed 14-bit word count from bit 5 up. Here it is 3, so 12 bytes; in the
  // next word it is 0x3ffe, which is -2, so -8 bytes.
  EXPECT_EQ(a64_tb_dest(at, 0x36000061), at + 12);
  EXPECT_EQ(a64_tb_dest(at, 0x3607ffc1), at - 8);
}

TEST(A64, BranchRange) {
  // High enough that the lowest destination below, at - 0x8000004, does not wrap around zero.
  const uintptr_t at = 0x10000000;
  EXPECT_TRUE(a64_in_branch_range(at, at + 0x7fffffc));
  EXPECT_FALSE(a64_in_branch_range(at, at + 0x8000000));
  EXPECT_TRUE(a64_in_branch_range(at, at - 0x8000000));
  EXPECT_FALSE(a64_in_branch_range(at, at - 0x8000004));
  // Near enough, but not a multiple of 4, which a branch cannot encode.
  EXPECT_FALSE(a64_in_branch_range(at, at + 2));
}

TEST(A64, PcRelativeForms) {
  // A true row takes its destination or data address from its own position, so the same word means
  // something else once copied elsewhere. Branches through a register and loads from a base
  // register do not.
  struct {
    const char* form;
    uint32_t word;
    bool pc_relative;
  } cases[] = {
      {"b", 0x14000400, true},           {"bl", 0x97ffffc0, true},
      {"b.eq", 0x54000040, true},        {"cbz x1", 0xb4000041, true},
      {"cbnz w17", 0x35000071, true},    {"tbnz w2, #3", 0x37180042, true},
      {"adr", 0x10000040, true},         {"adrp", 0x90000000, true},
      {"ldr w1, lit", 0x18000041, true}, {"ldrsw lit", 0x98000041, true},
      {"prfm lit", 0xd8000040, true},    {"ldr q1, lit", 0x9c000041, true},
      {"ldr x16, lit", 0x58000050, true},
      {"ldr x0, [x1]", 0xf9400020, false}, {"add x0, x1, #4", 0x91001020, false},
      {"mov w0, #7", 0x528000e0, false},   {"br x16", 0xd61f0200, false},
      {"blr x5", 0xd63f00a0, false},       {"ret", A64_RET, false},
      {"paciasp", A64_PACIASP, false},     {"bti c", A64_BTI_C, false},
  };
  for (auto& c : cases) EXPECT_EQ(a64_is_pc_relative(c.word), c.pc_relative) << c.form;
}
