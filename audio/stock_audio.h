// The stock audio block of this build, as the stock's audio code hands it around: read on the
// audio threads by the library's hooks.
#pragma once
#include <cstdint>

struct stock_audio_block {
  uint32_t channels;
  int32_t frames;
  uint8_t flags;  // bit 0: the block is silent (still empty)
  float** buffers;
};
