// Words of stock effect objects and audio blocks as the audio-thread wraps read them: the stock
// hands them live objects, so they are read directly, at any alignment.
#pragma once
#include <cstring>

#include "core/common.h"

template <typename T>
T fxwords_get(uintptr_t object, size_t offset) {
  T v;
  memcpy(&v, reinterpret_cast<const void*>(object + offset), sizeof v);
  return v;
}
template <typename T>
void fxwords_put(uintptr_t object, size_t offset, T v) {
  memcpy(reinterpret_cast<void*>(object + offset), &v, sizeof v);
}
// A processing object's parameter through the getter at `slot` of its class table.
inline float fxwords_proc_param(uintptr_t proc, size_t slot, int index) {
  using getter = float (*)(uintptr_t, int);
  const getter* table = fxwords_get<const getter*>(proc, 0);
  return table[slot](proc, index);
}
