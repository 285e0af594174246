// Recovery over any bytes: a marker name is judged without reading past it, and a path file of
// any content comes back byte for byte (or, from 8,192 bytes on, is left alone).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/fuzz/fuzz_input.h"
#include "files/recover.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string name(reinterpret_cast<const char*>(data), size);
  int ok = recover_name_ok(name.c_str());
  if (ok && (strlen(name.c_str()) > 63 || strchr(name.c_str(), '/'))) __builtin_trap();
  const std::string path = fuzz_file(data, size);
  static recover_kept k;
  recover_keep(path.c_str(), &k);
  if ((size < 8192) != (k.size == long(size)) || (k.size >= 0 && memcmp(k.bytes, data, size) != 0)) __builtin_trap();
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) abort();
  fputs("loaded", f);
  fclose(f);
  recover_put_back(path.c_str(), &k);
  if (k.size >= 0) {
    f = fopen(path.c_str(), "rb");
    if (!f) __builtin_trap();
    std::string back(size + 1, 0);
    size_t n = fread(back.data(), 1, size + 1, f);
    fclose(f);
    if (n != size || memcmp(back.data(), data, size) != 0) __builtin_trap();
  }
  return 0;
}
