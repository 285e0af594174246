// Chops kept across resample and split: the source pad's slices clipped to what it plays and
// mapped onto the rendered sample by the length ratio, or scaled onto each stem. The mapping is
// pure (both trees); the stock part is the library's.
#pragma once
#include "core/common.h"

struct rschops_slice {
  int64_t start, end, loop;  // frames, end exclusive
};

BKN_EXPORT void rschops_init(uintptr_t base) BKN_WEAK;
// Before a Resample Pad render: the source pad's slices inside what it plays.
BKN_EXPORT void rschops_snapshot(uintptr_t source_instr) BKN_WEAK;
BKN_EXPORT void rschops_clear() BKN_WEAK;
BKN_EXPORT int rschops_map(uintptr_t new_sample, uint32_t tail_seconds, rschops_slice out[128]) BKN_WEAK;
BKN_EXPORT void rschops_write(uintptr_t destination_instr, uintptr_t new_sample, uint32_t tail_seconds) BKN_WEAK;
// A stem pad: the source sample's slices scaled onto its sample and written.
BKN_EXPORT void rschops_copy(uintptr_t source_sample, uintptr_t destination_instr) BKN_WEAK;

// The slices inside [start, end), clipped, at most 128, loops kept inside: the count.
int rschops_clip(const rschops_slice* in, int n, int64_t start, int64_t end, rschops_slice out[128]);
// The clipped slices of the region [start, end) mapped onto a render of `length` frames at
// `rate` with a tail of `tail` seconds, mirrored about the region end when reversed, sorted by
// start: the count.
// `kept` (may be null) hears each slice kept, before and after, in snapshot order.
int rschops_map_onto(const rschops_slice* snap, int n, int64_t start, int64_t end, int reverse, int64_t length,
                     int64_t rate, uint32_t tail, rschops_slice out[128], double* ratio,
                     void (*kept)(const rschops_slice& from, const rschops_slice& to) = nullptr);
// The source's slices scaled from its length onto a stem's: the count.
int rschops_scale(const rschops_slice* in, int n, int64_t from_length, int64_t to_length, rschops_slice out[128]);

// Reads of stock memory through the safe reads (rschops_walk.cpp), for memory of any bytes.
// A sample's slices, at most the first 128: the count kept; `total` is the vector's length.
int rschops_read_slices(uintptr_t sample, rschops_slice out[128], int* total);
int64_t rschops_length(uintptr_t sample);
// The sample has its information: a length or a rate.
bool rschops_has_info(uintptr_t sample);
uintptr_t rschops_first_sample(uintptr_t instr);
// What the snapshot reads of the source pad.
struct rschops_pad {
  uintptr_t sample;    // layer 1's
  int other_layer;     // 2..8: the lowest other layer holding a sample; 0 none; -1 unreadable
  int32_t chop;        // layer 1's chop index (-1 unreadable)
  int64_t start, end;  // layer 1's play range
  int reverse;
};
void rschops_read_pad(uintptr_t instr, rschops_pad* out);
