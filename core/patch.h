// The code-patching engine: every change to stock code goes through these installers.
// Each compares the stock word with what the caller expects and logs one line under `name`.
#pragma once
#include <type_traits>

#include "core/builds/build.h"
#include "core/common.h"

BKN_EXPORT int install_capture(uintptr_t target, const void* handler, const char* name);
// Returns the call-stock trampoline, or null. Untyped: callers use the typed forms below.
BKN_EXPORT void* install_wrap_raw(uintptr_t target, const void* handler, const char* name);
// The trampoline runs the stock function, so it has the handler's type.
template <typename F>
  requires std::is_function_v<F>
F* install_wrap(uintptr_t target, F* handler, const char* name) {
  return reinterpret_cast<F*>(install_wrap_raw(target, reinterpret_cast<const void*>(handler), name));
}
// A stock function of this build, wrapped.
template <typename F>
  requires std::is_function_v<F>
F* stock_wrap(uintptr_t base, stock_sym s, F* handler, const char* name) {
  return install_wrap(stock_addr(base, s), handler, name);
}
BKN_EXPORT int install_call_redirect(uintptr_t site, uintptr_t callee, const void* handler, const char* name);
// handler gets x0..x8, x30 saved in that order and may change them
BKN_EXPORT int install_call_regs(uintptr_t site, uintptr_t callee, void (*handler)(uint64_t* regs), const char* name);
BKN_EXPORT int install_call_redirect_reg(uintptr_t site, uintptr_t callee, const void* handler, uint64_t* cell,
                                         int reg, const char* name);
BKN_EXPORT int install_blr_redirect(uintptr_t site, int reg, const void* handler, const char* name);
BKN_EXPORT int install_blr_redirect_reg(uintptr_t site, int reg, const void* handler, uint64_t* cell, int reg_m,
                                        const char* name);
BKN_EXPORT int install_insn_veneer(uintptr_t site, uint32_t expected, const uint32_t* words, int count, int back,
                                   const char* name);
BKN_EXPORT int patch_insn(uintptr_t site, uint32_t expected, uint32_t replacement, const char* name);

BKN_EXPORT void* alloc_near(uintptr_t site, size_t size);
BKN_EXPORT int protect_page(uintptr_t addr, int prot);
// One 32-bit store into stock code or read-only stock data, so a thread running nearby sees
// the old or the new word; -1 when the page cannot be made writable.
int patch_store_word(uintptr_t site, uint32_t word);
void patch_flush(uintptr_t addr, size_t len);  // instruction cache
// Bytes of read-only stock data: their page made writable (its old protection plus write), the
// bytes copied and the old protection put back, under the engine's lock, so no writer restores
// a protection while another writes. -1 when no mapping holds them or they cross a page.
BKN_EXPORT int patch_data(uintptr_t addr, const void* bytes, size_t len);
// The protection of the mapping that holds addr, as /proc/self/maps gives it; -1 when none does.
BKN_EXPORT int patch_page_prot(uintptr_t addr);
BKN_EXPORT int tapled(int blink);
