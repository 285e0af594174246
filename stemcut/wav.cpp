#include "stemcut/wav.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "stemcut/stemcut.h"

namespace {

constexpr int kTableSteps = 512;  // table points per zero crossing
constexpr int kZeroCrossings = 32;
constexpr int kTableSize = kTableSteps * kZeroCrossings + 2;
constexpr int kMaxSeconds = 180;

float sinc_table[kTableSize];
bool sinc_table_ready;
uint32_t dither_state = 22222;

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t le32(const uint8_t* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

struct wav_format {
  int tag;
  int channels;
  uint32_t rate;
  int bits;
};

// A short read fails; a skip past the end is noticed by the next read.
bool read_exact(FILE* f, void* buf, size_t n) { return fread(buf, 1, n, f) == n; }

void read_fmt(FILE* f, uint32_t size, wav_format* fmt) {
  if (size < 16) stemcut_fatal("bad fmt chunk");
  uint8_t body[40] = {};
  const size_t want = size < sizeof body ? size : sizeof body;
  if (fread(body, 1, want, f) < 16) stemcut_fatal("bad fmt chunk");
  fseek(f, static_cast<long>(size - want), SEEK_CUR);
  fmt->tag = le16(body);
  fmt->channels = le16(body + 2);
  fmt->rate = le32(body + 4);
  fmt->bits = le16(body + 14);
  if (fmt->tag == 0xFFFE && size >= 26) fmt->tag = le16(body + 24);
}

// Walks the chunks up to "data" and returns its size with the format seen before it.
uint32_t find_data(FILE* f, wav_format* fmt) {
  uint8_t riff[12];
  if (!read_exact(f, riff, sizeof riff) || memcmp(riff, "RIFF", 4) || memcmp(riff + 8, "WAVE", 4))
    stemcut_fatal("not a WAV");
  for (;;) {
    uint8_t head[8];
    if (!read_exact(f, head, sizeof head)) stemcut_fatal("WAV has no data chunk");
    const uint32_t size = le32(head + 4);
    if (!memcmp(head, "data", 4)) return size;
    if (!memcmp(head, "fmt ", 4))
      read_fmt(f, size, fmt);
    else
      fseek(f, size, SEEK_CUR);
    if (size & 1) fseek(f, 1, SEEK_CUR);
  }
}

void check_format(const wav_format& fmt) {
  if (fmt.channels == 0) stemcut_fatal("data before fmt");
  if (fmt.rate < 8000 || fmt.rate > 384000) stemcut_fatal("unsupported sample rate");
  if (fmt.channels != 1 && fmt.channels != 2) stemcut_fatal("only mono or stereo input");
  const bool pcm = fmt.tag == 1 && (fmt.bits == 16 || fmt.bits == 24 || fmt.bits == 32);
  const bool ieee = fmt.tag == 3 && fmt.bits == 32;
  if (!pcm && !ieee) stemcut_fatal("unsupported sample format");
}

float decode(const uint8_t* p, const wav_format& fmt) {
  if (fmt.tag == 3) {
    float v;
    uint32_t bits = le32(p);
    memcpy(&v, &bits, sizeof v);
    return v;
  }
  switch (fmt.bits) {
    case 16: return static_cast<int16_t>(le16(p)) * 0x1p-15f;
    case 24: {
      const uint32_t top = p[0] << 8 | p[1] << 16 | static_cast<uint32_t>(p[2]) << 24;
      return static_cast<int32_t>(top) * 0x1p-31f;
    }
    default: return static_cast<int32_t>(le32(p)) * 0x1p-31f;
  }
}

void fill_sinc_table() {
  if (sinc_table_ready) return;
  for (int k = 0; k < kTableSize; k++) {
    const double x = static_cast<double>(k) / kTableSteps;
    if (x >= kZeroCrossings) {
      sinc_table[k] = 0;
      continue;
    }
    const double sinc = k == 0 ? 1.0 : std::sin(M_PI * x) / (M_PI * x);
    const double u = (1 + x / kZeroCrossings) / 2;
    const double w = 0.42 - 0.5 * std::cos(2 * M_PI * u) + 0.08 * std::cos(4 * M_PI * u);
    sinc_table[k] = static_cast<float>(sinc * w);
  }
  sinc_table_ready = true;
}

// Replaces the interleaved stereo frames at rate by their 44,100 Hz version (the input is freed).
float* resample(float* in, long* frames, int rate) {
  fill_sinc_table();
  const long in_frames = *frames;
  const double d = static_cast<double>(rate) / kOutputRate;
  const float cutoff = d > 1 ? static_cast<float>(0.97 / d) : 0.97f;
  // Exact integer arithmetic: a floating quotient loses the last frame (48,000 -> 44,099).
  const long out_frames = static_cast<long>(static_cast<int64_t>(in_frames) * kOutputRate / rate);
  if (out_frames == 0) stemcut_fatal("empty input");
  const long half_width = static_cast<long>(kZeroCrossings / cutoff) + 1;

  float* out = static_cast<float*>(malloc(out_frames * 2 * sizeof(float)));
  if (!out) stemcut_fatal("out of memory");
  for (long j = 0; j < out_frames; j++) {
    const double t = j * d;
    const long centre = static_cast<long>(t);
    const long first = centre - half_width > 0 ? centre - half_width : 0;
    const long last = centre + half_width < in_frames - 1 ? centre + half_width : in_frames - 1;
    double left = 0, right = 0, weight = 0;
    for (long i = first; i <= last; i++) {
      const float p = std::fabs(static_cast<float>(i - t) * cutoff) * kTableSteps;
      if (p >= kTableSteps * kZeroCrossings) continue;
      const int a = static_cast<int>(p);
      const float g = sinc_table[a] + (p - a) * (sinc_table[a + 1] - sinc_table[a]);
      left += g * in[2 * i];
      right += g * in[2 * i + 1];
      weight += g;
    }
    out[2 * j] = weight != 0 ? static_cast<float>(left / weight) : 0;
    out[2 * j + 1] = weight != 0 ? static_cast<float>(right / weight) : 0;
  }
  free(in);
  *frames = out_frames;
  return out;
}

}  // namespace

float* wav_read(const char* path, long* frames_out) {
  FILE* f = fopen(path, "rb");
  if (!f) stemcut_fatal("cannot open input");
  wav_format fmt = {};
  const uint32_t data_size = find_data(f, &fmt);
  check_format(fmt);
  const int frame_bytes = fmt.bits / 8 * fmt.channels;
  if (data_size / frame_bytes > static_cast<uint64_t>(kMaxSeconds) * fmt.rate)
    stemcut_fatal("file too long (max 3 min)");

  uint8_t* raw = static_cast<uint8_t*>(malloc(data_size ? data_size : 1));
  if (!raw) stemcut_fatal("out of memory");
  const long frames = static_cast<long>(fread(raw, 1, data_size, f) / frame_bytes);
  fclose(f);
  float* samples = static_cast<float*>(malloc((frames ? frames : 1) * 2 * sizeof(float)));
  if (!samples) stemcut_fatal("out of memory");
  const int sample_bytes = fmt.bits / 8;
  for (long i = 0; i < frames; i++) {
    const uint8_t* p = raw + i * frame_bytes;
    samples[2 * i] = decode(p, fmt);
    samples[2 * i + 1] = fmt.channels == 2 ? decode(p + sample_bytes, fmt) : samples[2 * i];
  }
  free(raw);

  *frames_out = frames;
  if (fmt.rate != kOutputRate) return resample(samples, frames_out, static_cast<int>(fmt.rate));
  if (frames == 0) stemcut_fatal("empty input");
  return samples;
}

void pcm16_write_dithered(FILE* file, const float* samples, long frames) {
  constexpr long kChunk = 4096;  // values per fwrite
  uint8_t bytes[kChunk * 2];
  const long values = frames * 2;
  for (long start = 0; start < values; start += kChunk) {
    const long n = values - start < kChunk ? values - start : kChunk;
    for (long i = 0; i < n; i++) {
      dither_state = dither_state * 1664525u + 1013904223u;
      const int32_t r1 = static_cast<int32_t>(dither_state >> 8);
      dither_state = dither_state * 1664525u + 1013904223u;
      const int32_t r2 = static_cast<int32_t>(dither_state >> 8);
      const float v = samples[start + i] * 32767.0f + static_cast<float>(r1 - r2) * 0x1p-24f;
      long rounded = std::lrint(v);
      if (rounded > 32767) rounded = 32767;
      if (rounded < -32768) rounded = -32768;
      const int16_t s = static_cast<int16_t>(rounded);
      bytes[2 * i] = static_cast<uint8_t>(s & 0xFF);
      bytes[2 * i + 1] = static_cast<uint8_t>((s >> 8) & 0xFF);
    }
    fwrite(bytes, 2, n, file);
  }
}
