// The instruction writers emit exactly the words the assembler gives for the same forms.
#include "core/a64.h"

#include <gtest/gtest.h>

TEST(A64, WritersEmitAssemblerWords) {
  const uintptr_t at = 0x400000;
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
  };
  for (auto& c : cases) EXPECT_EQ(c.got, c.want) << c.form;
}

TEST(A64, BranchDecodersRoundTrip) {
  const uintptr_t at = 0x7f12345670;
  for (intptr_t d : {intptr_t(4), intptr_t(-4), intptr_t(0x7fffffc), intptr_t(-0x8000000), intptr_t(0)}) {
    uint32_t b = emit_b(at, at + d), bl = emit_bl(at, at + d);
    EXPECT_TRUE(a64_is_b(b) && !a64_is_bl(b)) << d;
    EXPECT_TRUE(a64_is_bl(bl) && !a64_is_b(bl)) << d;
    EXPECT_EQ(a64_branch_dest(at, b), at + d) << d;
    EXPECT_EQ(a64_branch_dest(at, bl), at + d) << d;
  }
  EXPECT_TRUE(a64_is_blr(0xd63f00a0));
  EXPECT_EQ(a64_blr_reg(0xd63f00a0), 5);
  EXPECT_FALSE(a64_is_blr(0xd61f0200));  // BR
  EXPECT_FALSE(a64_is_blr(A64_RET));
}

TEST(A64, BranchRange) {
  const uintptr_t at = 0x10000000;
  EXPECT_TRUE(a64_in_branch_range(at, at + 0x7fffffc));
  EXPECT_FALSE(a64_in_branch_range(at, at + 0x8000000));
  EXPECT_TRUE(a64_in_branch_range(at, at - 0x8000000));
  EXPECT_FALSE(a64_in_branch_range(at, at - 0x8000004));
  EXPECT_FALSE(a64_in_branch_range(at, at + 2));
}

TEST(A64, PcRelativeForms) {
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
