// Pad values and event lists as a project may hold them (any float bits, any note numbers, any
// event type byte) through the count, the plan and the event pass.
#include <cstring>

#include "tracks/explode/explode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  explode_pads pads{};
  size_t at = 0;
  auto take = [&](void* out, size_t n) {
    memset(out, 0, n);
    size_t k = size - at < n ? size - at : n;
    memcpy(out, data + at, k);
    at += k;
  };
  float values[128];
  take(pads.note, sizeof pads.note);
  take(values, sizeof values);
  for (int p = 0; p < 128; p++) {
    int g = explode_mute_group(values[p]);
    pads.group[p] = int8_t(g < 0 ? 0 : g);
    int linked = explode_linked_pad(values[(p + 1) % 128]);
    if (linked < -1 || linked > 127) __builtin_trap();
  }
  explode_set notes{};
  explode_entry plan[kExplodeMax];
  // the rest: events of four bytes {type, note, param low, param high}
  struct {
    uint8_t type, note;
    uint16_t param;
  } event;
  size_t events_at = at;
  while (at < size) {
    take(&event, sizeof event);
    if (event.type == kEventNote) notes.add(event.note);
  }
  explode_eval e = explode_evaluate(pads, notes);
  if (e.new_tracks < 0 || e.new_tracks > 128 || e.pad_count > 128) __builtin_trap();
  int count = explode_plan(pads, e, plan);
  if (count > kExplodeMax || (count >= 0 && count != e.new_tracks)) __builtin_trap();
  if (count < 0) return 0;
  for (int p = 0; p < 128; p++)
    if (explode_entry_of(plan, count, pads, p) >= count) __builtin_trap();
  for (at = events_at; at < size;) {
    take(&event, sizeof event);
    uint32_t to = explode_event_entries(plan, count, event.type, event.note, event.param * 7);
    if (count < 32 && to >> count) __builtin_trap();
  }
  explode_counts c{int32_t(size % 12), 0, int32_t(size % 17), int32_t(size) - 40, e.pad_count, e.new_tracks, 1};
  char lines[3][32];
  explode_status_text(c, lines);
  return 0;
}
