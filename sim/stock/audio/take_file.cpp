// The take's WAV file: a plain RIFF/WAVE of 32-bit float stereo frames at 44.1 kHz, written on the
// UI thread when the take completes.
#include "sim/stock/audio/take_file.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>

namespace {

constexpr uint32_t kRate = 44100;
constexpr uint16_t kChannels = 2, kBits = 32, kFloatFormat = 3;
constexpr const char* kFolder = "/data/Looper";

void word(FILE* f, uint32_t v) { fwrite(&v, 4, 1, f); }
void half(FILE* f, uint16_t v) { fwrite(&v, 2, 1, f); }

}  // namespace

std::string take_file_write(int number, const std::vector<float>& frames) {
  mkdir(kFolder, 0755);
  char path[64];
  snprintf(path, sizeof path, "%s/Take %03d.wav", kFolder, number);
  FILE* f = fopen(path, "wb");
  if (!f) return path;
  const uint32_t bytes = uint32_t(frames.size() * sizeof(float));
  fwrite("RIFF", 1, 4, f);
  word(f, 36 + bytes);
  fwrite("WAVEfmt ", 1, 8, f);
  word(f, 16);
  half(f, kFloatFormat);
  half(f, kChannels);
  word(f, kRate);
  word(f, kRate * kChannels * kBits / 8);
  half(f, kChannels * kBits / 8);
  half(f, kBits);
  fwrite("data", 1, 4, f);
  word(f, bytes);
  fwrite(frames.data(), sizeof(float), frames.size(), f);
  fclose(f);
  return path;
}
