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
#include "stemcut/unet.h"
#include "stemcut/wav.h"

namespace {

constexpr int kHop = 1024;
constexpr int kBins = kUnetBins;
constexpr int kSpecBins = kFftSize / 2 + 1;
constexpr int kBlockFrames = kUnetFrames;
constexpr long kBlockPositions = static_cast<long>(kBlockFrames) * kHop;
constexpr int kCarryHops = kFftSize / kHop;
constexpr long kOlaPositions = kBlockPositions + kCarryHops * kHop;
constexpr long kLeadIn = kFftSize;  // output position p is input sample p - 4,096
constexpr long kMagValues = static_cast<long>(kBlockFrames) * kBins * 2;
constexpr long kSpecValues = static_cast<long>(kBlockFrames) * 2 * kSpecBins;

// Blocks in work at once: while the networks of one run, the threads they leave free analyse
// the next one, so that no thread waits for the slowest network of a block.
constexpr int kSlots = 2;
// Units a block's analysis and synthesis are split into.
constexpr int kAnalysisParts = 4;
constexpr int kSynthesisParts = 4;
constexpr int kMaxThreads = 4;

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

// One block in work: its spectra, the networks' input and the four stems, and how far each
// step has got (counted under the job's lock).
struct block_slot {
  long block;
  int count;  // frames of the signal in this block; the rest of the 512 are zero
  float* spec_re;
  float* spec_im;
  float* magnitudes;
  float* stems[kUnetModels];
  int analysis_started, analysis_done;
  int networks_started, networks_done;
  int synthesis_started, synthesis_done;
};

// The run's shared state. Each thread takes the most urgent unit of work that is ready:
// writing the oldest finished block, a part of its synthesis, a network of the oldest block
// analysed, a part of the next block's analysis.
struct fast_job {
  const unet_model* models;
  const float* samples;
  long frames;
  long stft_frames;
  long blocks;
  block_slot slots[kSlots];
  float* ola[kUnetModels];  // per output
  long next_position;       // the first output position not yet written
  unet_workspace* workspaces[kMaxThreads];
  long analysing;    // the block whose analysis is handed out, or the next one
  long synthesised;  // blocks whose synthesis is done
  long written;      // blocks written out
  bool writing;
  long announced;    // blocks whose progress line is printed
  pthread_mutex_t lock;
  pthread_cond_t changed;
};

enum class unit_kind { none, done, analysis, network, synthesis, write };

struct unit {
  unit_kind kind;
  // None for a write: once a block is synthesised its slot may take a new block while the
  // block is still being written, so the write knows its block by number alone.
  block_slot* slot;
  long block;
  int index;  // part or model
};

block_slot& slot_of(fast_job& job, long block) { return job.slots[block % kSlots]; }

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
  if (fstat(fileno(f), &st) != 0 || st.st_size < 4 || (st.st_size - 4) / 2 != kUnetModels * kUnetModelValues)
    stemcut_fatal("weights file has the wrong size");
  const long count = kUnetModels * kUnetModelValues;
  float* values = stemcut_floats(count);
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

// Frames from..to of the block: their spectra ([frame][channel][bin]) and the networks' input
// magnitudes ([frame][bin][channel]); frames past the signal's end give zero magnitudes. Both
// channels go through one complex transform, left as the real and right as the imaginary part,
// and are told apart by the symmetry of a real signal's spectrum.
void analyse(const fast_job& job, block_slot& slot, int from, int to) {
  const float* window = stft_window();
  float re[kFftSize], im[kFftSize];
  for (int fi = from; fi < to; fi++) {
    float* magnitudes = slot.magnitudes + static_cast<long>(fi) * kBins * 2;
    if (fi >= slot.count) {
      memset(magnitudes, 0, kBins * 2 * sizeof(float));
      continue;
    }
    const long start = (slot.block * kBlockFrames + fi) * kHop - kLeadIn;
    const int first = start < 0 ? static_cast<int>(-start) : 0;
    const int end = job.frames - start < kFftSize ? static_cast<int>(job.frames - start) : kFftSize;
    for (int n = 0; n < kFftSize; n++) re[n] = im[n] = 0.0f;
    for (int n = first; n < end; n++) {
      re[n] = job.samples[2 * (start + n)] * window[n];
      im[n] = job.samples[2 * (start + n) + 1] * window[n];
    }
    fft4096_forward(re, im);
    const long at = static_cast<long>(fi) * 2 * kSpecBins;
    float* left_re = slot.spec_re + at;
    float* left_im = slot.spec_im + at;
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
void pick_mask(float* const stems[kUnetModels], int pick, long at, float* mask) {
  float high = 0;
  for (int b = 0; b < kBins; b++) {
    const long i = at + static_cast<long>(b) * 2;
    float sq[kUnetModels];
    for (int s = 0; s < kUnetModels; s++) sq[s] = stems[s][i] * stems[s][i];
    const float denominator = sq[0] + 1e-10f + sq[1] + sq[2] + sq[3];
    float m = 0;
    for (int s = 0; s < kUnetModels; s++)
      if (pick & 1 << s) m += (sq[s] + 2.5e-11f) / denominator;
    mask[b] = m;
    if (b >= 768) high += m / 256;
  }
  for (int b = kBins; b < kSpecBins; b++) mask[b] = high;
}

// Overlap-adds the masked frames into the output's hops from..to (a frame covers its own hop
// and the next three). As in the analysis, one complex inverse transform carries both channels:
// left spectrum plus i times right spectrum, each extended by its conjugate mirror.
void synthesise(const block_slot& slot, int pick, float* ola, int from, int to) {
  const float* window = stft_window();
  float re[kFftSize], im[kFftSize], left[kSpecBins], right[kSpecBins];
  const int first_frame = from > kCarryHops - 1 ? from - (kCarryHops - 1) : 0;
  const int end_frame = to < slot.count ? to : slot.count;
  for (int fi = first_frame; fi < end_frame; fi++) {
    pick_mask(slot.stems, pick, static_cast<long>(fi) * kBins * 2, left);
    pick_mask(slot.stems, pick, static_cast<long>(fi) * kBins * 2 + 1, right);
    const long at = static_cast<long>(fi) * 2 * kSpecBins;
    const float* left_re = slot.spec_re + at;
    const float* left_im = slot.spec_im + at;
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

// Part `part` of `parts` of count items begins here.
int share_start(int count, int part, int parts) {
  return static_cast<int>(static_cast<long>(count) * part / parts);
}

// Writes a finished block's output positions to every output, then moves the overlap-add
// buffers' last 4 hops to the front and clears the rest. The block covers output positions P to
// P + 524,288; output position p is input sample p - 4,096.
void write_block(fast_job& job, long block) {
  const long start = block * kBlockPositions;
  const long end = start + kBlockPositions < job.frames + kLeadIn ? start + kBlockPositions
                                                                  : job.frames + kLeadIn;
  const long from = start > kLeadIn ? start : kLeadIn;
  // A block written out of turn would still add up to the right length at the end, so the
  // files would silently hold the wrong positions; every block starts where the last one ended.
  if (from != job.next_position) stemcut_fatal("internal: block %ld written out of turn", block);
  stem_output* out = stemcut_outputs();
  for (int o = 0; o < stemcut_output_count(); o++) {
    float* ola = job.ola[o];
    if (end > from) stem_output_write(out[o], ola + (from - start) * 2, end - from);
    memmove(ola, ola + kBlockPositions * 2, (kOlaPositions - kBlockPositions) * 2 * sizeof(float));
    memset(ola + (kOlaPositions - kBlockPositions) * 2, 0, kBlockPositions * 2 * sizeof(float));
  }
  if (end > from) job.next_position = end;
}

// The most urgent unit that is ready, under the lock. A block is synthesised only after the
// one before it is written (the overlap-add carry), and its slot is analysed again only after
// it is synthesised, perhaps while it is still being written: a write reads no slot.
unit next_unit(fast_job& job) {
  if (job.written == job.blocks) return {unit_kind::done, nullptr, 0, 0};
  const long oldest = job.written;
  block_slot& first = slot_of(job, oldest);
  if (!job.writing && job.synthesised > oldest) return {unit_kind::write, nullptr, oldest, 0};
  if (job.synthesised == oldest && first.networks_done == kUnetModels &&
      first.synthesis_started < kSynthesisParts)
    return {unit_kind::synthesis, &first, oldest, first.synthesis_started++};
  for (long b = job.synthesised; b < job.analysing && b < job.blocks; b++) {
    block_slot& s = slot_of(job, b);
    if (s.analysis_done == kAnalysisParts && s.networks_started < kUnetModels)
      return {unit_kind::network, &s, b, s.networks_started++};
  }
  const long next = job.analysing;
  if (next < job.blocks && next < job.synthesised + kSlots) {
    block_slot& s = slot_of(job, next);
    if (s.block != next) {  // the slot's first part: it takes the new block
      const long first_frame = next * kBlockFrames;
      s.block = next;
      s.count = static_cast<int>(job.stft_frames - first_frame < kBlockFrames
                                     ? job.stft_frames - first_frame
                                     : kBlockFrames);
      s.analysis_started = s.analysis_done = s.networks_started = s.networks_done = 0;
      s.synthesis_started = s.synthesis_done = 0;
    }
    const int part = s.analysis_started++;
    if (s.analysis_started == kAnalysisParts) job.analysing++;
    return {unit_kind::analysis, &s, next, part};
  }
  return {unit_kind::none, nullptr, 0, 0};
}

void run_unit(fast_job& job, const unit& u, int thread) {
  if (u.kind == unit_kind::write) {
    write_block(job, u.block);
    return;
  }
  block_slot& s = *u.slot;
  switch (u.kind) {
    case unit_kind::analysis:
      analyse(job, s, share_start(kBlockFrames, u.index, kAnalysisParts),
              share_start(kBlockFrames, u.index + 1, kAnalysisParts));
      break;
    case unit_kind::network:
      unet_run(job.models[u.index], s.magnitudes, s.stems[u.index], *job.workspaces[thread]);
      break;
    case unit_kind::synthesis: {
      const int hops = s.count + kCarryHops - 1;
      const stem_output* out = stemcut_outputs();
      for (int o = 0; o < stemcut_output_count(); o++)
        synthesise(s, out[o].mask, job.ola[o], share_start(hops, u.index, kSynthesisParts),
                   share_start(hops, u.index + 1, kSynthesisParts));
      break;
    }
    default:
      break;
  }
}

// Counts a finished unit, under the lock; progress lines follow the blocks' order.
void finish_unit(fast_job& job, const unit& u) {
  switch (u.kind) {
    case unit_kind::analysis:
      u.slot->analysis_done++;
      break;
    case unit_kind::network:
      u.slot->networks_done++;
      while (job.announced < job.blocks && job.announced < job.analysing &&
             slot_of(job, job.announced).networks_done == kUnetModels) {
        job.announced++;
        stemcut_progress(job.announced, job.blocks);
      }
      break;
    case unit_kind::synthesis:
      if (++u.slot->synthesis_done == kSynthesisParts) job.synthesised++;
      break;
    case unit_kind::write:
      job.writing = false;
      job.written++;
      break;
    default:
      break;
  }
}

struct worker_start {
  fast_job* job;
  int thread;
};

void* fast_worker(void* arg) {
  const worker_start* start = static_cast<const worker_start*>(arg);
  fast_job& job = *start->job;
  pthread_mutex_lock(&job.lock);
  for (;;) {
    const unit u = next_unit(job);
    if (u.kind == unit_kind::done) break;
    if (u.kind == unit_kind::none) {
      pthread_cond_wait(&job.changed, &job.lock);
      continue;
    }
    if (u.kind == unit_kind::write) job.writing = true;
    pthread_mutex_unlock(&job.lock);
    run_unit(job, u, start->thread);
    pthread_mutex_lock(&job.lock);
    finish_unit(job, u);
    pthread_cond_broadcast(&job.changed);
  }
  pthread_mutex_unlock(&job.lock);
  return nullptr;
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
  blas_load();
  unet_model models[kUnetModels];
  for (int i = 0; i < kUnetModels; i++) models[i] = unet_model_at(weights + i * kUnetModelValues);
  stft_tables_init();

  fast_job job = {};
  job.models = models;
  job.samples = samples;
  job.frames = frames;
  job.stft_frames = (frames + 5119) / kHop;
  job.blocks = (job.stft_frames + kBlockFrames - 1) / kBlockFrames;
  job.next_position = kLeadIn;
  for (block_slot& s : job.slots) {
    s.block = -1;
    s.spec_re = stemcut_floats(kSpecValues);
    s.spec_im = stemcut_floats(kSpecValues);
    s.magnitudes = stemcut_floats(kMagValues);
    for (float*& stem : s.stems) stem = stemcut_floats(kMagValues);
  }
  const int outputs = stemcut_output_count();
  for (int o = 0; o < outputs; o++) job.ola[o] = stemcut_floats(kOlaPositions * 2);
  for (int t = 0; t < threads; t++) job.workspaces[t] = unet_workspace_new();
  pthread_mutex_init(&job.lock, nullptr);
  pthread_cond_init(&job.changed, nullptr);
  check_room_for_blas(threads);

  pthread_t ids[kMaxThreads];
  worker_start starts[kMaxThreads];
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kWorkerStackBytes);
  for (int t = 0; t < threads; t++) {
    starts[t] = {&job, t};
    if (t > 0 && pthread_create(&ids[t], &attr, fast_worker, &starts[t]) != 0)
      stemcut_fatal("cannot start a thread");
  }
  pthread_attr_destroy(&attr);
  fast_worker(&starts[0]);
  for (int t = 1; t < threads; t++) pthread_join(ids[t], nullptr);
  if (job.next_position != frames + kLeadIn) stemcut_fatal("internal: short write");

  pthread_cond_destroy(&job.changed);
  pthread_mutex_destroy(&job.lock);
  for (int t = 0; t < threads; t++) unet_workspace_free(job.workspaces[t]);
  for (int o = 0; o < outputs; o++) free(job.ola[o]);
  for (block_slot& s : job.slots) {
    for (float* stem : s.stems) free(stem);
    free(s.magnitudes);
    free(s.spec_im);
    free(s.spec_re);
  }
  free(weights);
}
