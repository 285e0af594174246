/*
 * Turns a WAV stream into interleaved stereo floats at kOutputRate, and stereo floats back into
 * dithered 16-bit samples. Reading walks the chunks to the sample data, checks the format, loads
 * the bytes, decodes them and resamples if the rate differs. Helpers report failure by returning a
 * message or a null pointer, and wav_read makes any failure fatal. The sinc table, filled on first
 * use, and the dither generator's state are shared by all calls without a lock.
 */
#include "stemcut/wav.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "stemcut/stemcut.h"

namespace {

constexpr int kTableSteps = 512;  // table points per zero crossing
constexpr int kZeroCrossings = 32;
// Interpolation reads entries a and a + 1. Positions from 512 x 32 = 16,384 up are skipped, so the
// highest read is entry 16,384 of 16,386.
constexpr int kTableSize = kTableSteps * kZeroCrossings + 2;
constexpr int kMaxSeconds = 180;

float sinc_table[kTableSize];
bool sinc_table_ready;
// Carries on from one write to the next, across outputs too, so the exact noise in a file depends
// on the order of the writes.
uint32_t dither_state = 22222;

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t le32(const uint8_t* p) {
  // The top byte is widened first because a value of 0x80 or more shifted by 24 does not fit a
  // signed int.
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

struct wav_format {
  bool seen;  // a usable "fmt " chunk came before "data"
  int tag;
  int channels;
  uint32_t rate;
  int bits;
};

// A short read fails; a skip past the end is noticed by the next read.
bool read_exact(FILE* f, void* buf, size_t n) { return fread(buf, 1, n, f) == n; }

const char* read_fmt(FILE* f, uint32_t size, wav_format* fmt) {
  if (size < 16) return "bad fmt chunk";
  uint8_t body[40] = {};
  // Takes at most 40 bytes and skips the rest, leaving the stream at the end of the chunk's
  // declared size.
  const size_t want = size < sizeof body ? size : sizeof body;
  if (fread(body, 1, want, f) < 16) return "bad fmt chunk";
  fseek(f, static_cast<long>(size - want), SEEK_CUR);
  fmt->seen = true;
  fmt->tag = le16(body);
  fmt->channels = le16(body + 2);
  fmt->rate = le32(body + 4);
  fmt->bits = le16(body + 14);
  // The extensible format keeps the real tag in the first two bytes of its subformat field, at
  // offset 24, so the chunk must declare at least 26 bytes.
  if (fmt->tag == 0xFFFE && size >= 26) fmt->tag = le16(body + 24);
  return nullptr;
}

// Walks the chunks up to "data" and stores its size with the format seen before it.
const char* find_data(FILE* f, wav_format* fmt, uint32_t* data_size) {
  uint8_t riff[12];
  if (!read_exact(f, riff, sizeof riff) || memcmp(riff, "RIFF", 4) || memcmp(riff + 8, "WAVE", 4))
    return "not a WAV";
  for (;;) {
    uint8_t head[8];
    if (!read_exact(f, head, sizeof head)) return "WAV has no data chunk";
    const uint32_t size = le32(head + 4);
    if (!memcmp(head, "data", 4)) {
      *data_size = size;
      // The stream now stands on the first sample byte, where read_data takes over.
      return nullptr;
    }
    if (!memcmp(head, "fmt ", 4)) {
      if (const char* error = read_fmt(f, size, fmt)) return error;
    } else {
      fseek(f, size, SEEK_CUR);
    }
    // Chunks are padded to an even length: one of 5 bytes occupies 6, and without this step the
    // next header would be read one byte early.
    if (size & 1) fseek(f, 1, SEEK_CUR);
  }
}

// Must pass before anything is computed from the format: it guarantees non-zero channels, bits and
// rate, which the caller and resample divide by, and leaves decode only the sample types it
// handles.
const char* check_format(const wav_format& fmt) {
  if (!fmt.seen) return "data before fmt";
  if (fmt.rate < 8000 || fmt.rate > 384000) return "unsupported sample rate";
  if (fmt.channels == 0) return "only mono or stereo input (the fmt chunk declares 0 channels)";
  if (fmt.channels != 1 && fmt.channels != 2) return "only mono or stereo input";
  const bool pcm = fmt.tag == 1 && (fmt.bits == 16 || fmt.bits == 24 || fmt.bits == 32);
  const bool ieee = fmt.tag == 3 && fmt.bits == 32;
  if (!pcm && !ieee) return "unsupported sample format";
  return nullptr;
}

// Float samples beyond full scale are clamped to it and those that are no number become
// silence, so one bad value cannot spread through the transforms into every output sample.
float decode(const uint8_t* p, const wav_format& fmt) {
  if (fmt.tag == 3) {
    float v;
    uint32_t bits = le32(p);
    memcpy(&v, &bits, sizeof v);
    if (!std::isfinite(v)) return 0.0f;
    return v > 1.0f ? 1.0f : v < -1.0f ? -1.0f : v;
  }
  switch (fmt.bits) {
    case 16: return static_cast<int16_t>(le16(p)) * 0x1p-15f;
    case 24: {
      // The three bytes go into the top of the word so that their sign bit becomes bit 31:
      // 0x800000 turns into 0x80000000, which scales to -1.0.
      const uint32_t top = p[0] << 8 | p[1] << 16 | static_cast<uint32_t>(p[2]) << 24;
      return static_cast<int32_t>(top) * 0x1p-31f;
    }
    default: return static_cast<int32_t>(le32(p)) * 0x1p-31f;
  }
}

// Reads up to size bytes of the data chunk. The buffer grows with what the file actually
// holds, so a small file that declares a huge chunk costs only its own size.
uint8_t* read_data(FILE* f, uint32_t size, size_t* got) {
  constexpr size_t kFirstRead = size_t{1} << 20;
  size_t capacity = size < kFirstRead ? size : kFirstRead, have = 0;
  // malloc(0) may return null, which the caller would report as out of memory instead of empty
  // input.
  auto* data = static_cast<uint8_t*>(malloc(capacity ? capacity : 1));
  if (!data) return nullptr;
  while (have < size) {
    if (have == capacity) {
      // Doubles up to the declared size, compared by subtraction so nothing overflows: 3 MiB grows
      // as 1, 2, then 3 MiB.
      capacity = size - capacity < capacity ? size : 2 * capacity;
      auto* bigger = static_cast<uint8_t*>(realloc(data, capacity));
      if (!bigger) {
        free(data);
        return nullptr;
      }
      data = bigger;
    }
    const size_t n = fread(data + have, 1, capacity - have, f);
    have += n;
    if (have < capacity) break;  // end of file or a read error: the frames present count
  }
  *got = have;
  return data;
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
    // Maps x = 0 .. 32 to the right half of a Blackman window, u = 0.5 .. 1, so the weight falls
    // from 1 at the centre to 0 at the last crossing.
    const double u = (1 + x / kZeroCrossings) / 2;
    const double w = 0.42 - 0.5 * std::cos(2 * M_PI * u) + 0.08 * std::cos(4 * M_PI * u);
    sinc_table[k] = static_cast<float>(sinc * w);
  }
  sinc_table_ready = true;
}

// The 44,100 Hz version of the interleaved stereo frames at rate; nullptr when it has no frames
// or cannot be allocated (error says which). The input stays the caller's.
float* resample(const float* in, long* frames, int rate, const char** error) {
  fill_sinc_table();
  const long in_frames = *frames;
  const double d = static_cast<double>(rate) / kOutputRate;
  // Going down in rate, the passband shrinks to stay below the output's Nyquist frequency: 48,000
  // Hz gives d = 1.088 and a cutoff of 0.891 of the input's.
  const float cutoff = d > 1 ? static_cast<float>(0.97 / d) : 0.97f;
  // Exact integer arithmetic: a floating quotient loses the last frame (48,000 -> 44,099).
  const long out_frames = static_cast<long>(static_cast<int64_t>(in_frames) * kOutputRate / rate);
  *error = "empty input";
  if (out_frames == 0) return nullptr;
  // A lower cutoff stretches the kernel over more input frames: 32 / 0.891 = 35.9, so 36 on each
  // side.
  const long half_width = static_cast<long>(kZeroCrossings / cutoff) + 1;

  float* out = static_cast<float*>(malloc(out_frames * 2 * sizeof(float)));
  *error = "out of memory";
  if (!out) return nullptr;
  for (long j = 0; j < out_frames; j++) {
    const double t = j * d;
    const long centre = static_cast<long>(t);
    const long first = centre - half_width > 0 ? centre - half_width : 0;
    const long last = centre + half_width < in_frames - 1 ? centre + half_width : in_frames - 1;
    double left = 0, right = 0, weight = 0;
    for (long i = first; i <= last; i++) {
      // Distance in input frames times the cutoff counts zero crossings, and times kTableSteps
      // gives a fractional table position, interpolated linearly below.
      const float p = std::fabs(static_cast<float>(i - t) * cutoff) * kTableSteps;
      // half_width is rounded up, so the outermost frames can lie past the table's end: 36 x 0.891
      // = 32.08 crossings.
      if (p >= kTableSteps * kZeroCrossings) continue;
      const int a = static_cast<int>(p);
      const float g = sinc_table[a] + (p - a) * (sinc_table[a + 1] - sinc_table[a]);
      left += g * in[2 * i];
      right += g * in[2 * i + 1];
      weight += g;
    }
    // Dividing by the summed weights keeps the gain at one, also near the ends, where part of the
    // kernel falls outside the input.
    out[2 * j] = weight != 0 ? static_cast<float>(left / weight) : 0;
    out[2 * j + 1] = weight != 0 ? static_cast<float>(right / weight) : 0;
  }
  *frames = out_frames;
  return out;
}

}  // namespace

// On success the caller owns the malloc'd samples and error is null. On failure the result is null
// and error holds a constant message.
float* wav_read_stream(FILE* f, long* frames_out, const char** error) {
  wav_format fmt = {};
  uint32_t data_size = 0;
  if ((*error = find_data(f, &fmt, &data_size))) return nullptr;
  if ((*error = check_format(fmt))) return nullptr;
  const int frame_bytes = fmt.bits / 8 * fmt.channels;
  *error = "file too long (max 3 min)";
  // The limit applies to the declared size, before any sample memory is allocated.
  if (data_size / frame_bytes > static_cast<uint64_t>(kMaxSeconds) * fmt.rate) return nullptr;

  size_t got = 0;
  uint8_t* raw = read_data(f, data_size, &got);
  *error = "out of memory";
  if (!raw) return nullptr;
  // A trailing partial frame is dropped: 10 bytes of 4-byte frames make 2 frames.
  const long frames = static_cast<long>(got / frame_bytes);
  float* samples = static_cast<float*>(malloc((frames ? frames : 1) * 2 * sizeof(float)));
  if (!samples) {
    free(raw);
    return nullptr;
  }
  const int sample_bytes = fmt.bits / 8;
  for (long i = 0; i < frames; i++) {
    const uint8_t* p = raw + i * frame_bytes;
    samples[2 * i] = decode(p, fmt);
    // Mono is copied to both channels, so everything after this handles stereo only.
    samples[2 * i + 1] = fmt.channels == 2 ? decode(p + sample_bytes, fmt) : samples[2 * i];
  }
  free(raw);

  *frames_out = frames;
  *error = data_size > 0 && got == 0 ? "empty input (the data chunk lies past the end of the file)"
                                     : "empty input";
  if (frames == 0) {
    free(samples);
    return nullptr;
  }
  *error = nullptr;
  if (fmt.rate == kOutputRate) return samples;
  float* resampled = resample(samples, frames_out, static_cast<int>(fmt.rate), error);
  free(samples);
  // resample leaves its last message in error even when it succeeds.
  if (resampled) *error = nullptr;
  return resampled;
}

float* wav_read(const char* path, long* frames) {
  FILE* f = fopen(path, "rb");
  if (!f) stemcut_fatal("cannot open input %s: %s", path, strerror(errno));
  struct stat st;
  // Opening a directory for reading can succeed, and the failed read would then be reported as
  // "not a WAV".
  if (fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode))
    stemcut_fatal("cannot open input %s: %s", path, strerror(EISDIR));
  const char* error = nullptr;
  float* samples = wav_read_stream(f, frames, &error);
  fclose(f);
  if (!samples) stemcut_fatal("%s", error);
  return samples;
}

// Returns 0, or an errno value at the first short write, after which the remaining samples are not
// attempted.
int pcm16_write_dithered(FILE* file, const float* samples, long frames) {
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
      // The difference of two 24-bit draws, scaled by 2^-24, is triangular noise strictly between
      // -1 and 1 output steps.
      const float v = samples[start + i] * 32767.0f + static_cast<float>(r1 - r2) * 0x1p-24f;
      long rounded = std::lrint(v);
      // Dither can push a full-scale sample over the edge: 32,767 + 0.7 rounds to 32,768, which
      // would wrap to -32,768 as 16 bits.
      if (rounded > 32767) rounded = 32767;
      if (rounded < -32768) rounded = -32768;
      const int16_t s = static_cast<int16_t>(rounded);
      // Bytes are stored low first, as WAV needs, whatever the machine's byte order.
      bytes[2 * i] = static_cast<uint8_t>(s & 0xFF);
      bytes[2 * i + 1] = static_cast<uint8_t>((s >> 8) & 0xFF);
    }
    if (fwrite(bytes, 2, n, file) != static_cast<size_t>(n)) return errno ? errno : EIO;
  }
  return 0;
}
