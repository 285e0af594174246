// The export's readers of outside bytes: the WAV header check on any head and claimed size, the
// loaded-project path file's first line, and the dispatch filter on a hostile player and event
// record.
#include <cstdint>
#include <cstring>

#include "files/export/export_jobs.h"
#include "files/export/export_names.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8) return 0;
  uint64_t claimed;
  memcpy(&claimed, data, 8);
  export_wav_parse(data + 8, size - 8, claimed);
  export_wav_parse(data + 8, size - 8, size - 8);
  char name[128];
  export_first_line(reinterpret_cast<const char*>(data), size, name, sizeof name);
  export_first_line(reinterpret_cast<const char*>(data), size, name, 1 + data[0] % sizeof name);
  // A player (its track word chosen among the listed ones) and a 56-byte event from the bytes.
  alignas(8) uint8_t player[16] = {}, event[56] = {};
  memcpy(event, data + 8, size - 8 < sizeof event ? size - 8 : sizeof event);
  uintptr_t track = uintptr_t(event[0] & 31) * 16;
  memcpy(player + 8, &track, sizeof track);
  export_filter& f = export_filter_state();
  for (int i = 0; i < kExportMaxTracks; i++) f.others[i] = uintptr_t(i) * 16;
  f.count = int8_t(event[1]);
  export_dispatch_filter(uintptr_t(player), uintptr_t(event));
  export_dispatch_filter(uintptr_t(player), 0);
  f.count = 0;
  return 0;
}
