// The USB rate converter fed what a gadget may deliver: any channel count, any sample values,
// chunks of any size, with drops, trims and reads in between. The FIFO's bookkeeping must hold.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "audio/u48.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  uint32_t channels = 1 + data[0] % 32;
  bool capture = data[1] & 1;
  uint32_t fifo = 1 + (uint32_t(data[2]) << 3 | data[3] >> 5);
  u48_converter* c = capture ? u48_new(channels, 48000, 44100, 5, fifo, 0) : u48_new(channels, 44100, 48000, 3, fifo, 1);
  if (!c) return 0;
  data += 4;
  size -= 4;
  uint64_t dropped = 0;
  while (size >= 2) {
    uint32_t frames = data[0] % 200, op = data[1] % 4;
    data += 2;
    size -= 2;
    size_t bytes = size_t(frames) * channels * 4;
    if (bytes > size) {
      frames = uint32_t(size / (size_t(channels) * 4));
      bytes = size_t(frames) * channels * 4;
    }
    int32_t* in = static_cast<int32_t*>(malloc(bytes + 4));
    memcpy(in, data, bytes);
    data += bytes;
    size -= bytes;
    uint32_t before = u48_fill(c);
    uint32_t taken = u48_push(c, in, frames, capture, &dropped);
    free(in);
    if (taken > frames || u48_fill(c) > u48_capacity(c) || (!capture && u48_fill(c) < before)) abort();
    const int32_t* p;
    uint32_t k = u48_peek(c, &p);
    if (k > u48_fill(c)) abort();
    if (op == 1) u48_consume(c, k / 2 + 1);
    if (op == 2) u48_trim(c, frames);
    if (op == 3) u48_reset(c);
    if (u48_fill(c) + u48_space(c) != u48_capacity(c)) abort();
  }
  u48_free(c);
  return 0;
}
