// The master program on Out 1/2 gets an insert chain of 8 slots instead of the stock's 4: the
// stock builds that one chain with the count we pass, while its MasterProgram constructor runs.
#pragma once
#include "core/common.h"

// What the wraps call: the stock constructors (their trampolines), the chain's slot count, and
// the two callers told apart (return offsets from the stock base, after the BL).
struct master_stock {
  uint64_t (*program_ctor)(uint64_t self, uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4, uint64_t a5,
                           uint64_t a6, uint64_t a7);
  uint64_t (*inserts_ctor)(uint64_t self, uint64_t a1, uint64_t a2, uint64_t a3, uint64_t count, uint64_t a5,
                           uint64_t a6, uint64_t a7);
  int (*count_inserts)(uintptr_t chain);
  uintptr_t out12_ret, mixable_ret;
  size_t program_inserts;  // the program's insert chain, from the program
};
void master_use(const master_stock* stock);

constexpr int kMasterSlots = 8, kStockMasterSlots = 4;

// The count an insert-chain construction gets: 8 for the first chain of the mixable-program site
// that asks for 4 while a Out 1/2 master is being built, else what it asked for.
uint64_t master_widened(int armed, int hits, uint64_t requested, int from_mixable);

// The wraps' bodies, given the caller's return offset from the stock base.
uint64_t master_program_built(uintptr_t caller, uint64_t self, uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4,
                              uint64_t a5, uint64_t a6, uint64_t a7);
uint64_t master_inserts_built(uintptr_t caller, uint64_t self, uint64_t a1, uint64_t a2, uint64_t a3, uint64_t count,
                              uint64_t a5, uint64_t a6, uint64_t a7);

void master_init(uintptr_t base);  // master_a64.cpp
