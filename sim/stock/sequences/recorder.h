// The stock recorder: pads played on the current track while it records become pending notes;
// a release closes the note and the record job writes it (recorder.cpp).
#pragma once
#include <cstdint>

#include "sim/stock/stock.h"

struct StockTrack;
struct RecNode {
  RecNode* next;
  uint64_t id1, id2;  // the track and the take
  int32_t note;
  int32_t velocity;
  int64_t time;
  uint8_t tuned, tune;  // tune + 120
  uint8_t sliced, slice;
  uint32_t reserved;
};
struct StockRecorder {
  RecNode* nodes;  // pending, oldest first
  int64_t now;     // ticks
  uint64_t take;
};

// The pad handler's part: a press adds a pending node, a release runs the release handler.
void recorder_on_pad(int pad, int status, int velocity);

STOCK void stock_rec_release(StockRecorder* rec, StockTrack* track, int note, int64_t time);
// Closes one note: queues its record job.
STOCK void stock_rec_close(StockRecorder* rec, uint64_t id1, uint64_t id2, uint64_t note, int64_t time);
// Writes the first pending node of the job (identity, note, time at or after the node's).
STOCK void stock_rec_job(StockRecorder* rec, uint64_t id1, uint64_t id2, int note, uint64_t a, uint64_t b,
                         int64_t time);
