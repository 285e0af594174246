// The stock's rewrite of a sample file that only stores a changed tempo is skipped; each file
// skipped is logged once (while the table of paths has room).
#pragma once
#include <cstddef>

#include "core/common.h"

constexpr size_t kTempofixPaths = 512;
constexpr uint64_t kTempofixBasis = 0x14650FB0739D0383ull, kTempofixPrime = 0x100000001B3ull;

// FNV-1a over the bytes, 64 bits, from the module's basis.
uint64_t tempofix_hash(const char* text, size_t len);
// A rewrite of the file at `path` (len bytes; null: no path) was skipped: logs it unless its
// path was logged before.
void tempofix_skipped(const char* path, size_t len);

// What the stock's file writer answers: {code, a stock string}, returned in memory. Built in
// place, so its text points into itself.
struct tempofix_result {
  int32_t code = 0;
  int32_t reserved = 0;
  char* text = local;
  uint64_t size = 0;
  char local[16] = {};
  tempofix_result() = default;
  tempofix_result(const tempofix_result&) = delete;
};
// The redirected call of the stock's file writer: (the path's stock string, the tempo in s0).
tempofix_result tempofix_write(uintptr_t path);
int tempofix_init(uintptr_t base);
void tempofix_reset_for_test();  // forgets the logged paths
