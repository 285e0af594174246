// The stock input stage: the codec capture rendered as a float block through the input
// program's insert chain, and the recording properties (input source, monitor mode, route).
#pragma once
#include <cstdint>

#include "audio_block.h"

struct AudioRecordingProperties {
  int32_t input_selection = 0;  // 0 Mic, 1 Rear, 4 Resample, 5 USB, 8 Rear+USB
  int32_t monitor_mode = 0;     // 1: Monitor Auto on the Pad FX screen
  int32_t route = 0;
};

AudioRecordingProperties* input_recording_props();
// One period of the codec capture (S32 stereo) through the stock input stage.
void input_stage_render(const int32_t* interleaved, int frames);
const StockAudioBlock* input_block();
void input_dump();
