#include "stemcut/fast.h"

#include <cblas.h>
#include <pthread.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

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
constexpr long kWeightFileBytes = 4 + 2 * kModels * kModelValues;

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
constexpr long kColumnValues = 13107200;
constexpr long kChunkValues = 2097152;  // transposed-conv products per matrix multiply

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

struct block_job {
  const model* models;
  const float* magnitudes;
  float* stems[kModels];
  workspace* workspaces;
  pthread_mutex_t lock;
  int next_model;
};

void* alloc_floats(long count) {
  void* p = calloc(count, sizeof(float));
  if (!p) stemcut_fatal("out of memory");
  return p;
}
float* floats(long count) { return static_cast<float*>(alloc_floats(count)); }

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
  if (!f) stemcut_fatal("cannot open weights");
  char magic[4];
  if (fread(magic, 1, 4, f) != 4 || memcmp(magic, "SPH4", 4)) stemcut_fatal("weights file is not SPH4");
  // Checked before the 157 MB are allocated, so a wrong file never costs the memory.
  struct stat st;
  if (fstat(fileno(f), &st) != 0 || st.st_size != kWeightFileBytes)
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

float elu(float x) { return x > 0 ? x : std::exp(x) - 1; }

void fill_rows(float* out, long rows, const float* row, int width) {
  for (long r = 0; r < rows; r++) memcpy(out + r * width, row, width * sizeof(float));
}

// One row of 25 x in_ch per output position: kernel row outer, kernel column, channel inner.
void gather_columns(const float* in, int h, int w, int ch, float* columns) {
  const int oh = h / 2, ow = w / 2;
  const long row_len = static_cast<long>(kKernelTaps) * ch;
  for (int r = 0; r < oh; r++) {
    for (int c = 0; c < ow; c++) {
      float* dst = columns + (static_cast<long>(r) * ow + c) * row_len;
      const int ic = 2 * c - 1;
      for (int kr = 0; kr < 5; kr++, dst += 5 * ch) {
        const int ir = 2 * r - 1 + kr;
        if (ir < 0 || ir >= h) {
          memset(dst, 0, 5 * ch * sizeof(float));
          continue;
        }
        // the five taps of a kernel row are neighbours in the input
        const int first = ic < 0 ? -ic : 0;
        const int last = ic + 4 >= w ? w - 1 - ic : 4;
        if (first > 0) memset(dst, 0, first * ch * sizeof(float));
        memcpy(dst + first * ch, in + (static_cast<long>(ir) * w + ic + first) * ch,
               (last - first + 1) * ch * sizeof(float));
        if (last < 4) memset(dst + (last + 1) * ch, 0, (4 - last) * ch * sizeof(float));
      }
    }
  }
}

void encode(const layer& l, const float* in, int h, int w, float* columns, float* out) {
  const long positions = static_cast<long>(h / 2) * (w / 2);
  gather_columns(in, h, w, l.in_channels, columns);
  fill_rows(out, positions, l.bias, l.out_channels);
  const int k = kKernelTaps * l.in_channels;
  cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, static_cast<int>(positions),
              l.out_channels, k, 1.0f, columns, k, l.weights, l.out_channels, 1.0f, out,
              l.out_channels);
}

// Input positions times the transposed weights give 25 x out_ch per position, scattered into
// the doubled output, which starts as the bias.
void decode(const layer& l, const float* in, int h, int w, float* chunk, float* out) {
  const int oh = 2 * h, ow = 2 * w, och = l.out_channels, ich = l.in_channels;
  fill_rows(out, static_cast<long>(oh) * ow, l.bias, och);
  const long row_len = static_cast<long>(kKernelTaps) * och;
  const long rows_per_chunk = kChunkValues / row_len;
  const long positions = static_cast<long>(h) * w;
  for (long first = 0; first < positions; first += rows_per_chunk) {
    const long rows = positions - first < rows_per_chunk ? positions - first : rows_per_chunk;
    cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, static_cast<int>(rows),
                static_cast<int>(row_len), ich, 1.0f, in + first * ich, ich, l.weights, ich, 0.0f,
                chunk, static_cast<int>(row_len));
    for (long r = 0; r < rows; r++) {
      const int i = static_cast<int>((first + r) / w), j = static_cast<int>((first + r) % w);
      const float* src = chunk + r * row_len;
      for (int kr = 0; kr < 5; kr++) {
        const int orow = 2 * i + kr - 1;
        for (int kc = 0; kc < 5; kc++, src += och) {
          const int ocol = 2 * j + kc - 1;
          if (orow < 0 || orow >= oh || ocol < 0 || ocol >= ow) continue;
          float* dst = out + (static_cast<long>(orow) * ow + ocol) * och;
          for (int c = 0; c < och; c++) dst[c] += src[c];
        }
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
    memcpy(dst, skip + p * skip_ch, skip_ch * sizeof(float));
    const float* src = decoded + p * dch;
    for (int c = 0; c < dch; c++) dst[skip_ch + c] = elu(src[c]) * l.scale[c] + l.shift[c];
  }
}

// Head: 4 x 4 taps two apart (offsets -3, -1, 1, 3) from the decoder's one channel, summed a
// row at a time so the inner loops run over neighbouring bins; the sigmoid of each output
// channel masks that input channel.
void apply_head(const model& m, const float* x, const float* magnitudes, float* stem) {
  constexpr int kOffsets[4] = {-3, -1, 1, 3};
  float sum[kHeadChannels][kBins];
  for (int r = 0; r < kBlockFrames; r++) {
    for (int ch = 0; ch < kHeadChannels; ch++)
      for (int c = 0; c < kBins; c++) sum[ch][c] = m.head_bias[ch];
    for (int a = 0; a < 4; a++) {
      const int rr = r + kOffsets[a];
      if (rr < 0 || rr >= kBlockFrames) continue;
      for (int b = 0; b < 4; b++) {
        const int off = kOffsets[b];
        const float* row = x + static_cast<long>(rr) * kBins + off;
        const float* wt = m.head_weights + (a * 4 + b) * kHeadChannels;
        const int from = off < 0 ? -off : 0, to = off > 0 ? kBins - off : kBins;
        for (int c = from; c < to; c++) {
          sum[0][c] += row[c] * wt[0];
          sum[1][c] += row[c] * wt[1];
        }
      }
    }
    const long at = static_cast<long>(r) * kBins * 2;
    for (int c = 0; c < kBins; c++)
      for (int ch = 0; ch < kHeadChannels; ch++)
        stem[at + 2 * c + ch] = magnitudes[at + 2 * c + ch] * (1.0f / (std::exp(-sum[ch][c]) + 1.0f));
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
      for (int c = 0; c < ch; c++) dst[c] = elu(raw[c] * l.scale[c] + l.shift[c]);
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
  const layer& last = m.layers[kLayers - 1];
  const long values = static_cast<long>(h) * w;
  for (long i = 0; i < values; i++) ws.decoded[i] = elu(ws.decoded[i]) * last.scale[0] + last.shift[0];
  apply_head(m, ws.decoded, magnitudes, stem);
}

void* unet_worker(block_job* job, int thread) {
  for (;;) {
    pthread_mutex_lock(&job->lock);
    const int index = job->next_model++;
    pthread_mutex_unlock(&job->lock);
    if (index >= kModels) return nullptr;
    run_unet(job->models[index], job->magnitudes, job->stems[index], job->workspaces[thread]);
  }
}

struct worker_start {
  block_job* job;
  int thread;
};

void* worker_entry(void* arg) {
  const worker_start* start = static_cast<const worker_start*>(arg);
  return unet_worker(start->job, start->thread);
}

void run_models(block_job* job, int threads) {
  job->next_model = 0;
  pthread_t ids[kModels];
  worker_start starts[kModels];
  for (int t = 1; t < threads; t++) {
    starts[t] = {job, t};
    if (pthread_create(&ids[t], nullptr, worker_entry, &starts[t]) != 0)
      stemcut_fatal("cannot start a thread");
  }
  unet_worker(job, 0);
  for (int t = 1; t < threads; t++) pthread_join(ids[t], nullptr);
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
  ws.columns = floats(kColumnValues);
  return ws;
}

void free_workspace(workspace& ws) {
  for (float* e : ws.encoded) free(e);
  free(ws.activated);
  free(ws.decoded);
  free(ws.concat);
  free(ws.columns);
}

// The spectra of the block's frames ([frame][channel][bin]) and the networks' input
// magnitudes ([frame][bin][channel]).
void analyse(const float* samples, long frames, long first_frame, int count, float* spec_re,
             float* spec_im, float* magnitudes) {
  const float* window = stft_window();
  float re[kFftSize], im[kFftSize];
  memset(magnitudes, 0, kMagValues * sizeof(float));
  for (int fi = 0; fi < count; fi++) {
    const long start = (first_frame + fi) * kHop - kLeadIn;
    for (int ch = 0; ch < 2; ch++) {
      for (int n = 0; n < kFftSize; n++) {
        const long i = start + n;
        re[n] = i >= 0 && i < frames ? samples[2 * i + ch] * window[n] : 0.0f;
        im[n] = 0.0f;
      }
      fft4096_forward(re, im);
      const long at = (static_cast<long>(fi) * 2 + ch) * kSpecBins;
      memcpy(spec_re + at, re, kSpecBins * sizeof(float));
      memcpy(spec_im + at, im, kSpecBins * sizeof(float));
      for (int b = 0; b < kBins; b++)
        magnitudes[(static_cast<long>(fi) * kBins + b) * 2 + ch] = std::hypot(re[b], im[b]);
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

void synthesise(const block_job& job, int pick, const float* spec_re, const float* spec_im,
                int count, float* ola) {
  const float* window = stft_window();
  float re[kFftSize], im[kFftSize], mask[kSpecBins];
  for (int fi = 0; fi < count; fi++) {
    for (int ch = 0; ch < 2; ch++) {
      pick_mask(job.stems, pick, static_cast<long>(fi) * kBins * 2 + ch, mask);
      const long at = (static_cast<long>(fi) * 2 + ch) * kSpecBins;
      for (int b = 0; b < kSpecBins; b++) {
        re[b] = spec_re[at + b] * mask[b];
        im[b] = spec_im[at + b] * mask[b];
      }
      im[0] = 0;
      im[kSpecBins - 1] = 0;
      for (int b = kSpecBins; b < kFftSize; b++) {
        re[b] = re[kFftSize - b];
        im[b] = -im[kFftSize - b];
      }
      fft4096_inverse(re, im);
      // 6,144 = 4,096 (the unnormalised inverse) x 1.5 (the squared window summed per hop)
      float* dst = ola + static_cast<long>(fi) * kHop * 2 + ch;
      for (int n = 0; n < kFftSize; n++) dst[2 * n] += window[n] * re[n] / 6144.0f;
    }
  }
}

}  // namespace

void separate_fast(const char* weights_path, const float* samples, long frames, int threads) {
  float* weights = load_weights(weights_path);
  model models[kModels];
  for (int i = 0; i < kModels; i++) models[i] = model_at(weights + i * kModelValues);
  stft_tables_init();

  const long stft_frames = (frames + 5119) / kHop;
  const long blocks = (stft_frames + kBlockFrames - 1) / kBlockFrames;
  const int outputs = stemcut_output_count();
  stem_output* out = stemcut_outputs();

  float* spec_re = floats(kSpecValues);
  float* spec_im = floats(kSpecValues);
  float* magnitudes = floats(kMagValues);
  block_job job = {};
  job.models = models;
  job.magnitudes = magnitudes;
  for (float*& s : job.stems) s = floats(kMagValues);
  float* ola[kModels];
  for (int o = 0; o < outputs; o++) ola[o] = floats(kOlaPositions * 2);
  workspace workspaces[kModels];
  for (int t = 0; t < threads; t++) workspaces[t] = make_workspace();
  job.workspaces = workspaces;
  pthread_mutex_init(&job.lock, nullptr);
  openblas_set_num_threads(1);

  long next_position = kLeadIn;  // the first output position not yet written
  for (long block = 0; block < blocks; block++) {
    const long first_frame = block * kBlockFrames;
    const int count = static_cast<int>(
        stft_frames - first_frame < kBlockFrames ? stft_frames - first_frame : kBlockFrames);
    analyse(samples, frames, first_frame, count, spec_re, spec_im, magnitudes);
    run_models(&job, threads);
    stemcut_progress(block + 1, blocks);

    const long start = block * kBlockPositions;
    const long end = start + kBlockPositions < frames + kLeadIn ? start + kBlockPositions
                                                                : frames + kLeadIn;
    const long from = start > kLeadIn ? start : kLeadIn;
    for (int o = 0; o < outputs; o++) {
      synthesise(job, out[o].mask, spec_re, spec_im, count, ola[o]);
      if (end > from) pcm16_write_dithered(out[o].file, ola[o] + (from - start) * 2, end - from);
      memmove(ola[o], ola[o] + kBlockPositions * 2, (kOlaPositions - kBlockPositions) * 2 * sizeof(float));
      memset(ola[o] + (kOlaPositions - kBlockPositions) * 2, 0, kBlockPositions * 2 * sizeof(float));
    }
    if (end > from) next_position = end;
  }
  if (next_position != frames + kLeadIn) stemcut_fatal("internal: short write");

  pthread_mutex_destroy(&job.lock);
  for (int t = 0; t < threads; t++) free_workspace(workspaces[t]);
  for (int o = 0; o < outputs; o++) free(ola[o]);
  for (float* s : job.stems) free(s);
  free(magnitudes);
  free(spec_im);
  free(spec_re);
  free(weights);
}
