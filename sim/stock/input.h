// The stock input stage: what the recording screens set (input source, monitor mode, route).
#pragma once
#include <cstdint>

struct AudioRecordingProperties {
  int32_t input_selection = 0;  // 0 Mic, 1 Rear, 4 Resample, 5 USB, 8 Rear+USB
  int32_t monitor_mode = 0;     // 1: Monitor Auto on the Pad FX screen
  int32_t route = 0;
};

AudioRecordingProperties* input_recording_props();
void input_dump();
