// The stock Monitor switch and what listens to it (the speaker rule, the monitor listener), and
// the main volume that the stock gain stage applies.
#pragma once
#include <cstdint>

struct StockMainVolume {
  uint32_t id;
  float volume;  // linear
};

StockMainVolume* main_volume();
// The gain at which the stock mixes the input into its own output (before MAIN VOLUME): 0.9144,
// lowered by 4.5 dB by the speaker rule's second flag, while its Monitor is on; else 0.
float monitor_stock_gain();
void monitor_start();  // the objects, built on the UI thread once the application runs
void monitor_dump();
// Runs one audio period on the audio thread and waits for it (audio.cpp): what passes while a
// slow stock call runs.
void audio_period_within();
