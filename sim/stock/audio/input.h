// The stock input stage and its recording properties: the capture block (codec pair, USB pair)
// tapped into the stage, rendered as a float block through the input program's insert chain;
// and the two Source knobs (Input Config, Sample Record) that pick the input source.
#pragma once
#include <cstdint>

#include "sim/stock/audio/audio_block.h"

struct StockSwitchCell;
struct AudioRecordingProperties {
  int32_t input_selection = 0;  // 0 Mic, 1 Rear, 2 Rear L, 3 Rear R, 4 Resample, 5 USB, 6 USB L, 7 USB R
  int32_t monitor_mode = 0;     // 1: Monitor Auto on the Pad FX screen
  int32_t route = 0;
  StockSwitchCell* looper_k2 = nullptr;  // the Looper's K2 (Seq or Free)
};

// A knob's value cell, and the methods table a knob or converter begins with: slot 2 turns a
// choice into the cell's value.
struct StockKnobCell {
  float value;
};
struct StockKnobMethods {
  const void* unused[2];
  float (*convert)(const void* self, float choice);
};

// The Input Config screen's Source knob: its range and value cell (a choice, passed through).
struct StockSourceKnob {
  const StockKnobMethods* methods;
  double min, max;
  StockKnobCell cell;
};
struct InputConfigPage {
  AudioRecordingProperties* props;
  StockSourceKnob* source;
};

// The Sample Record screen's Source parameter: {minimum, maximum, step, fourth value}, a converter
// that keeps the choice normalised to the range in the value cell.
struct StockSourceParam;
struct StockChoiceConverter {
  const StockKnobMethods* methods;
  const StockSourceParam* param;
};
struct StockSourceParam {
  double range[4];
  StockChoiceConverter converter;
  StockKnobCell cell;
};
struct SampleRecordPage {
  AudioRecordingProperties* props;
  StockSourceParam* source;
};

AudioRecordingProperties* input_recording_props();
StockSourceParam* input_sr_source();
// One period of the captures: the codec (S32 stereo) and the USB host (S32 stereo) through the
// stock input tap.
void input_stage_render(const int32_t* codec, const int32_t* usb, int frames);
const StockAudioBlock* input_block();
void input_dump();
