#include "stemcut/unet.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "stemcut/blas.h"
#include "stemcut/float4.h"
#include "stemcut/stemcut.h"

namespace {

constexpr int kEncoderLayers = 6;
constexpr int kKernelTaps = 25;  // 5 x 5
constexpr int kHeadTaps = 16;    // 4 x 4, dilation 2
constexpr int kHeadChannels = 2;
constexpr int kBins = kUnetBins;
constexpr int kBlockFrames = kUnetFrames;

constexpr int kLayerChannels[kUnetLayers][2] = {
    {2, 16},    {16, 32},  {32, 64},  {64, 128}, {128, 256}, {256, 512},
    {512, 256}, {512, 128}, {256, 64}, {128, 32}, {64, 16},   {32, 1}};

constexpr long model_values() {
  long n = 0;
  for (const auto& ch : kLayerChannels) n += kKernelTaps * ch[0] * ch[1] + 3 * ch[1];
  return n + kHeadTaps * kHeadChannels + kHeadChannels;
}
static_assert(model_values() == kUnetModelValues);

constexpr long kActivatedValues = 2097152;
constexpr long kChunkValues = 2097152;  // column or transposed-conv values per matrix multiply
// Products made per matrix multiply at the least: few enough to stay in a core's cache from being
// made to being used, enough to keep the per-call cost small.
constexpr long kCacheValues = 262144;

}  // namespace

struct unet_workspace {
  float* encoded[kEncoderLayers];  // raw convolution + bias, kept for the skips
  float* activated;  // an encoder layer's activated output; in the decoder, every other output
  float* decoded;
  float* columns;    // a chunk's column matrix or products
};

namespace {

// The activations and the head are vector code of a fixed width: on x86-64 they also get a
// version for the common processors with FMA, picked when the program loads (the device's
// aarch64 always has it).
#if defined(__x86_64__)
#define VECTOR_CLONES __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define VECTOR_CLONES
#endif

using layer = unet_layer;
using model = unet_model;
using workspace = unet_workspace;

// Activations four values at a time; every row they run over holds a multiple of four values.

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

// Adds the bias to a chunk of raw products while they are in cache and, when the next layer
// wants it, writes its input ELU(raw x scale + shift) beside them.
VECTOR_CLONES void finish_encoded(const layer& l, float* raw, long positions, float* activated) {
  const int och = l.out_channels;
  for (long p = 0; p < positions; p++) {
    float* r = raw + p * och;
    for (int c = 0; c < och; c += 4) {
      const float4 v = load4(r + c) + load4(l.bias + c);
      store4(r + c, v);
      if (activated) store4(activated + p * och + c, elu4(v * load4(l.scale + c) + load4(l.shift + c)));
    }
  }
}

// Raw convolution + bias into raw, kept for the skips; the next layer's input into activated
// unless it is null.
void encode(const layer& l, const float* in, int h, int w, float* columns, float* raw,
            float* activated) {
  const int oh = h / 2, ow = w / 2, och = l.out_channels;
  const int k = kKernelTaps * l.in_channels;
  const int rows_per_chunk =
      rows_per_multiply(static_cast<long>(ow) * k, static_cast<long>(k) * och, oh);
  for (int first = 0; first < oh; first += rows_per_chunk) {
    const int rows = oh - first < rows_per_chunk ? oh - first : rows_per_chunk;
    const long at = static_cast<long>(first) * ow * och;
    gather_columns(in, h, w, l.in_channels, first, rows, columns);
    blas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, rows * ow, och, k, 1.0f, columns, k,
               l.weights, och, 0.0f, raw + at, och);
    finish_encoded(l, raw + at, static_cast<long>(rows) * ow, activated ? activated + at : nullptr);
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

// ELU(x) x scale + shift over whole output rows, in place, once they have all their products.
VECTOR_CLONES void activate_rows(const layer& l, float* rows, long positions) {
  const int och = l.out_channels;
  if (och == 1) {  // the last layer: one channel, rows of a multiple of four values
    for (long p = 0; p < positions; p += 4)
      store4(rows + p, elu4(load4(rows + p)) * l.scale[0] + l.shift[0]);
    return;
  }
  for (long p = 0; p < positions * och; p += och)
    for (int c = 0; c < och; c += 4)
      store4(rows + p + c, elu4(load4(rows + p + c)) * load4(l.scale + c) + load4(l.shift + c));
}

// Input positions times the transposed weights give 25 x out_ch per position, added into the
// doubled output, which starts as the bias; each output row is activated as soon as it is
// complete. The input is the skip's channels followed by the decoder's, two matrices that are
// multiplied by their own columns of the weights rather than copied side by side. Products are
// made a few whole input rows at a time and added a kernel row at a time.
void decode(const layer& l, const float* skip, int skip_ch, const float* in, int h, int w,
            float* chunk, float* out) {
  const int oh = 2 * h, ow = 2 * w, och = l.out_channels, ich = l.in_channels;
  const int in_ch = ich - skip_ch;
  const int row_len = kKernelTaps * och;
  const int rows_per_chunk = rows_per_multiply(static_cast<long>(row_len) * w,
                                               static_cast<long>(row_len) * ich, h);
  const long out_row_values = static_cast<long>(ow) * och;
  int activated = 0;  // output rows activated so far
  for (int first = 0; first < h; first += rows_per_chunk) {
    const int rows = h - first < rows_per_chunk ? h - first : rows_per_chunk;
    const long positions = static_cast<long>(first) * w;
    if (skip_ch)
      blas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, rows * w, row_len, skip_ch, 1.0f,
                 skip + positions * skip_ch, skip_ch, l.weights, ich, 0.0f, chunk, row_len);
    blas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, rows * w, row_len, in_ch, 1.0f,
               in + positions * in_ch, in_ch, l.weights + skip_ch, ich, skip_ch ? 1.0f : 0.0f,
               chunk, row_len);
    for (int i = first; i < first + rows; i++) {
      const float* products = chunk + static_cast<long>(i - first) * w * row_len;
      for (int kr = 0; kr < 5; kr++) {
        const int orow = 2 * i + kr - 1;
        if (orow < 0 || orow >= oh) continue;
        // input rows run upwards, so output row 2i + kr - 1 is first reached by kernel row 3 or
        // 4 of the row below it, or, at the top, by input row 0
        const float* p = products + kr * 5 * och;
        float* out_row = out + orow * out_row_values;
        if (kr >= 3 || i == 0)
          add_kernel_row<true>(p, row_len, w, och, l.bias, out_row);
        else
          add_kernel_row<false>(p, row_len, w, och, l.bias, out_row);
      }
      // rows up to 2i have every product now
      const int complete = i == h - 1 ? oh : 2 * i + 1;
      activate_rows(l, out + activated * out_row_values, (complete - activated) * static_cast<long>(ow));
      activated = complete;
    }
  }
}

// The head's input: the decoder's one channel with three zero rows and columns on every side,
// so that all of the head's taps read inside it.
constexpr int kHeadPad = 3;
constexpr int kPaddedBins = kBins + 2 * kHeadPad;
static_assert((kBlockFrames + 2 * kHeadPad) * kPaddedBins <= kActivatedValues);

// Copies layer 12's activated output into the head's padded input.
void pad_for_head(const float* decoded, float* padded) {
  memset(padded, 0, kHeadPad * kPaddedBins * sizeof(float));
  for (int r = 0; r < kBlockFrames; r++) {
    float* row = padded + static_cast<long>(r + kHeadPad) * kPaddedBins;
    for (int c = 0; c < kHeadPad; c++) row[c] = row[kPaddedBins - 1 - c] = 0.0f;
    memcpy(row + kHeadPad, decoded + static_cast<long>(r) * kBins, kBins * sizeof(float));
  }
  memset(padded + static_cast<long>(kBlockFrames + kHeadPad) * kPaddedBins, 0,
         kHeadPad * kPaddedBins * sizeof(float));
}

// Head: 4 x 4 taps two apart (offsets -3, -1, 1, 3) from the padded decoder output, four bins
// at a time with both output channels' sums held in registers; the sigmoid of each output
// channel masks that input channel.
VECTOR_CLONES void apply_head(const model& m, const float* padded, const float* magnitudes, float* stem) {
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

}  // namespace

unet_model unet_model_at(const float* start) {
  unet_model m;
  const float* p = start;
  for (int k = 0; k < kUnetLayers; k++) {
    unet_layer& l = m.layers[k];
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

void unet_run(const unet_model& m, const float* magnitudes, float* stem, unet_workspace& ws) {
  const float* in = magnitudes;
  int h = kBlockFrames, w = kBins;
  for (int k = 0; k < kEncoderLayers; k++) {
    const bool last = k == kEncoderLayers - 1;  // its raw output goes straight to the decoder
    encode(m.layers[k], in, h, w, ws.columns, ws.encoded[k], last ? nullptr : ws.activated);
    h /= 2;
    w /= 2;
    in = ws.activated;
  }
  // the decoder's layers write into the two buffers in turn, each reading the other
  float* outputs[2] = {ws.decoded, ws.activated};
  in = ws.encoded[kEncoderLayers - 1];
  const float* skip = nullptr;
  int skip_ch = 0;
  for (int k = kEncoderLayers; k < kUnetLayers; k++) {
    float* out = outputs[k % 2];
    decode(m.layers[k], skip, skip_ch, in, h, w, ws.columns, out);
    h *= 2;
    w *= 2;
    in = out;
    if (k == kUnetLayers - 1) break;
    skip = ws.encoded[kUnetLayers - 2 - k];  // the raw encoder output of the same size
    skip_ch = m.layers[kUnetLayers - 2 - k].out_channels;
  }
  float* padded = outputs[kUnetLayers % 2];
  pad_for_head(in, padded);
  apply_head(m, padded, magnitudes, stem);
}

unet_workspace* unet_workspace_new() {
  auto* ws = static_cast<unet_workspace*>(calloc(1, sizeof(unet_workspace)));
  if (!ws) stemcut_fatal("out of memory");
  long values = kActivatedValues;  // the first layer's output, 256 x 512 x 16
  for (float*& e : ws->encoded) {
    e = stemcut_floats(values);
    values /= 2;
  }
  ws->activated = stemcut_floats(kActivatedValues);
  ws->decoded = stemcut_floats(kActivatedValues);
  ws->columns = stemcut_floats(kChunkValues);
  return ws;
}

void unet_workspace_free(unet_workspace* ws) {
  for (float* e : ws->encoded) free(e);
  free(ws->activated);
  free(ws->decoded);
  free(ws->columns);
  free(ws);
}
