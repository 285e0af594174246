// Names as a project or side file may hold them (any bytes, any length) through the rename's
// titles, trimming, free names and rekey.
#include <cstring>
#include <string>

#include "tracks/trkname/trkname_names.h"

namespace {
void rekey(const char* from, const char* to) {
  volatile size_t n = strlen(from) + strlen(to);
  (void)n;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);  // may hold zero bytes
  const char* s = text.c_str();
  char out[64], small[5];
  trkname_trim(s, out, sizeof out);
  trkname_trim(s, small, sizeof small);
  trkname_title(kNameText, size % 130, s, out, sizeof out);
  trkname_title(kNamePad, int(size % 130), s, small, sizeof small);
  char names[4][128] = {};
  for (int i = 0; i < 4; i++) snprintf(names[i], sizeof names[i], "%s", s + (size ? i % size : 0));
  trkname_free_name(s, names, 4, int(size % 5) - 1, out, sizeof out);
  trkname_free_name(s, names, 4, -1, small, sizeof small);
  trkname_seen_entry seen[2] = {}, now[2] = {};
  for (int i = 0; i < 2; i++) {
    seen[i].track = now[i].track = uintptr_t(i + 1);
    snprintf(seen[i].name, sizeof seen[i].name, "%s", s);
    snprintf(now[i].name, sizeof now[i].name, "%s%d", out, i);
  }
  trkname_rekey(seen, 2, now, 2, rekey);
  return 0;
}
