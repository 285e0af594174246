// The settings file reader on any bytes: no fault, and what it keeps saves and reloads to the
// same file.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/settings.h"

namespace {

std::string written() {
  char* text = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&text, &size);
  settings_write(f);
  fclose(f);
  std::string s(text, size);
  free(text);
  return s;
}

void read_from(const void* data, size_t size) {
  settings_load();  // no card here: the defaults
  settings_read(static_cast<const char*>(data), size, "fuzz");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  read_from(data, size);
  std::string first = written();
  read_from(first.data(), first.size());
  if (written() != first) abort();
  return 0;
}
