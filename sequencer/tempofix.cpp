// The skipped tempo rewrites: a table of path hashes under one mutex, on the stock thread that
// writes samples.
#include "sequencer/tempofix.h"

#include <cstring>
#include <mutex>

#include "core/bklog.h"
#include "core/peek.h"

namespace {

constexpr size_t kPathBytes = 4096;

std::mutex mu;
uint64_t seen[kTempofixPaths];
size_t count;

// Logs the path once per hash; false when it was logged before.
bool first_time(uint64_t hash) {
  std::lock_guard lock(mu);
  for (size_t i = 0; i < count; i++)
    if (seen[i] == hash) return false;
  if (count < kTempofixPaths) seen[count++] = hash;
  return true;
}

}  // namespace

uint64_t tempofix_hash(const char* text, size_t len) {
  uint64_t h = kTempofixBasis;
  for (size_t i = 0; i < len; i++) {
    h ^= uint64_t(static_cast<unsigned char>(text[i]));
    h *= kTempofixPrime;
  }
  return h;
}

void tempofix_skipped(const char* path, size_t len) {
  if (!first_time(tempofix_hash(path ? path : "", path ? len : 0))) return;
  const char* slash = path ? static_cast<const char*>(memrchr(path, '/', len)) : nullptr;
  if (!slash) {
    bkn_log("tempofix: skipped tempo rewrite of ?\n");
    return;
  }
  bkn_log("tempofix: skipped tempo rewrite of %.*s\n", int(len - size_t(slash + 1 - path)), slash + 1);
}

void tempofix_reset_for_test() {
  std::lock_guard lock(mu);
  count = 0;
}

tempofix_result tempofix_write(uintptr_t path) {
  char text[kPathBytes];
  size_t len = path ? peek_string(path, text, sizeof text) : 0;
  if (len >= sizeof text) len = sizeof text - 1;  // cut: the hash covers what was read
  tempofix_skipped(path ? text : nullptr, len);
  return tempofix_result();
}
