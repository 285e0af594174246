// Four floats on a vector register (SSE on x86-64, NEON on the device), loaded and stored from
// memory of any alignment.
#pragma once
#include <cstdint>
#include <cstring>

using float4 = float __attribute__((vector_size(16)));
using int4 = int32_t __attribute__((vector_size(16)));

inline float4 load4(const float* p) {
  float4 v;
  memcpy(&v, p, sizeof v);
  return v;
}
inline void store4(float* p, float4 v) { memcpy(p, &v, sizeof v); }
