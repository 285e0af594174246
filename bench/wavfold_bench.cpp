// The take fold against a plain copy of the same bytes with fsync, and its peak memory for a
// take ten times longer (README.md, "Take fold").
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/goal.h"
#include "sequencer/wavfold.h"

namespace {

constexpr int kRate = 44100, kChannels = 2;
constexpr int64_t kBar = 4 * 60 * kRate / 120;  // a bar at 120 bpm
constexpr int kRounds = 3;

void put32(FILE* f, uint32_t v) { fwrite(&v, 4, 1, f); }
void put16(FILE* f, uint16_t v) { fwrite(&v, 2, 1, f); }

// A stereo float take of `seconds`, a quiet saw, written in blocks.
void write_take(const std::string& path, int seconds) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) exit(1);
  const uint32_t bytes = uint32_t(int64_t(seconds) * kRate * kChannels * 4);
  fwrite("RIFF", 1, 4, f);
  put32(f, 36 + bytes);
  fwrite("WAVEfmt ", 1, 8, f);
  put32(f, 16);
  put16(f, 3);
  put16(f, kChannels);
  put32(f, kRate);
  put32(f, kRate * kChannels * 4);
  put16(f, kChannels * 4);
  put16(f, 32);
  fwrite("data", 1, 4, f);
  put32(f, bytes);
  std::vector<float> block(size_t(kRate) * kChannels);
  for (size_t i = 0; i < block.size(); i++) block[i] = float(i % 441) / 4410.0f - 0.05f;
  for (int s = 0; s < seconds; s++) fwrite(block.data(), sizeof(float), block.size(), f);
  fclose(f);
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The baseline: the take's bytes read and written to a new file, fsynced and renamed over it.
double copy_once(const std::string& path) {
  auto t0 = std::chrono::steady_clock::now();
  int in = open(path.c_str(), O_RDONLY), out = open((path + ".copy").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<char> buf(1 << 20);
  for (ssize_t n; (n = read(in, buf.data(), buf.size())) > 0;)
    if (write(out, buf.data(), size_t(n)) != n) exit(1);
  fsync(out);
  close(out);
  close(in);
  rename((path + ".copy").c_str(), path.c_str());
  return seconds_since(t0);
}

double fold_once(const std::string& path) {
  wavfold_result r;
  char msg[200];
  auto t0 = std::chrono::steady_clock::now();
  if (wavfold(path.c_str(), nullptr, kBar, 0, 1, 88, kChannels, kRate, 32, nullptr, 0, &r, msg, sizeof msg) != 0) {
    fprintf(stderr, "fold: %s\n", msg);
    exit(1);
  }
  return seconds_since(t0);
}

// The peak resident memory of a child that folds the take, in KiB.
long fold_peak_kib(const std::string& path) {
  pid_t pid = fork();
  if (pid == 0) {
    fold_once(path);
    _exit(0);
  }
  int status;
  struct rusage ru;
  wait4(pid, &status, 0, &ru);
  return ru.ru_maxrss;
}

}  // namespace

int main() {
  char tmpl[] = "/tmp/wavfold_benchXXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  const std::string dir = tmpl, take = dir + "/take.wav";
  double copy = 1e30, fold = 1e30;
  for (int i = 0; i < kRounds; i++) {
    write_take(take, 60);
    copy = std::min(copy, copy_once(take));
    fold = std::min(fold, fold_once(take));
  }
  printf("60 s stereo float take onto a bar: fold %.1f ms, copy with fsync %.1f ms, ratio %.2f (goal <= 2)\n",
         fold * 1e3, copy * 1e3, fold / copy);
  bench_goal("wavfold fold against a copy", fold / copy, "x", 2, false);
  write_take(take, 60);
  long peak60 = fold_peak_kib(take);
  write_take(take, 600);
  long peak600 = fold_peak_kib(take);
  printf("peak resident memory: 60 s take %ld KiB, 600 s take %ld KiB (goal: 600 s <= 60 s)\n", peak60, peak600);
  bench_goal("wavfold 600 s take's peak memory against 60 s", double(peak600) / double(peak60), "x", 1, false);
  unlink(take.c_str());
  rmdir(dir.c_str());
  return 0;
}
