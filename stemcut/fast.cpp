#include "stemcut/fast.h"

#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "stemcut/blas.h"
#include "stemcut/stemcut.h"
#include "stemcut/stft.h"
#include "stemcut/wav.h"

namespace {

constexpr int kModels = 4;  // vocals, drums, bass, other: model i serves PICK bit 2^i
constexpr int kLayers = 12;
constexpr int kEncoderLayers = 6;
constexpr int kKernelTaps = 25;  // 5 x 5
constexpr int kHeadTaps = 16;    // 4 x 4, dilation 2
constexpr int kHeadChannels = 2;

constexpr int kLayerChannels[kLayers][2] = {
    {2, 16},    {16, 32},  {32, 64},  {64, 128}, {128, 256}, {256, 512},
    {512, 256}, {512, 128}, {256, 64}, {128, 32}, {64, 16},   {32, 1}};

constexpr long model_values() {
  long n = 0;
  for (const auto& ch : kLayerChannels) n += kKernelTaps * ch[0] * ch[1] + 3 * ch[1];
  return n + kHeadTaps * kHeadChannels + kHeadChannels;
}
constexpr long kModelValues = model_values();
static_assert(kModelValues == 9823749);

constexpr int kHop = 1024;
constexpr int kBins = 1024;  // bins the networks see
constexpr int kSpecBins = kFftSize / 2 + 1;
constexpr int kBlockFrames = 512;
constexpr long kBlockPositions = static_cast<long>(kBlockFrames) * kHop;
constexpr int kCarryHops = kFftSize / kHop;
constexpr long kOlaPositions = kBlockPositions + kCarryHops * kHop;
constexpr long kLeadIn = kFftSize;  // output position p is input sample p - 4,096
constexpr long kMagValues = static_cast<long>(kBlockFrames) * kBins * 2;
constexpr long kSpecValues = static_cast<long>(kBlockFrames) * 2 * kSpecBins;

constexpr long kActivatedValues = 2097152;
constexpr long kConcatValues = 4194304;
constexpr long kChunkValues = 2097152;  // column or transposed-conv values per matrix multiply
// Products made per matrix multiply at the least: few enough to stay in a core's cache from being
// made to being used, enough to keep the per-call cost small.
constexpr long kCacheValues = 262144;

// OpenBLAS maps a buffer for each thread that multiplies at the same time, on its first product,
// and retries a mapping that fails for ever: the room for them is checked before the first
// block, after every other allocation of the path, so that a cap just too small fails cleanly.
#if defined(__aarch64__)
constexpr size_t kBlasBufferBytes = (size_t{32} << 20) + 4096;
#else
constexpr size_t kBlasBufferBytes = (size_t{128} << 20) + 4096;
#endif
constexpr size_t kWorkerStackBytes = size_t{2} << 20;
// what the C library may still map for stdio and thread bookkeeping
constexpr size_t kSpareBytes = size_t{4} << 20;

blas_sgemm_fn sgemm;

struct layer {
  const float* weights;
  const float* bias;
  const float* scale;
  const float* shift;
  int in_channels;
  int out_channels;
};

struct model {
  layer layers[kLayers];
  const float* head_weights;
  const float* head_bias;
};

struct workspace {
  float* encoded[kEncoderLayers];  // raw convolution + bias, kept for the skips
  float* activated;
  float* decoded;
  float* concat;
  float* columns;
};

// One block's shared state. Every thread analyses a share of the frames, runs models while
// any are left and synthesises a share of the output hops; barriers separate the three steps.
// With more than one thread, the calling thread writes out the previous block instead of
// analysing.
struct block_job {
  const model* models;
  const float* samples;
  long frames;
  long first_frame;
  int count;  // frames of the signal in this block; the rest of the 512 are zero
  long block, blocks;
  float* spec_re;
  float* spec_im;
  float* magnitudes;
  float* stems[kModels];
  float* ola[kModels];  // per output
  long next_position;   // the first output position not yet written
  workspace* workspaces;
  int threads;
  pthread_barrier_t step;
  pthread_mutex_t lock;
  int next_model;
};

float* floats(long count) {
  auto* p = static_cast<float*>(calloc(count, sizeof(float)));
  if (!p) stemcut_fatal("out of memory");
  return p;
}

float half_to_float(uint16_t h) {
  const uint32_t sign = static_cast<uint32_t>(h & 0x8000) << 16;
  const uint32_t exponent = (h >> 10) & 0x1F;
  const uint32_t mantissa = h & 0x3FF;
  if (exponent == 0) {
    const float v = std::ldexp(static_cast<float>(mantissa), -24);
    return sign ? -v : v;
  }
  const uint32_t bits = exponent == 0x1F ? sign | 0x7F800000u | mantissa << 13
                                         : sign | (exponent + 112) << 23 | mantissa << 13;
  float v;
  memcpy(&v, &bits, sizeof v);
  return v;
}

float* load_weights(const char* path) {
  FILE* f = fopen(path, "rb");
  if (!f) stemcut_fatal("cannot open weights %s: %s", path, strerror(errno));
  struct stat st;
  if (fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode))
    stemcut_fatal("cannot open weights %s: %s", path, strerror(EISDIR));
  char magic[4];
  if (fread(magic, 1, 4, f) != 4 || memcmp(magic, "SPH4", 4)) stemcut_fatal("weights file is not SPH4");
  // Checked before the 157 MB are allocated, so a wrong file never costs the memory. A trailing
  // odd byte holds no value.
  if (fstat(fileno(f), &st) != 0 || st.st_size < 4 || (st.st_size - 4) / 2 != kModels * kModelValues)
    stemcut_fatal("weights file has the wrong size");
  const long count = kModels * kModelValues;
  float* values = floats(count);
  constexpr long kChunk = 65536;
  static uint16_t halves[kChunk];
  for (long done = 0; done < count; done += kChunk) {
    const long n = count - done < kChunk ? count - done : kChunk;
    if (fread(halves, 2, n, f) != static_cast<size_t>(n)) stemcut_fatal("cannot read weights");
    for (long i = 0; i < n; i++) {
      const uint8_t* b = reinterpret_cast<const uint8_t*>(halves + i);
      values[done + i] = half_to_float(static_cast<uint16_t>(b[0] | b[1] << 8));
    }
  }
  fclose(f);
  return values;
}

model model_at(const float* start) {
  model m;
  const float* p = start;
  for (int k = 0; k < kLayers; k++) {
    layer& l = m.layers[k];
    l.in_channels = kLayerChannels[k][0];
    l.out_channels = kLayerChannels[k][1];
    l.weights = p;
    p += kKernelTaps * l.in_channels * l.out_channels;
    l.bias = p;
    l.scale = p + l.out_channels;
    l.shift = p + 2 * l.out_channels;
    p += 3 * l.out_channels;
  }
  m.head_weights = p;
  m.head_bias = p + kHeadTaps * kHeadChannels;
  return m;
}

// Activations four values at a time on vector registers; every row they run over holds a
// multiple of four values.
using float4 = float __attribute__((vector_size(16)));
using int4 = int32_t __attribute__((vector_size(16)));

inline float4 load4(const float* p) {
  float4 v;
  memcpy(&v, p, sizeof v);
  return v;
}
inline void store4(float* p, float4 v) { memcpy(p, &v, sizeof v); }

// e^x within about one ulp: Cody-Waite reduction to r in [-ln2/2, ln2/2] and a degree-6
// polynomial. x is clamped to [-87.3, 88.3], where e^x stays a normal float; ELU and the
// sigmoid saturate long before either end.
inline float4 exp4(float4 x) {
  const float4 low = float4{} - 87.3f, high = float4{} + 88.3f;
  x = x < low ? low : x;
  x = x > high ? high : x;
  const float4 n = (x * 1.44269504f + 12582912.0f) - 12582912.0f;  // rounds to an integer
  const float4 r = (x - n * 0.693359375f) + n * 2.12194440e-4f;
  float4 p = float4{} + 1.9875691500e-4f;
  p = p * r + 1.3981999507e-3f;
  p = p * r + 8.3334519073e-3f;
  p = p * r + 4.1665795894e-2f;
  p = p * r + 1.6666665459e-1f;
  p = p * r + 5.0000001201e-1f;
  const float4 y = p * r * r + r + 1.0f;
  const int4 power = (__builtin_convertvector(n, int4) + 127) << 23;
  return y * reinterpret_cast<float4>(power);
}

inline float4 elu4(float4 x) {
  const float4 negative = exp4(x) - 1.0f;
  return x > 0.0f ? x : negative;
}

inline float4 sigmoid4(float4 x) { return 1.0f / (exp4(-x) + 1.0f); }

void fill_rows(float* out, long rows, const float* row, int width) {
  for (long r = 0; r < rows; r++)
    for (int c = 0; c < width; c++) out[r * width + c] = row[c];
}

// Rows of a layer (output rows of a convolution, input rows of a transposed one) per matrix
// multiply: at least kCacheValues products, and at least as many as the layer has weights, since
// every multiply packs the weights afresh; at most kChunkValues.
int rows_per_multiply(long values_per_row, long weights, int rows) {
  long values = weights > kCacheValues ? weights : kCacheValues;
  if (values > kChunkValues) values = kChunkValues;
  const long n = values / values_per_row > 0 ? values / values_per_row : 1;
  return n < rows ? static_cast<int>(n) : rows;
}

// One row of 25 x in_ch per output position of output rows first..first + rows: kernel row
// outer, kernel column, channel inner. Made for a fixed channel count where a kernel row is
// short (then its copy is a few moves, cheaper than a call), for any count (fixed_ch 0) else.
template <int fixed_ch>
void gather_columns(const float* in, int h, int w, int any_ch, int first, int rows,
                    float* columns) {
  const int ch = fixed_ch ? fixed_ch : any_ch;
  const int ow = w / 2;
  const long row_len = static_cast<long>(kKernelTaps) * ch;
  for (int r = first; r < first + rows; r++) {
    for (int c = 0; c < ow; c++) {
      float* dst = columns + (static_cast<long>(r - first) * ow + c) * row_len;
      const int ic = 2 * c - 1;
      for (int kr = 0; kr < 5; kr++, dst += 5 * ch) {
        const int ir = 2 * r - 1 + kr;
        if (ir < 0 || ir >= h) {
          memset(dst, 0, 5 * ch * sizeof(float));
          continue;
        }
        // the five taps of a kernel row are neighbours in the input
        const float* src = in + (static_cast<long>(ir) * w + ic) * ch;
        if (ic >= 0 && ic + 4 < w) {
          memcpy(dst, src, 5 * ch * sizeof(float));
          continue;
        }
        const int first = ic < 0 ? -ic : 0;
        const int last = ic + 4 >= w ? w - 1 - ic : 4;
        memset(dst, 0, 5 * ch * sizeof(float));
        memcpy(dst + first * ch, src + first * ch, (last - first + 1) * ch * sizeof(float));
      }
    }
  }
}

void gather_columns(const float* in, int h, int w, int ch, int first, int rows, float* columns) {
  switch (ch) {
    case 2:
      return gather_columns<2>(in, h, w, ch, first, rows, columns);
    case 16:
      return gather_columns<16>(in, h, w, ch, first, rows, columns);
    default:
      return gather_columns<0>(in, h, w, ch, first, rows, columns);
  }
}

void encode(const layer& l, const float* in, int h, int w, float* columns, float* out) {
  const int oh = h / 2, ow = w / 2, och = l.out_channels;
  const int k = kKernelTaps * l.in_channels;
  const int rows_per_chunk =
      rows_per_multiply(static_cast<long>(ow) * k, static_cast<long>(k) * och, oh);
  for (int first = 0; first < oh; first += rows_per_chunk) {
    const int rows = oh - first < rows_per_chunk ? oh - first : rows_per_chunk;
    float* chunk_out = out + static_cast<long>(first) * ow * och;
    gather_columns(in, h, w, l.in_channels, first, rows, columns);
    fill_rows(chunk_out, static_cast<long>(rows) * ow, l.bias, och);
    sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, rows * ow, och, k, 1.0f, columns, k,
                l.weights, och, 1.0f, chunk_out, och);
  }
}

// Adds one kernel row of an input row's products (tap t of input column j at
// p[j x stride + t x och]) into its output row. Output column 2m takes taps 1 and 3 of input
// columns m and m - 1, column 2m + 1 taps 0, 2 and 4 of columns m + 1, m and m - 1, so every
// output value is read and written once. The first kernel row to reach an output row writes
// bias + products instead.
template <bool first>
void add_kernel_row(const float* p, long stride, int w, int och, const float* bias, float* out) {
  if (och == 1) {  // the last layer: one value per tap, no channel loop
    for (int m = 0; m < w; m++) {
      const float* here = p + m * stride;
      float e = here[1], o = here[2];
      if (m > 0) {
        e += here[3 - stride];
        o += here[4 - stride];
      }
      if (m + 1 < w) o += here[stride];
      out[2 * m] = first ? bias[0] + e : out[2 * m] + e;
      out[2 * m + 1] = first ? bias[0] + o : out[2 * m + 1] + o;
    }
    return;
  }
  for (int m = 0; m < w; m++) {
    const float* here = p + m * stride;
    float* even = out + 2L * m * och;
    float* odd = even + och;
    const float* before = m > 0 ? here - stride : nullptr;
    const float* after = m + 1 < w ? here + stride : nullptr;  // rows are at least two wide
    for (int c = 0; c < och; c++) {
      float e = here[och + c], o = here[2 * och + c];
      if (before) {
        e += before[3 * och + c];
        o += before[4 * och + c];
      }
      if (after) o += after[c];
      if (first) {
        even[c] = bias[c] + e;
        odd[c] = bias[c] + o;
      } else {
        even[c] += e;
        odd[c] += o;
      }
    }
  }
}

// Input positions times the transposed weights give 25 x out_ch per position, added into the
// doubled output, which starts as the bias. Products are made a few whole input rows at a time
// and added a kernel row at a time.
void decode(const layer& l, const float* in, int h, int w, float* chunk, float* out) {
  const int oh = 2 * h, ow = 2 * w, och = l.out_channels, ich = l.in_channels;
  const long row_len = static_cast<long>(kKernelTaps) * och;
  const int rows_per_chunk = rows_per_multiply(row_len * w, row_len * ich, h);
  for (int first = 0; first < h; first += rows_per_chunk) {
    const int rows = h - first < rows_per_chunk ? h - first : rows_per_chunk;
    sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, rows * w, static_cast<int>(row_len), ich,
                1.0f, in + static_cast<long>(first) * w * ich, ich, l.weights, ich, 0.0f, chunk,
                static_cast<int>(row_len));
    for (int i = first; i < first + rows; i++) {
      const float* products = chunk + static_cast<long>(i - first) * w * row_len;
      for (int kr = 0; kr < 5; kr++) {
        const int orow = 2 * i + kr - 1;
        if (orow < 0 || orow >= oh) continue;
        // input rows run upwards, so output row 2i + kr - 1 is first reached by kernel row 3 or
        // 4 of the row below it, or, at the top, by input row 0
        const float* p = products + kr * 5 * och;
        float* out_row = out + static_cast<long>(orow) * ow * och;
        if (kr >= 3 || i == 0)
          add_kernel_row<true>(p, row_len, w, och, l.bias, out_row);
        else
          add_kernel_row<false>(p, row_len, w, och, l.bias, out_row);
      }
    }
  }
}

// Skip channels first, then the decoder's ELU(x) x scale + shift.
void concat_skip(const float* skip, const float* decoded, const layer& l, long positions, int skip_ch,
                 float* out) {
  const int dch = l.out_channels;
  for (long p = 0; p < positions; p++) {
    float* dst = out + p * (skip_ch + dch);
    for (int c = 0; c < skip_ch; c += 4) store4(dst + c, load4(skip + p * skip_ch + c));
    const float* src = decoded + p * dch;
    for (int c = 0; c < dch; c += 4)
      store4(dst + skip_ch + c, elu4(load4(src + c)) * load4(l.scale + c) + load4(l.shift + c));
  }
}

// The head's input: the decoder's one channel with three zero rows and columns on every side,
// so that all of the head's taps read inside it.
constexpr int kHeadPad = 3;
constexpr int kPaddedBins = kBins + 2 * kHeadPad;
static_assert((kBlockFrames + 2 * kHeadPad) * kPaddedBins <= kActivatedValues);

// Writes ELU(x) x scale + shift of layer 12's output into the head's padded input.
void activate_for_head(const layer& last, const float* decoded, float* padded) {
  memset(padded, 0, kHeadPad * kPaddedBins * sizeof(float));
  for (int r = 0; r < kBlockFrames; r++) {
    float* row = padded + static_cast<long>(r + kHeadPad) * kPaddedBins;
    const float* src = decoded + static_cast<long>(r) * kBins;
    for (int c = 0; c < kHeadPad; c++) row[c] = row[kPaddedBins - 1 - c] = 0.0f;
    for (int c = 0; c < kBins; c += 4)
      store4(row + kHeadPad + c, elu4(load4(src + c)) * last.scale[0] + last.shift[0]);
  }
  memset(padded + static_cast<long>(kBlockFrames + kHeadPad) * kPaddedBins, 0,
         kHeadPad * kPaddedBins * sizeof(float));
}

// Head: 4 x 4 taps two apart (offsets -3, -1, 1, 3) from the padded decoder output, four bins
// at a time with both output channels' sums held in registers; the sigmoid of each output
// channel masks that input channel.
void apply_head(const model& m, const float* padded, const float* magnitudes, float* stem) {
  constexpr int kOffsets[4] = {-3, -1, 1, 3};
  const float* wt = m.head_weights;
  for (int r = 0; r < kBlockFrames; r++) {
    const long at = static_cast<long>(r) * kBins * 2;
    for (int c = 0; c < kBins; c += 4) {
      float4 sum0 = float4{} + m.head_bias[0], sum1 = float4{} + m.head_bias[1];
      for (int a = 0; a < 4; a++) {
        const float* row =
            padded + static_cast<long>(r + kHeadPad + kOffsets[a]) * kPaddedBins + kHeadPad + c;
        for (int b = 0; b < 4; b++) {
          const float4 v = load4(row + kOffsets[b]);
          sum0 += v * wt[(a * 4 + b) * kHeadChannels];
          sum1 += v * wt[(a * 4 + b) * kHeadChannels + 1];
        }
      }
      const float4 mask0 = sigmoid4(sum0), mask1 = sigmoid4(sum1);
      // magnitudes and stems hold the two channels interleaved
      float* dst = stem + at + 2 * c;
      const float* mag = magnitudes + at + 2 * c;
      store4(dst, load4(mag) * __builtin_shuffle(mask0, mask1, int4{0, 4, 1, 5}));
      store4(dst + 4, load4(mag + 4) * __builtin_shuffle(mask0, mask1, int4{2, 6, 3, 7}));
    }
  }
}

void run_unet(const model& m, const float* magnitudes, float* stem, workspace& ws) {
  const float* in = magnitudes;
  int h = kBlockFrames, w = kBins;
  for (int k = 0; k < kEncoderLayers; k++) {
    const layer& l = m.layers[k];
    encode(l, in, h, w, ws.columns, ws.encoded[k]);
    h /= 2;
    w /= 2;
    if (k == kEncoderLayers - 1) break;
    const long positions = static_cast<long>(h) * w;
    const int ch = l.out_channels;
    for (long p = 0; p < positions; p++) {
      const float* raw = ws.encoded[k] + p * ch;
      float* dst = ws.activated + p * ch;
      for (int c = 0; c < ch; c += 4)
        store4(dst + c, elu4(load4(raw + c) * load4(l.scale + c) + load4(l.shift + c)));
    }
    in = ws.activated;
  }
  in = ws.encoded[kEncoderLayers - 1];
  for (int k = kEncoderLayers; k < kLayers; k++) {
    const layer& l = m.layers[k];
    decode(l, in, h, w, ws.columns, ws.decoded);
    h *= 2;
    w *= 2;
    if (k == kLayers - 1) break;
    const layer& skip = m.layers[kLayers - 2 - k];
    concat_skip(ws.encoded[kLayers - 2 - k], ws.decoded, l, static_cast<long>(h) * w,
                skip.out_channels, ws.concat);
    in = ws.concat;
  }
  activate_for_head(m.layers[kLayers - 1], ws.decoded, ws.activated);
  apply_head(m, ws.activated, magnitudes, stem);
}

workspace make_workspace() {
  workspace ws;
  long values = kActivatedValues;  // the first layer's output, 256 x 512 x 16
  for (float*& e : ws.encoded) {
    e = floats(values);
    values /= 2;
  }
  ws.activated = floats(kActivatedValues);
  ws.decoded = floats(kActivatedValues);
  ws.concat = floats(kConcatValues);
  ws.columns = floats(kChunkValues);
  return ws;
}

void free_workspace(workspace& ws) {
  for (float* e : ws.encoded) free(e);
  free(ws.activated);
  free(ws.decoded);
  free(ws.concat);
  free(ws.columns);
}

// Frames from..to of the block: their spectra ([frame][channel][bin]) and the networks' input
// magnitudes ([frame][bin][channel]); frames past the signal's end give zero magnitudes. Both
// channels go through one complex transform, left as the real and right as the imaginary part,
// and are told apart by the symmetry of a real signal's spectrum.
void analyse(const block_job& job, int from, int to) {
  const float* window = stft_window();
  float re[kFftSize], im[kFftSize];
  for (int fi = from; fi < to; fi++) {
    float* magnitudes = job.magnitudes + static_cast<long>(fi) * kBins * 2;
    if (fi >= job.count) {
      memset(magnitudes, 0, kBins * 2 * sizeof(float));
      continue;
    }
    const long start = (job.first_frame + fi) * kHop - kLeadIn;
    const int first = start < 0 ? static_cast<int>(-start) : 0;
    const int end = job.frames - start < kFftSize ? static_cast<int>(job.frames - start) : kFftSize;
    for (int n = 0; n < kFftSize; n++) re[n] = im[n] = 0.0f;
    for (int n = first; n < end; n++) {
      re[n] = job.samples[2 * (start + n)] * window[n];
      im[n] = job.samples[2 * (start + n) + 1] * window[n];
    }
    fft4096_forward(re, im);
    const long at = static_cast<long>(fi) * 2 * kSpecBins;
    float* left_re = job.spec_re + at;
    float* left_im = job.spec_im + at;
    float* right_re = left_re + kSpecBins;
    float* right_im = left_im + kSpecBins;
    left_re[0] = re[0];
    left_im[0] = 0.0f;
    right_re[0] = im[0];
    right_im[0] = 0.0f;
    for (int k = 1; k < kSpecBins; k++) {
      const int mirror = kFftSize - k;
      left_re[k] = 0.5f * (re[k] + re[mirror]);
      left_im[k] = 0.5f * (im[k] - im[mirror]);
      right_re[k] = 0.5f * (im[k] + im[mirror]);
      right_im[k] = 0.5f * (re[mirror] - re[k]);
    }
    for (int b = 0; b < kBins; b++) {
      magnitudes[2 * b] = std::sqrt(left_re[b] * left_re[b] + left_im[b] * left_im[b]);
      magnitudes[2 * b + 1] = std::sqrt(right_re[b] * right_re[b] + right_im[b] * right_im[b]);
    }
  }
}

// The share of the pick's stems in every bin: (S^2 + 2.5e-11) / (sum of the four S^2 + 1e-10),
// so the four stems' shares add up to 1; bins above 1,023 take the mean of bins 768 to 1,023.
void pick_mask(float* const stems[kModels], int pick, long at, float* mask) {
  float high = 0;
  for (int b = 0; b < kBins; b++) {
    const long i = at + static_cast<long>(b) * 2;
    float sq[kModels];
    for (int s = 0; s < kModels; s++) sq[s] = stems[s][i] * stems[s][i];
    const float denominator = sq[0] + 1e-10f + sq[1] + sq[2] + sq[3];
    float m = 0;
    for (int s = 0; s < kModels; s++)
      if (pick & 1 << s) m += (sq[s] + 2.5e-11f) / denominator;
    mask[b] = m;
    if (b >= 768) high += m / 256;
  }
  for (int b = kBins; b < kSpecBins; b++) mask[b] = high;
}

// Overlap-adds the masked frames into the output's hops from..to (a frame covers its own hop
// and the next three). As in the analysis, one complex inverse transform carries both channels:
// left spectrum plus i times right spectrum, each extended by its conjugate mirror.
void synthesise(const block_job& job, int pick, float* ola, int from, int to) {
  const float* window = stft_window();
  float re[kFftSize], im[kFftSize], left[kSpecBins], right[kSpecBins];
  const int first_frame = from > kCarryHops - 1 ? from - (kCarryHops - 1) : 0;
  const int end_frame = to < job.count ? to : job.count;
  for (int fi = first_frame; fi < end_frame; fi++) {
    pick_mask(job.stems, pick, static_cast<long>(fi) * kBins * 2, left);
    pick_mask(job.stems, pick, static_cast<long>(fi) * kBins * 2 + 1, right);
    const long at = static_cast<long>(fi) * 2 * kSpecBins;
    const float* left_re = job.spec_re + at;
    const float* left_im = job.spec_im + at;
    const float* right_re = left_re + kSpecBins;
    const float* right_im = left_im + kSpecBins;
    for (int k = 0; k < kSpecBins; k++) {
      const bool edge = k == 0 || k == kSpecBins - 1;  // imaginary parts of bins 0 and 2,048 are 0
      const float lr = left_re[k] * left[k], li = edge ? 0.0f : left_im[k] * left[k];
      const float rr = right_re[k] * right[k], ri = edge ? 0.0f : right_im[k] * right[k];
      re[k] = lr - ri;
      im[k] = li + rr;
      re[(kFftSize - k) & (kFftSize - 1)] = lr + ri;
      im[(kFftSize - k) & (kFftSize - 1)] = rr - li;
    }
    fft4096_inverse(re, im);
    // 6,144 = 4,096 (the unnormalised inverse) x 1.5 (the squared window summed per hop)
    const int n0 = (fi < from ? from - fi : 0) * kHop;
    const int n1 = (fi + kCarryHops > to ? to - fi : kCarryHops) * kHop;
    float* dst = ola + static_cast<long>(fi) * kHop * 2;
    for (int n = n0; n < n1; n++) {
      dst[2 * n] += window[n] * re[n] / 6144.0f;
      dst[2 * n + 1] += window[n] * im[n] / 6144.0f;
    }
  }
}

// Thread t's share of count items.
int share_start(int count, int t, int threads) {
  return static_cast<int>(static_cast<long>(count) * t / threads);
}

// Writes a finished block's output positions to every output, then moves the overlap-add
// buffers' last 4 hops to the front and clears the rest. The block covers output positions P to
// P + 524,288; output position p is input sample p - 4,096.
void write_block(block_job& job, long block) {
  const long start = block * kBlockPositions;
  const long end = start + kBlockPositions < job.frames + kLeadIn ? start + kBlockPositions
                                                                  : job.frames + kLeadIn;
  const long from = start > kLeadIn ? start : kLeadIn;
  stem_output* out = stemcut_outputs();
  for (int o = 0; o < stemcut_output_count(); o++) {
    float* ola = job.ola[o];
    if (end > from) stem_output_write(out[o], ola + (from - start) * 2, end - from);
    memmove(ola, ola + kBlockPositions * 2, (kOlaPositions - kBlockPositions) * 2 * sizeof(float));
    memset(ola + (kOlaPositions - kBlockPositions) * 2, 0, kBlockPositions * 2 * sizeof(float));
  }
  if (end > from) job.next_position = end;
}

void block_worker(block_job* job, int thread) {
  const int threads = job->threads;
  if (thread == 0 && job->block > 0) write_block(*job, job->block - 1);
  if (threads == 1 || thread > 0) {
    const int analysers = threads > 1 ? threads - 1 : 1, index = threads > 1 ? thread - 1 : 0;
    analyse(*job, share_start(kBlockFrames, index, analysers),
            share_start(kBlockFrames, index + 1, analysers));
  }
  pthread_barrier_wait(&job->step);
  for (;;) {
    pthread_mutex_lock(&job->lock);
    const int index = job->next_model++;
    pthread_mutex_unlock(&job->lock);
    if (index >= kModels) break;
    run_unet(job->models[index], job->magnitudes, job->stems[index], job->workspaces[thread]);
  }
  pthread_barrier_wait(&job->step);
  if (thread == 0) stemcut_progress(job->block + 1, job->blocks);
  const int hops = job->count + kCarryHops - 1;
  const stem_output* out = stemcut_outputs();
  for (int o = 0; o < stemcut_output_count(); o++)
    synthesise(*job, out[o].mask, job->ola[o], share_start(hops, thread, threads),
               share_start(hops, thread + 1, threads));
}

struct worker_start {
  block_job* job;
  int thread;
};

void* worker_entry(void* arg) {
  const worker_start* start = static_cast<const worker_start*>(arg);
  block_worker(start->job, start->thread);
  return nullptr;
}

void run_block(block_job* job) {
  job->next_model = 0;
  pthread_t ids[kModels];
  worker_start starts[kModels];
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kWorkerStackBytes);
  for (int t = 1; t < job->threads; t++) {
    starts[t] = {job, t};
    if (pthread_create(&ids[t], &attr, worker_entry, &starts[t]) != 0)
      stemcut_fatal("cannot start a thread");
  }
  pthread_attr_destroy(&attr);
  block_worker(job, 0);
  for (int t = 1; t < job->threads; t++) pthread_join(ids[t], nullptr);
}

void check_room_for_blas(int threads) {
  const size_t bytes = threads * (kBlasBufferBytes + kWorkerStackBytes) + kSpareBytes;
  void* room = mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (room == MAP_FAILED) stemcut_fatal("out of memory");
  munmap(room, bytes);
}

}  // namespace

void separate_fast(const char* weights_path, const float* samples, long frames, int threads) {
  float* weights = load_weights(weights_path);
  sgemm = blas_load();
  model models[kModels];
  for (int i = 0; i < kModels; i++) models[i] = model_at(weights + i * kModelValues);
  stft_tables_init();

  const long stft_frames = (frames + 5119) / kHop;
  const long blocks = (stft_frames + kBlockFrames - 1) / kBlockFrames;
  const int outputs = stemcut_output_count();

  block_job job = {};
  job.models = models;
  job.samples = samples;
  job.frames = frames;
  job.blocks = blocks;
  job.spec_re = floats(kSpecValues);
  job.spec_im = floats(kSpecValues);
  job.magnitudes = floats(kMagValues);
  for (float*& s : job.stems) s = floats(kMagValues);
  for (int o = 0; o < outputs; o++) job.ola[o] = floats(kOlaPositions * 2);
  workspace workspaces[kModels];
  for (int t = 0; t < threads; t++) workspaces[t] = make_workspace();
  job.workspaces = workspaces;
  job.threads = threads;
  pthread_mutex_init(&job.lock, nullptr);
  pthread_barrier_init(&job.step, nullptr, threads);
  check_room_for_blas(threads);

  job.next_position = kLeadIn;
  for (long block = 0; block < blocks; block++) {
    job.block = block;
    job.first_frame = block * kBlockFrames;
    job.count = static_cast<int>(stft_frames - job.first_frame < kBlockFrames
                                     ? stft_frames - job.first_frame
                                     : kBlockFrames);
    run_block(&job);
  }
  write_block(job, blocks - 1);
  if (job.next_position != frames + kLeadIn) stemcut_fatal("internal: short write");

  pthread_barrier_destroy(&job.step);
  pthread_mutex_destroy(&job.lock);
  for (int t = 0; t < threads; t++) free_workspace(workspaces[t]);
  for (int o = 0; o < outputs; o++) free(job.ola[o]);
  for (float* s : job.stems) free(s);
  free(job.magnitudes);
  free(job.spec_im);
  free(job.spec_re);
  free(weights);
}
