// Safe reads of stock memory, the millisecond clock and closures for the stock UI thread.
#pragma once
#include "core/common.h"

// A stale or unmapped address reads as 0 (or the default), never as a fault.
BKN_EXPORT uint64_t peek_ptr(uintptr_t addr);
BKN_EXPORT uint32_t peek_u32(uintptr_t addr, uint32_t dflt);
BKN_EXPORT int peek_bytes(void* dst, uintptr_t src, size_t len);  // 0 all read, -1 otherwise
// Several ranges in as few system calls as the kernel takes (1,024 a call): ok[i] is 1 when
// range i was read whole, so a bad range never fails its neighbours. Returns the ranges read.
struct peek_range {
  void* dst;
  uintptr_t src;
  size_t len;
};
constexpr int kPeekBatch = 1024;
BKN_EXPORT int peek_ranges(const peek_range* ranges, int n, unsigned char* ok);
// Tests: from now on read through /proc/self/mem, as qemu-user makes every read do.
void peek_use_mem_fallback();
// A stock string record's text, cut to size - 1 bytes; "" when it cannot be read. Returns the
// string's own length (more than size - 1 when it was cut), 0 when unreadable.
size_t peek_string(uintptr_t record, char* out, size_t size);
void peek_forget_pid();  // fork child: the next read asks for its own pid

// CLOCK_MONOTONIC milliseconds in 32 bits (wrapping), bit 0 forced to 1 so 0 means "no time".
BKN_EXPORT uint32_t now_ms();
uint32_t now_ms_at(int64_t sec, long nsec);  // the same arithmetic on a given clock reading
// CLOCK_MONOTONIC milliseconds in 64 bits: for ages that must survive the 32-bit wrap.
BKN_EXPORT int64_t now_ms64();

// The stock program's type-erased callable: what stock_post_to_ui copies into its queue.
struct ui_closure {
  unsigned char captured[16];
  int (*manager)(void* dst, const void* src, int op);  // op 2 copies the 16 captured bytes
  void (*invoker)(void* captured);
};
static_assert(sizeof(ui_closure) == 32);

using stock_post_fn = void (*)(ui_closure*);
// Builds a closure capturing a and b and hands it to the stock queue.
BKN_EXPORT void ui_post(stock_post_fn post, void (*invoker)(void* captured), uint64_t a = 0, uint64_t b = 0);

// Calls a stock function that returns a record by value: arg in x0, result area in x8.
extern "C" BKN_EXPORT void call_sret(uintptr_t fn, void* result, uint64_t arg);
