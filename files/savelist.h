// The project sample list: the project writer's call that fetches the pool's samples is
// redirected, and the samples the next purge deletes are left out of the saved .xpj unless a
// used sample has the same name or file.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/common.h"

// A pool entry: the sample and the control block of its shared reference.
struct savelist_entry {
  uint64_t sample;
  uint64_t control;
};
// The vector the stock's pool list answers (through the result area).
struct savelist_vec {
  savelist_entry* begin;
  savelist_entry* end;
  savelist_entry* capacity;
};
// A stock sample set: its first node and its count; a node is {next, sample}.
struct savelist_set {
  uint64_t first;
  uint64_t count;
};

struct savelist_stock {
  savelist_vec (*list)(void* pool);
  savelist_set (*purge)(uint64_t writer);  // the samples the next purge deletes
  savelist_set (*used)(uint64_t writer);
  void (*set_free)(savelist_set* set);
  void (*release)(uint64_t control);
  // a sample's name (which 0) or file path (1) into out, "" when missing
  void (*text)(uint64_t sample, int which, char* out, size_t size);
};
void savelist_use(const savelist_stock& stock);

BKN_EXPORT void savelist_init(uintptr_t base);
// The list as the writer gets it: the stock's, without the unused samples.
savelist_vec savelist_list(void* pool, uint64_t writer);
// The filtering alone, on a vector already fetched; the log lines as the writer's call gives them.
void savelist_filter(savelist_vec* v, uint64_t writer);
