// The stock audio block: a channel count, a flags byte and the channels' float buffers.
#pragma once
#include <cstdint>

struct StockAudioBlock {
  uint32_t channels;
  uint8_t flags;  // bit 0: silent (still empty)
  float** buffers;
};
