// The export's readers of outside bytes: the WAV header check on any head and claimed size, the
// loaded-project path file's first line, the dispatch filter on a hostile player and event
// record, and the sequence list over a hostile project.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/builds/layout.h"
#include "files/export/export_jobs.h"
#include "files/export/export_list.h"
#include "files/export/export_names.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

namespace L = stock_layout;
constexpr int kSeqs = 6, kTracks = 4;

// The project, its sequences and their event lists, every field from the bytes; a pick byte
// makes a slot or a list none, a stray address, one past the image or the real object.
struct hostile_project {
  alignas(8) unsigned char project[512];
  alignas(8) unsigned char seqs[kSeqs][256];
  alignas(8) unsigned char lists[kSeqs][kTracks][128];
  uint8_t slot_pick[128], list_pick[kSeqs][kTracks];
  uintptr_t tracks[16];
} W;

uintptr_t pick(uint8_t b, uintptr_t real) {
  switch (b % 4) {
    case 0: return 0;
    case 1: return 8;
    case 2: return real + 4096 * 1024;
    default: return real;
  }
}

uintptr_t sequence_at(uintptr_t, int i) {
  return i >= 0 && i < 128 ? pick(W.slot_pick[i], uintptr_t(W.seqs[i % kSeqs])) : 0;
}

uintptr_t event_list(uintptr_t sequence, uintptr_t track, int) {
  for (int s = 0; s < kSeqs; s++)
    for (int t = 0; t < kTracks; t++)
      if (sequence == uintptr_t(W.seqs[s]) && track == W.tracks[t]) return pick(W.list_pick[s][t], uintptr_t(W.lists[s][t]));
  return pick(uint8_t(track), 64);
}

void list_walk(const uint8_t* data, size_t size) {
  fuzz_input in{data, size};
  uint8_t how = in.byte();
  in.raw(W.slot_pick, sizeof W.slot_pick);
  in.raw(W.list_pick, sizeof W.list_pick);
  in.raw(W.project, sizeof W.project);
  in.raw(W.seqs, sizeof W.seqs);
  in.raw(W.lists, sizeof W.lists);
  if (how & 1) put(W.project, L::project_current_sequence, uintptr_t(W.seqs[(how >> 1) % kSeqs]));
  if (how & 8) put(W.project, L::project_sequence_count, uint32_t(how >> 4) * 9);
  for (int t = 0; t < 16; t++) W.tracks[t] = t < kTracks ? 0x1000 + 16 * t : 0;
  static export_seq_entry list[kExportMaxEntries];
  const export_list_calls calls{sequence_at, event_list};
  export_list_found f = export_list_walk(uintptr_t(W.project), W.tracks, int8_t(how) >> 2, &calls, list);
  if (f.count < 0 || f.count > kExportMaxEntries || f.slots > 128 || (f.count && f.selected >= f.count)) abort();
  for (int i = 0; i < f.count; i++)
    if (strnlen(list[i].name, sizeof list[i].name) == sizeof list[i].name) abort();
  export_list_walk(0, W.tracks, kTracks, &calls, list);
}

}  // namespace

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
  list_walk(data, size);
  return 0;
}
