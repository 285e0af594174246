// The stock Monitor switch and what listens to it (the speaker rule, the monitor listener), and
// the main volume that the stock gain stage applies.
#pragma once
#include <cstdint>

struct StockMainVolume {
  uint32_t id;
  float volume;  // linear
};

StockMainVolume* main_volume();
// While the stock Monitor is on, the stock mixes the input into its own output.
bool monitor_stock_mixes();
void monitor_start();  // the objects, built on the UI thread once the application runs
void monitor_dump();
