// The stock input stage and its recording properties.
#include "input.h"

#include <cstddef>
#include <cstdio>

#include "commands.h"
#include "core/builds/layout.h"
#include "stock.h"

namespace {

constexpr int kFrames = 128;

// The input program's insert chain: while on, its effect halves the signal.
struct StockInsertChain {
  uint8_t on = 0;
};

// The block reaches left and right through buffers, which point into this same object, so a copy
// would still write to the original's samples.
struct InputStage {
  float captured[2][kFrames];
  float left[kFrames], right[kFrames];
  float* buffers[2] = {left, right};
  StockAudioBlock block{2, 1, buffers};
  StockInsertChain chain;
  int frames = 0;
};
InputStage stage;

}  // namespace

// Made on the first call and kept for the life of the process, so callers share one object.
AudioRecordingProperties* input_recording_props() {
  static auto* props = new AudioRecordingProperties();
  return props;
}

// The Input Config screen's Source knob writes through this.
STOCK void stock_set_input_source(AudioRecordingProperties* props, int value) {
  // Release store, paired with the acquire load in input_dump.
  if (props) __atomic_store_n(&props->input_selection, value, __ATOMIC_RELEASE);
}

// Halves the samples in place; a block flagged silent is left alone, as is any block while bit 0
// of on is clear.
STOCK void stock_insert_process(StockInsertChain* chain, StockAudioBlock* block, int frames) {
  if (!(chain->on & 1) || (block->flags & 1)) return;
  for (uint32_t c = 0; c < block->channels; c++)
    for (int i = 0; i < frames; i++) block->buffers[c][i] *= 0.5f;
}

STOCK void stock_input_render(InputStage* s, StockAudioBlock* block, int frames) {
  bool sound = false;
  for (int i = 0; i < frames; i++) {
    block->buffers[0][i] = s->captured[0][i];
    block->buffers[1][i] = s->captured[1][i];
    sound |= s->captured[0][i] != 0 || s->captured[1][i] != 0;
  }
  // Bit 0 marks silence, set only when both channels are exactly zero in every frame. It must be
  // written before the insert runs, which reads it and would otherwise act on the previous block's
  // state.
  block->flags = sound ? 0 : 1;
  stock_insert_process(&s->chain, block, frames);
}

// Frame i sits at 2i and 2i + 1. Dividing by 2^31 scales the integers to -1..1: 1073741824 becomes
// 0.5, then 0.25 after the insert when the chain is on.
void input_stage_render(const int32_t* interleaved, int frames) {
  for (int i = 0; i < frames && i < kFrames; i++) {
    stage.captured[0][i] = float(interleaved[2 * i]) / 2147483648.0f;
    stage.captured[1][i] = float(interleaved[2 * i + 1]) / 2147483648.0f;
  }
  stock_input_render(&stage, &stage.block, frames);
}

const StockAudioBlock* input_block() { return &stage.block; }

void input_dump() {
  printf("input selection=%d\n", __atomic_load_n(&input_recording_props()->input_selection, __ATOMIC_ACQUIRE));
}

namespace {

int input_source(const char* args) {
  int value;
  // Without a number the selection stays as it was.
  if (sscanf(args, "%d", &value) != 1) return 0;
  stock_set_input_source(input_recording_props(), value);
  return 1;
}

namespace L = stock_layout;
static_assert(offsetof(AudioRecordingProperties, input_selection) == L::rec_input_selection &&
              offsetof(AudioRecordingProperties, monitor_mode) == L::rec_monitor_mode &&
              offsetof(AudioRecordingProperties, route) == L::rec_route);
static_assert(offsetof(StockInsertChain, on) == L::chain_on);

}  // namespace

const sim_command input_commands[] = {
    {"input-source", input_source},
    {nullptr, nullptr},
};
