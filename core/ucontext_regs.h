// The interrupted registers a crash report needs, read from a signal's context.
#pragma once
#include <ucontext.h>

#include <cstdint>

struct interrupted_regs {
  uintptr_t pc, lr, fp, sp;
  bool has_lr;  // x86_64 keeps the return address on the stack, not in a register
};

inline interrupted_regs interrupted_regs_of(const ucontext_t* uc) {
#if defined(__aarch64__)
  const mcontext_t& m = uc->uc_mcontext;
  return {m.pc, m.regs[30], m.regs[29], m.sp, true};
#elif defined(__x86_64__)
  const greg_t* g = uc->uc_mcontext.gregs;
  return {uintptr_t(g[REG_RIP]), 0, uintptr_t(g[REG_RBP]), uintptr_t(g[REG_RSP]), false};
#else
#error "no register layout for this architecture"
#endif
}
