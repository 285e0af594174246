// Fuzz helper: the fuzzer's bytes read in order, zeros once they run out, so every input
// decodes to a whole case.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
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

// The fuzzer's bytes as the whole of one temporary file (the same path for every input, written
// anew each time, since a reader may replace the file), for readers that take a path.
inline const char* fuzz_file(const uint8_t* data, size_t size) {
  static char path[] = "/tmp/fuzz_input.XXXXXX";
  static const int made = mkstemp(path);
  if (made < 0) abort();
  FILE* f = fopen(path, "wb");
  if (!f || fwrite(data, 1, size, f) != size || fclose(f) != 0) abort();
  return path;
}
