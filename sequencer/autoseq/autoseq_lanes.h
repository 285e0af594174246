// The lanes the rest values cover, as the load and the save find them in the stock's sequences:
// automation points of the program's volume or of an insert's parameter 12.
#pragma once
#include "core/common.h"

constexpr int kAutoseqSequences = 128;
constexpr int kAutoseqLanesPerTrack = 8;
constexpr int kAutoseqProgramTarget = 257;
constexpr int kAutoseqFilterFreq = 12;
constexpr uint8_t kAutoseqAnchor = 1;  // in the flag byte after the kind
constexpr int kAutoseqInsertBase = 0x6000, kAutoseqInsertStep = 0x1000, kAutoseqInsertSlots = 4;

struct autoseq_point {
  int64_t tick;
  uint8_t kind, flag;
  int32_t target, param;
  float value;
};
bool autoseq_read_point(uintptr_t event, autoseq_point* out);
// The slot of an insert's parameter 12 lane, -1 for any other parameter.
int autoseq_insert_slot(int32_t param);
// A point of a lane the registry keeps: volume on drum tracks, insert parameter 12 on both.
bool autoseq_covered(const autoseq_point& p, bool bus);
bool autoseq_bus_track(uintptr_t track);
int64_t autoseq_sequence_length(uintptr_t sequence);  // 0 unreadable
uintptr_t autoseq_current_sequence(uintptr_t project);
int autoseq_track_position(uintptr_t project, uintptr_t track);  // in the project's tracks, -1 none
// The load's work (a load, and the developer word's scan): the lanes registered.
int autoseq_scan();
// The end points of every registry track's lists: in save mode set to the rest values (the
// changes kept for the save's end) and the side file's rest list replaced; else only told.
void autoseq_sync_ends(bool save);
