// The two rings of submix steps: a slot per group, reused in rotation.
#include <cstring>

#include "tracks/explode/explode.h"

int explode_ring_slot(const uintptr_t* groups, size_t stride, uintptr_t group, int* rotation) {
  auto at = [&](int i) { return *reinterpret_cast<const uintptr_t*>(reinterpret_cast<const char*>(groups) + stride * size_t(i)); };
  for (int i = 0; i < kExplodeRing; i++)
    if (group && at(i) == group) return i;
  int slot = *rotation % kExplodeRing;
  *rotation = (slot + 1) % kExplodeRing;
  return slot;
}

bool explode_route_matches(const explode_route& cell, const explode_route& record) {
  return memcmp(cell.bytes, record.bytes, 16) == 0;
}
