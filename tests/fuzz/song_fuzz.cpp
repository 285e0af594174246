// Songs as a loaded project may hold them (any steps, repeats up to 2^31, missing sequences) into
// the conversion's parts and pad-mute points, and event lists of any records and counts through
// the automation walk: bounded, in range.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "core/builds/layout.h"
#include "sequencer/automate.h"
#include "tests/event_tree.h"
#include "tracks/trkmute/trkmute.h"

namespace {

namespace L = stock_layout;
const uint8_t* lengths;  // one byte a sequence: 0 none, else its length in bars

int64_t length(void*, int sequence) {
  if (sequence < 0 || sequence > 127 || !lengths[sequence]) return -1;
  return int64_t(lengths[sequence]) * 3840;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 128) return 0;
  lengths = data;
  data += 128, size -= 128;
  size_t half = size / 2;
  std::vector<trkmute_song_step> steps(half / sizeof(trkmute_song_step));
  if (!steps.empty()) memcpy(steps.data(), data, steps.size() * sizeof(trkmute_song_step));
  // a smaller bound than the library's keeps each run quick; the cut is the same code
  trkmute_song_table counting{512, nullptr, nullptr, nullptr}, made{};
  int cut = 0;
  int parts = trkmute_song_parts(steps.data(), int(steps.size()), length, nullptr, &counting, &cut);
  if (parts < 0 || parts > counting.capacity) abort();
  // the rest: muted and event bits of track 0, then an event list
  const uint8_t* rest = data + half;
  size_t left = size - half;
  if (parts) {
    if (!trkmute_song_table_make(&made, parts)) abort();
    trkmute_song_table* table = &made;
    int again = 0;
    if (trkmute_song_parts(steps.data(), int(steps.size()), length, nullptr, table, &again) != parts) abort();
    for (int i = 0; i < parts && left >= 32; i++, rest += 32, left -= 32) {
      memcpy(trkmute_song_part(table, 0, i).muted, rest, 16);
      memcpy(trkmute_song_part(table, 0, i).events, rest + 16, 16);
    }
    int32_t notes[128];
    for (int i = 0; i < 128; i++) notes[i] = int32_t(lengths[i]) - 64;
    std::vector<automation_point> points(size_t(parts) * 128 + 1);
    int n = trkmute_song_points(table, 0, parts, notes, points.data());
    trkmute_song_table_free(table);
    if (n < 0 || n > parts * 128) abort();
    for (int i = 0; i < n; i++)
      if (points[size_t(i)].target < 0 || points[size_t(i)].target > 127) abort();
  }

  size_t nodes = left / 8 < 64 ? left / 8 : 64;
  if (!nodes) return 0;
  test_list list;
  for (size_t i = 0; i < nodes; i++) {
    int64_t tick = rest[i * 8 + 1] % 4;
    int32_t param = rest[i * 8 + 4] & 1 ? 526 : 518;
    float value = float(rest[i * 8 + 5]) / 255;
    int target = rest[i * 8 + 3] | (rest[i * 8 + 6] & 1) << 8;  // also targets above 127
    list.add(test_param(tick, rest[i * 8 + 2] % 4, param, target, value, rest[i * 8 + 7] & 1));
  }
  // the count may say more or fewer events than the tree holds, or be negative
  if (rest[0] & 4) list.put_count(int64_t(int8_t(rest[1])));
  uint64_t set[2] = {0, 0};
  automate_notes_at(list.addr(), 526, rest[0] % 4, set);
  return 0;
}
