// A rate converter with a frame FIFO behind it, for the USB gadget at 48 kHz: S32 interleaved
// frames in, resampled (speexdsp, one resampler per channel) into a power-of-two FIFO of S32
// frames. One thread at a time uses a converter; nothing here locks or allocates after u48_new.
#pragma once
#include <cstdint>

struct u48_converter;

constexpr uint32_t kU48MaxChannels = 32;
constexpr uint32_t kU48MaxFifo = 1u << 20;
constexpr uint32_t kU48Chunk = 128;  // input frames resampled at a time

// Null when channels is outside 1..32, a rate is 0, fifo_frames is outside 1..1,048,576, or
// an allocation or the resampler fails. silence_skip: channels after the first are not
// resampled while silent.
u48_converter* u48_new(uint32_t channels, uint32_t in_rate, uint32_t out_rate, int quality, uint32_t fifo_frames,
                       int silence_skip);
void u48_free(u48_converter* c);
void u48_reset(u48_converter* c);
// Frames consumed. Without drop_oldest it takes only what the FIFO has room for; with it the
// oldest frames make room and their count is added to *dropped (when given).
uint32_t u48_push(u48_converter* c, const int32_t* frames, uint32_t n, int drop_oldest, uint64_t* dropped);
uint32_t u48_peek(u48_converter* c, const int32_t** out);
void u48_consume(u48_converter* c, uint32_t frames);
uint32_t u48_trim(u48_converter* c, uint32_t frames);
uint32_t u48_fill(const u48_converter* c);
uint32_t u48_space(const u48_converter* c);
uint32_t u48_capacity(const u48_converter* c);
int u48_latency(const u48_converter* c);
uint32_t u48_active(const u48_converter* c);
