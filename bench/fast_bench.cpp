// Fast path speed and memory: time per 512-frame block at 1 and 4 threads against the time
// OpenBLAS alone needs for the same matrix products on the same threads, seconds of audio per
// second, and the peak resident memory of a 180 s input. Weights are generated (their values
// do not change the cost).
#include <cblas.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "stemcut/fast.h"
#include "stemcut/stemcut.h"

namespace {

constexpr long kModelValues = 9823749;
constexpr int kModels = 4;
constexpr long kBlockFrames = 512 * 1024;  // input frames per block of 512 STFT frames
constexpr int kLayerChannels[12][2] = {{2, 16},    {16, 32},   {32, 64},  {64, 128},
                                       {128, 256}, {256, 512}, {512, 256}, {512, 128},
                                       {256, 64},  {128, 32},  {64, 16},  {32, 1}};

stem_output output = {1, nullptr, 0};

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string make_weights() {
  char path[] = "/tmp/stemcut-bench-XXXXXX";
  const int fd = mkstemp(path);
  FILE* f = fdopen(fd, "wb");
  fwrite("SPH4", 1, 4, f);
  std::vector<uint16_t> halves(kModels * kModelValues);
  uint32_t state = 1;
  for (uint16_t& h : halves) {
    state = state * 1664525u + 1013904223u;
    const uint32_t r = state >> 8;
    h = static_cast<uint16_t>((r & 1) << 15 | (4 + (r >> 1) % 5) << 10 | (r >> 4 & 0x3FF));
  }
  fwrite(halves.data(), 2, halves.size(), f);
  fclose(f);
  return path;
}

std::vector<float> signal(long frames) {
  std::vector<float> s(frames * 2);
  uint32_t state = 7;
  for (float& v : s) {
    state = state * 1664525u + 1013904223u;
    v = static_cast<float>(state >> 8) / (1 << 24) - 0.5f;
  }
  return s;
}

// Frames that make exactly `blocks` blocks of STFT frames.
long frames_for(int blocks) { return blocks * kBlockFrames - 5119; }

std::vector<double> progress_times;  // when each block's progress line would be printed

// A run of `blocks` blocks: the time from the start to the first progress line (loading, the
// first block) and the shortest time between two progress lines (one whole block: its
// networks, the previous block's synthesis and writing, its own analysis).
struct run_times {
  double first, block;
};

run_times time_separation(const std::string& weights, int blocks, int threads) {
  const std::vector<float> s = signal(frames_for(blocks));
  output.file = fopen("/dev/null", "wb");
  progress_times.clear();
  const double start = now();
  separate_fast(weights.c_str(), s.data(), frames_for(blocks), threads);
  fclose(output.file);
  run_times t = {progress_times[0] - start, 1e9};
  for (size_t i = 1; i < progress_times.size(); i++)
    t.block = std::min(t.block, progress_times[i] - progress_times[i - 1]);
  return t;
}

// The matrix products of one network on one block, with the path's shapes and chunking.
struct product {
  int m, n, k;
  bool transposed_b;
};

// Rows per multiply as the path chooses them: at least 262,144 products and at least the
// layer's weights, at most 2,097,152 values.
long rows_per_multiply(long values_per_row, long weights, long rows) {
  const long values = std::min(std::max(weights, 262144L), 2097152L);
  return std::min(std::max(values / values_per_row, 1L), rows);
}

// Products of `rows` rows in chunks of `per` rows, `row_m` product rows per layer row.
void add_chunks(std::vector<product>& p, long rows, long per, long row_m, int n, int k,
                bool transposed_b) {
  for (long first = 0; first < rows; first += per)
    p.push_back({static_cast<int>(std::min(per, rows - first) * row_m), n, k, transposed_b});
}

std::vector<product> network_products() {
  std::vector<product> p;
  long h = 512, w = 1024;
  for (int l = 0; l < 6; l++) {
    h /= 2;
    w /= 2;
    const int och = kLayerChannels[l][1], k = 25 * kLayerChannels[l][0];
    add_chunks(p, h, rows_per_multiply(w * k, static_cast<long>(k) * och, h), w, och, k, false);
  }
  for (int l = 6; l < 12; l++) {
    const int ich = kLayerChannels[l][0], row = 25 * kLayerChannels[l][1];
    const long per = rows_per_multiply(static_cast<long>(row) * w, static_cast<long>(row) * ich, h);
    add_chunks(p, h, per, w, row, ich, true);
    h *= 2;
    w *= 2;
  }
  return p;
}

struct gemm_buffers {
  std::vector<float> a = std::vector<float>(2097152, 0.01f);
  std::vector<float> b = std::vector<float>(3276800, 0.01f);
  std::vector<float> c = std::vector<float>(2097152, 0.0f);
};

void run_products(const std::vector<product>& products, gemm_buffers& g) {
  for (const product& p : products) {
    if (p.transposed_b)
      cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, p.m, p.n, p.k, 1, g.a.data(), p.k,
                  g.b.data(), p.k, 0, g.c.data(), p.n);
    else
      cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, p.m, p.n, p.k, 1, g.a.data(), p.k,
                  g.b.data(), p.n, 1, g.c.data(), p.n);
  }
}

// Four networks per block: one thread runs all four; four threads run one each.
double time_products(int threads, int repeats) {
  openblas_set_num_threads(1);
  const std::vector<product> products = network_products();
  std::vector<gemm_buffers> buffers(threads);
  run_products(products, buffers[0]);  // warm-up
  const double start = now();
  for (int r = 0; r < repeats; r++) {
    std::vector<std::thread> workers;
    for (int t = 1; t < threads; t++)
      workers.emplace_back([&, t] {
        for (int m = t; m < kModels; m += threads) run_products(products, buffers[t]);
      });
    for (int m = 0; m < kModels; m += threads) run_products(products, buffers[0]);
    for (auto& w : workers) w.join();
  }
  return (now() - start) / repeats;
}

double block_flops() {
  double flops = 0;
  for (const product& p : network_products()) flops += 2.0 * p.m * p.n * p.k;
  return flops * kModels;
}

// Peak resident memory of a whole 180 s run in a child process, in MiB.
double peak_mib_180s(const std::string& weights, int threads) {
  const pid_t pid = fork();
  if (pid == 0) {
    const long frames = 180L * 44100;
    const std::vector<float> s = signal(frames);
    output.file = fopen("/dev/null", "wb");
    separate_fast(weights.c_str(), s.data(), frames, threads);
    _exit(0);
  }
  int status;
  rusage usage;
  wait4(pid, &status, 0, &usage);
  return usage.ru_maxrss / 1024.0;
}

}  // namespace

int stemcut_output_count() { return 1; }
stem_output* stemcut_outputs() { return &output; }
void stemcut_progress(long, long) { progress_times.push_back(now()); }
void stemcut_fatal(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  vfprintf(stderr, fmt, args);
  va_end(args);
  fputc('\n', stderr);
  _exit(1);
}

int main() {
  const std::string weights = make_weights();
  const double audio_per_block = kBlockFrames / 44100.0;
  printf("one block: %ld frames = %.2f s of audio, %.1f GFLOP of matrix products\n", kBlockFrames,
         audio_per_block, block_flops() / 1e9);
  // The machine is shared: every figure is the best of three rounds.
  constexpr int kRounds = 3;
  for (int threads : {1, 4}) {
    run_times best = {1e9, 1e9};
    double products = 1e9;
    for (int round = 0; round < kRounds; round++) {
      const run_times t = time_separation(weights, 3, threads);
      best = {std::min(best.first, t.first), std::min(best.block, t.block)};
      products = std::min(products, time_products(threads, 1));
    }
    printf("%d thread(s): block %.3f s, OpenBLAS alone %.3f s (%.1f GFLOP/s), ratio %.2f, "
           "%.1f s of audio per second, load and start-up %.2f s\n",
           threads, best.block, products, block_flops() / products / 1e9, best.block / products,
           audio_per_block / best.block, best.first - best.block);
  }
  const double spectra = 2.0 * 512 * 2049 * 2 * 4, mags = 512.0 * 1024 * 2 * 4;
  const double workspace = (4128768.0 + 3 * 2097152 + 4194304) * 4;
  const double models = 4.0 * kModelValues * 4, samples = 180.0 * 44100 * 2 * 4;
  const double mib = 1024 * 1024;
  for (int threads : {1, 3}) {
    const double listed = models + spectra + 5 * mags + 516.0 * 1024 * 2 * 4 + threads * workspace + samples;
    printf("180 s input, %d thread(s), one output: peak resident %.0f MiB; listed buffers %.0f MiB "
           "(models %.0f, spectra %.0f, magnitudes %.0f, overlap-add %.0f, workspaces %d x %.0f, "
           "samples %.0f)\n",
           threads, peak_mib_180s(weights, threads), listed / mib, models / mib, spectra / mib,
           5 * mags / mib, 516.0 * 1024 * 2 * 4 / mib, threads, workspace / mib, samples / mib);
  }
  unlink(weights.c_str());
  return 0;
}
