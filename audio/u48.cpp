#include "audio/u48.h"

#include <speex/speex_resampler.h>

#include <cstdlib>
#include <cstring>
#include <numeric>

struct u48_converter {
  // With silence skip, one resampler per channel, so a resuming channel is reset alone;
  // without, one for all channels (rs[0]): one filter table, fewer cache misses.
  SpeexResamplerState* rs[kU48MaxChannels];
  uint32_t resamplers;
  uint32_t channels, in_rate, out_rate;
  int silence_skip;
  int32_t* fifo;
  uint32_t capacity, mask, read, fill;
  float* in_chunk;   // kU48Chunk x channels
  float* out_chunk;  // out_frames x channels
  uint32_t out_frames;
  float zeros[kU48Chunk];  // what a resuming channel is fed to catch up
  uint32_t zero_count[kU48MaxChannels];
  uint8_t silent[kU48MaxChannels];
  uint32_t threshold;  // zeros in a row before a channel is skipped: two filter lengths
  uint32_t active;
  uint32_t cycle;      // input frames after which the resampler's phase repeats (147 for 44.1 -> 48)
  uint64_t fed;        // input frames channel 0 took since the reset
};

namespace {

// Scaling by powers of two is exact in float, so these round only where float must.
constexpr float kToFloat = 1.0f / 2147483648.0f;

int32_t to_s32(float x) {
  if (x >= 1.0f) return 2147483647;
  if (x <= -1.0f) return INT32_MIN;
  return int32_t(x * 2147483648.0f);  // toward zero
}

// Channel ch's resampler and its index there.
void resample(u48_converter* c, uint32_t ch, const float* in, spx_uint32_t* in_len, float* out, spx_uint32_t* out_len) {
  bool own = c->resamplers > 1;
  speex_resampler_process_float(c->rs[own ? ch : 0], own ? 0 : ch, in, in_len, out, out_len);
}

void start_resampler(SpeexResamplerState* rs) {
  speex_resampler_reset_mem(rs);
  speex_resampler_skip_zeros(rs);
}

// A channel that was silent, brought to where channel 0 stands. Its input was zeros all along,
// so a fresh resampler fed zeros to the same phase of the cycle (and, once channel 0 is a
// cycle in, one cycle more: past the skipped start and with a full history) is the same
// resampler, bit for bit, as one that was never skipped.
void resume(u48_converter* c, uint32_t ch) {
  SpeexResamplerState* rs = c->rs[ch];
  start_resampler(rs);
  uint64_t behind = c->fed % c->cycle + (c->fed >= c->cycle ? c->cycle : 0);
  speex_resampler_set_input_stride(rs, 1);
  while (behind > 0) {
    spx_uint32_t in = behind < kU48Chunk ? spx_uint32_t(behind) : kU48Chunk, out = c->out_frames;
    speex_resampler_process_float(rs, 0, c->zeros, &in, c->out_chunk + ch, &out);
    if (in == 0) break;
    behind -= in;
  }
  speex_resampler_set_input_stride(rs, c->channels);
  c->silent[ch] = 0;
}

// Which channels after the first are silent in this chunk: a loud one resumes before the
// chunk is resampled; one whose zeros reach the threshold is skipped from the next chunk on,
// so the filter's tail of its last sound still comes out whole.
void track_silence(u48_converter* c, const int32_t* in, uint32_t d, uint8_t* going_silent) {
  for (uint32_t ch = 1; ch < c->channels; ch++) {
    bool loud = false;
    for (uint32_t i = 0; i < d && !loud; i++) loud = in[size_t(i) * c->channels + ch] != 0;
    going_silent[ch] = 0;
    if (loud) {
      c->zero_count[ch] = 0;
      if (c->silent[ch]) resume(c, ch);
    } else if (!c->silent[ch]) {
      c->zero_count[ch] += d;
      going_silent[ch] = c->zero_count[ch] >= c->threshold;
    }
  }
}

void apply_silence(u48_converter* c, const uint8_t* going_silent) {
  uint32_t active = 1;
  for (uint32_t ch = 1; ch < c->channels; ch++) {
    if (going_silent[ch]) c->silent[ch] = 1;
    if (!c->silent[ch]) active++;
  }
  c->active = active;
}

void drop_oldest(u48_converter* c, uint32_t frames) {
  if (frames > c->fill) frames = c->fill;
  c->read = (c->read + frames) & c->mask;
  c->fill -= frames;
}

}  // namespace

u48_converter* u48_new(uint32_t channels, uint32_t in_rate, uint32_t out_rate, int quality, uint32_t fifo_frames,
                       int silence_skip) {
  if (channels < 1 || channels > kU48MaxChannels || !in_rate || !out_rate || fifo_frames < 1 ||
      fifo_frames > kU48MaxFifo)
    return nullptr;
  auto* c = static_cast<u48_converter*>(calloc(1, sizeof(u48_converter)));
  if (!c) return nullptr;
  c->channels = channels;
  c->in_rate = in_rate;
  c->out_rate = out_rate;
  c->silence_skip = silence_skip ? 1 : 0;
  c->capacity = 1;
  while (c->capacity < fifo_frames) c->capacity <<= 1;
  c->mask = c->capacity - 1;
  c->out_frames = uint32_t(uint64_t(out_rate) * kU48Chunk / in_rate + 8);
  c->cycle = in_rate / std::gcd(in_rate, out_rate);
  c->fifo = static_cast<int32_t*>(calloc(size_t(c->capacity) * channels, sizeof(int32_t)));
  c->in_chunk = static_cast<float*>(calloc(size_t(kU48Chunk) * channels, sizeof(float)));
  c->out_chunk = static_cast<float*>(calloc(size_t(c->out_frames) * channels, sizeof(float)));
  bool ok = c->fifo && c->in_chunk && c->out_chunk;
  c->resamplers = c->silence_skip ? channels : 1;
  for (uint32_t r = 0; ok && r < c->resamplers; r++) {
    int err = 0;
    c->rs[r] = speex_resampler_init(c->silence_skip ? 1 : channels, in_rate, out_rate, quality, &err);
    ok = c->rs[r] && err == 0;
    if (ok) {
      speex_resampler_set_input_stride(c->rs[r], channels);
      speex_resampler_set_output_stride(c->rs[r], channels);
      speex_resampler_skip_zeros(c->rs[r]);
    }
  }
  if (!ok) {
    u48_free(c);
    return nullptr;
  }
  c->threshold = uint32_t(4 * u48_latency(c));
  c->active = channels;
  return c;
}

void u48_free(u48_converter* c) {
  if (!c) return;
  for (SpeexResamplerState* rs : c->rs)
    if (rs) speex_resampler_destroy(rs);
  free(c->fifo);
  free(c->in_chunk);
  free(c->out_chunk);
  free(c);
}

void u48_reset(u48_converter* c) {
  c->read = c->fill = 0;
  for (uint32_t r = 0; r < c->resamplers; r++) start_resampler(c->rs[r]);
  for (uint32_t ch = 0; ch < c->channels; ch++) {
    c->zero_count[ch] = 0;
    c->silent[ch] = 0;
  }
  c->fed = 0;
  c->active = c->channels;
}

uint32_t u48_push(u48_converter* c, const int32_t* in, uint32_t n, int drop, uint64_t* dropped) {
  const uint32_t ch_count = c->channels;
  uint32_t consumed = 0;
  while (consumed < n) {
    uint32_t d = n - consumed < kU48Chunk ? n - consumed : kU48Chunk;
    if (!drop) {
      uint32_t space = c->capacity - c->fill;
      // 64-bit: rate x space passes 32 bits at about 97,000 frames of space
      if (space < 2 || uint64_t(c->in_rate) * (space - 1) < c->out_rate) break;
      uint64_t fits = uint64_t(c->in_rate) * (space - 1) / c->out_rate;
      if (fits < d) d = uint32_t(fits);
    }
    const int32_t* chunk = in + size_t(consumed) * ch_count;
    uint8_t going_silent[kU48MaxChannels];
    if (c->silence_skip) track_silence(c, chunk, d, going_silent);
    for (size_t i = 0; i < size_t(d) * ch_count; i++) c->in_chunk[i] = float(chunk[i]) * kToFloat;

    spx_uint32_t used = d, k = c->out_frames;
    resample(c, 0, c->in_chunk, &used, c->out_chunk, &k);
    for (uint32_t ch = 1; ch < ch_count; ch++) {
      spx_uint32_t got = 0;
      if (!c->silent[ch]) {
        spx_uint32_t in_len = d;
        got = k;
        resample(c, ch, c->in_chunk + ch, &in_len, c->out_chunk + ch, &got);
      }
      for (uint32_t i = got; i < k; i++) c->out_chunk[size_t(i) * ch_count + ch] = 0.0f;
    }
    c->fed += used;
    if (c->silence_skip) apply_silence(c, going_silent);

    uint32_t space = c->capacity - c->fill, first = 0;
    if (k > space) {
      drop_oldest(c, k - space);
      if (dropped) *dropped += k - space;
      // a FIFO smaller than one chunk's output keeps the chunk's newest frames
      if (k > c->capacity) first = k - c->capacity;
    }
    uint32_t at = (c->read + c->fill) & c->mask;
    for (uint32_t i = first; i < k; i++, at = (at + 1) & c->mask)
      for (uint32_t ch = 0; ch < ch_count; ch++)
        c->fifo[size_t(at) * ch_count + ch] = to_s32(c->out_chunk[size_t(i) * ch_count + ch]);
    c->fill += k - first;
    consumed += used;
    if (used == 0) break;
  }
  return consumed;
}

uint32_t u48_peek(u48_converter* c, const int32_t** out) {
  uint32_t to_end = c->capacity - c->read;
  *out = c->fifo + size_t(c->read) * c->channels;
  return c->fill < to_end ? c->fill : to_end;
}

void u48_consume(u48_converter* c, uint32_t frames) { drop_oldest(c, frames); }

uint32_t u48_trim(u48_converter* c, uint32_t frames) {
  if (c->fill <= frames) return 0;
  uint32_t excess = c->fill - frames;
  drop_oldest(c, excess);
  return excess;
}

uint32_t u48_fill(const u48_converter* c) { return c->fill; }
uint32_t u48_space(const u48_converter* c) { return c->capacity - c->fill; }
uint32_t u48_capacity(const u48_converter* c) { return c->capacity; }
int u48_latency(const u48_converter* c) { return speex_resampler_get_input_latency(c->rs[0]); }
uint32_t u48_active(const u48_converter* c) { return c->active; }
