// A Looper take's end, as the stock has it: the recorder stops into a take result record, the
// take is written as a WAV file and loaded back, and its region is made (take_load.cpp).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct StockRecorder;
struct StockSwitchCell;

// What the completion puts into the pad: the frames the stock kept and the region's end frame.
struct take_loaded {
  std::vector<float> frames;
  int64_t region_end;
  std::string path;
};
take_loaded take_stop(StockRecorder* recorder, int number, const std::vector<float>& frames);
// The Looper's K2 value (Seq 1, Free 0), reached through the recording properties.
StockSwitchCell* take_k2();
