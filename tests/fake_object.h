// Test helper: zeroed memory standing in for a stock object, its fields put at their layout
// offsets, so portable code reads it as it reads the stock's.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

template <size_t Size = 256>
struct fake_object {
  alignas(8) unsigned char bytes[Size] = {};
  uintptr_t at() { return uintptr_t(bytes); }
  template <typename T>
  void put(size_t offset, T v) {
    memcpy(bytes + offset, &v, sizeof v);
  }
};
