// Fast path speed and memory: the time of one 512-frame block at 1, 3 and 4 threads against the
// time OpenBLAS alone needs for the same matrix products spread as evenly over the same
// threads, seconds of audio per second, and the peak resident memory and address space of the
// program on a 180 s input. Weights are generated (their values do not change the cost).
#include <cblas.h>
#include <fcntl.h>
#include <spawn.h>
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

#include "bench/goal.h"
#include "stemcut/fast.h"
#include "stemcut/stemcut.h"

namespace {

constexpr long kModelValues = 9823749;
constexpr int kModels = 4;
constexpr long kBlockFrames = 512 * 1024;  // input frames per block of 512 STFT frames
constexpr int kLayerChannels[12][2] = {{2, 16},    {16, 32},   {32, 64},  {64, 128},
                                       {128, 256}, {256, 512}, {512, 256}, {512, 128},
                                       {256, 64},  {128, 32},  {64, 16},  {32, 1}};
constexpr int kRounds = 3;  // the machine is shared: every figure is a median

stem_output output = {1, nullptr, 0};

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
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

double time_separation(const std::string& weights, int blocks, int threads) {
  const std::vector<float> s = signal(frames_for(blocks));
  output.file = fopen("/dev/null", "wb");
  const double start = now();
  separate_fast(weights.c_str(), s.data(), frames_for(blocks), threads);
  const double seconds = now() - start;
  fclose(output.file);
  return seconds;
}

// One block's time: the difference between a 4-block and a 1-block run, over 3, which leaves
// out loading the weights and the first and last block's start and finish.
double time_block(const std::string& weights, int threads) {
  return (time_separation(weights, 4, threads) - time_separation(weights, 1, threads)) / 3;
}

// The matrix products of one network on one block, with the path's shapes.
struct product {
  int m, n, k;
  bool transposed_b;
};

std::vector<product> network_products() {
  std::vector<product> p;
  int h = 512, w = 1024;
  for (int l = 0; l < 6; l++) {
    h /= 2;
    w /= 2;
    p.push_back({h * w, kLayerChannels[l][1], 25 * kLayerChannels[l][0], false});
  }
  for (int l = 6; l < 12; l++) {
    p.push_back({h * w, 25 * kLayerChannels[l][1], kLayerChannels[l][0], true});
    h *= 2;
    w *= 2;
  }
  return p;
}

// Products of at most this many rows per call, as a path that works in cache-sized chunks.
constexpr int kRowsPerCall = 4096;

struct gemm_buffers {
  std::vector<float> a = std::vector<float>(4194304, 0.01f);
  std::vector<float> b = std::vector<float>(3276800, 0.01f);
  std::vector<float> c = std::vector<float>(4194304, 0.0f);
};

void run_products(const std::vector<product>& products, gemm_buffers& g) {
  for (const product& p : products) {
    for (int first = 0; first < p.m; first += kRowsPerCall) {
      const int m = std::min(kRowsPerCall, p.m - first);
      if (p.transposed_b)
        cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, m, p.n, p.k, 1, g.a.data(), p.k,
                    g.b.data(), p.k, 0, g.c.data(), p.n);
      else
        cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, m, p.n, p.k, 1, g.a.data(), p.k,
                    g.b.data(), p.n, 0, g.c.data(), p.n);
    }
  }
}

// The products of 4 networks x 3 blocks spread over the threads as evenly as whole networks
// allow, per block.
double time_products(int threads) {
  openblas_set_num_threads(1);
  const std::vector<product> products = network_products();
  std::vector<gemm_buffers> buffers(threads);
  run_products(products, buffers[0]);  // warm-up
  constexpr int kNetworks = 3 * kModels;
  const double start = now();
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; t++)
    workers.emplace_back([&, t] {
      for (int n = t; n < kNetworks; n += threads) run_products(products, buffers[t]);
    });
  for (auto& w : workers) w.join();
  return (now() - start) / 3;
}

double block_flops() {
  double flops = 0;
  for (const product& p : network_products()) flops += 2.0 * p.m * p.n * p.k;
  return flops * kModels;
}

// One thread's sgemm on large square matrices: the machine's own peak.
double sgemm_peak_gflops() {
  constexpr int n = 2048;
  std::vector<float> a(n * n, 0.01f), b(n * n, 0.01f), c(n * n);
  openblas_set_num_threads(1);
  cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, n, n, n, 1, a.data(), n, b.data(), n, 0, c.data(), n);
  std::vector<double> t;
  for (int r = 0; r < kRounds; r++) {
    const double start = now();
    cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, n, n, n, 1, a.data(), n, b.data(), n, 0, c.data(), n);
    t.push_back(now() - start);
  }
  return 2.0 * n * n * n / median(t) / 1e9;
}

std::string write_wav(long frames) {
  char path[] = "/tmp/stemcut-bench-XXXXXX";
  const int fd = mkstemp(path);
  FILE* f = fdopen(fd, "wb");
  const std::vector<float> s = signal(frames);
  const uint32_t bytes = static_cast<uint32_t>(s.size() * 4);
  auto le = [&](uint32_t v, int n) { fwrite(&v, 1, n, f); };
  fwrite("RIFF", 1, 4, f);
  le(bytes + 36, 4);
  fwrite("WAVEfmt ", 1, 8, f);
  le(16, 4), le(3, 2), le(2, 2), le(44100, 4), le(44100 * 8, 4), le(8, 2), le(32, 2);
  fwrite("data", 1, 4, f);
  le(bytes, 4);
  fwrite(s.data(), 4, s.size(), f);
  fclose(f);
  return path;
}

long status_kib(pid_t pid, const char* field) {
  char path[64];
  snprintf(path, sizeof path, "/proc/%d/status", pid);
  FILE* f = fopen(path, "r");
  if (!f) return 0;
  char line[256];
  long value = 0;
  while (fgets(line, sizeof line, f))
    if (!strncmp(line, field, strlen(field))) value = atol(line + strlen(field) + 1);
  fclose(f);
  return value;
}

struct run_memory {
  double seconds, resident_mib, address_mib;
};

// The program itself on a 180 s input, one output: its peak resident memory and VmPeak.
run_memory run_program(const std::string& weights, const std::string& wav, int threads) {
  char dir[] = "/tmp/stemcut-bench-out-XXXXXX";
  mkdtemp(dir);
  const std::string threads_env = "STEMCUT_THREADS=" + std::to_string(threads);
  const char* argv[] = {STEMCUT_BIN, "fast", weights.c_str(), wav.c_str(), dir, "b", "V", nullptr};
  const char* envp[] = {threads_env.c_str(), "PATH=/usr/bin:/bin", nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  const double start = now();
  posix_spawn(&pid, STEMCUT_BIN, &actions, nullptr, const_cast<char**>(argv), const_cast<char**>(envp));
  long address = 0;
  int status;
  rusage usage;
  while (wait4(pid, &status, WNOHANG, &usage) == 0) {
    address = std::max(address, status_kib(pid, "VmPeak:"));
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  const double seconds = now() - start;
  std::string out = std::string(dir) + "/b-Vox.wav";
  unlink(out.c_str());
  rmdir(dir);
  return {seconds, usage.ru_maxrss / 1024.0, address / 1024.0};
}

}  // namespace

int stemcut_output_count() { return 1; }
stem_output* stemcut_outputs() { return &output; }
void stemcut_progress(long, long) {}
void stemcut_fatal(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  vfprintf(stderr, fmt, args);
  va_end(args);
  fputc('\n', stderr);
  _exit(1);
}

// Arguments, if any: the thread counts to time, and no 180 s runs.
int main(int argc, char** argv) {
  std::vector<int> counts = {1, 3, 4};
  if (argc > 1) counts.clear();
  for (int i = 1; i < argc; i++) counts.push_back(atoi(argv[i]));
  const std::string weights = make_weights();
  const double audio_per_block = kBlockFrames / 44100.0;
  const double peak = sgemm_peak_gflops();
  printf("one block: %ld frames = %.2f s of audio, %.1f GFLOP of matrix products; "
         "sgemm peak of one thread %.1f GFLOP/s\n",
         kBlockFrames, audio_per_block, block_flops() / 1e9, peak);
  for (int threads : counts) {
    std::vector<double> blocks, products;
    for (int round = 0; round < kRounds; round++) {
      blocks.push_back(time_block(weights, threads));
      products.push_back(time_products(threads));
    }
    const double block = median(blocks), alone = median(products);
    printf("%d thread(s): block %.3f s, OpenBLAS alone %.3f s, ratio %.2f; %.1f GFLOP/s per "
           "thread = %.2f x below the sgemm peak; %.1f s of audio per second\n",
           threads, block, alone, block / alone, block_flops() / block / threads / 1e9,
           peak / (block_flops() / block / threads / 1e9), audio_per_block / block);
    char name[64];
    snprintf(name, sizeof name, "stemcut fast path block at %d thread(s) against OpenBLAS", threads);
    bench_goal(name, block / alone, "x", 1.3, false);
  }
  if (argc > 1) return 0;
  const std::string wav = write_wav(180L * 44100);
  for (int threads : {1, 3, 4}) {
    const run_memory m = run_program(weights, wav, threads);
    printf("180 s input, %d thread(s), one output: %.1f s (%.1f s of audio per second), peak "
           "resident %.0f MiB, peak address space %.0f MiB\n",
           threads, m.seconds, 180 / m.seconds, m.resident_mib, m.address_mib);
  }
  unlink(wav.c_str());
  unlink(weights.c_str());
  return 0;
}
