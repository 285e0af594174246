// The stock audio block: a channel count, its frame count, a flags byte and the channels' float
// buffers.
#pragma once
#include <cstdint>
#include <vector>

struct StockAudioBlock {
  uint32_t channels;
  int32_t frames;
  uint8_t flags;  // bit 0: silent (still empty)
  float** buffers;
};

// A WAV file (16-bit, 32-bit or float; any channel count) as 32-bit stereo frames (channels 0
// and 1); empty, with the error printed, when it cannot be read.
std::vector<int32_t> read_wav_stereo(const char* path);
