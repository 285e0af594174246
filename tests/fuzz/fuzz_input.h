// Fuzz helper: the fuzzer's bytes read in order, zeros once they run out, so every input
// decodes to a whole case.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

struct fuzz_input {
  const uint8_t* p;
  size_t n;
  uint8_t byte() {
    if (!n) return 0;
    n--;
    return *p++;
  }
  // sizeof(T) bytes, in order, as the machine lays out a T
  template <class T>
  T take() {
    T v{};
    unsigned char b[sizeof v];
    for (auto& c : b) c = byte();
    memcpy(&v, b, sizeof v);
    return v;
  }
  int32_t small(int lo, int hi) { return lo + byte() % (hi - lo + 1); }
  // what is left, up to `size` bytes; the rest of `out` stays as it was
  void raw(void* out, size_t size) {
    size_t count = size < n ? size : n;
    memcpy(out, p, count);
    p += count, n -= count;
  }
};

// A field of a stock object, written at its offset whatever its alignment.
template <class T>
void put(unsigned char* object, size_t offset, T v) {
  memcpy(object + offset, &v, sizeof v);
}
