// Fields of stock records read and written at byte offsets (no alignment assumed).
#pragma once
#include <cstddef>
#include <cstring>

template <typename T>
T field_get(const void* p, size_t offset) {
  T v;
  memcpy(&v, static_cast<const char*>(p) + offset, sizeof v);
  return v;
}
template <typename T>
void field_put(void* p, size_t offset, T v) {
  memcpy(static_cast<char*>(p) + offset, &v, sizeof v);
}
