// The stock's end of a Looper take. `stock_rec_stop` (recorder, take result record) writes the
// take to the card, `stock_take_load` (loader, file string) reads the file back, and
// `stock_make_slice` (slices.cpp) makes the take's region from frame 0 to the meta's frame count - 1. The
// stock keeps its in-memory copy of the take and plays as many of its frames as the meta says.
#include "sim/stock/audio/take_load.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/builds/layout.h"
#include "sim/stock/audio/input.h"
#include "sim/stock/audio/take_file.h"
#include "sim/stock/project/project.h"
#include "sim/stock/project/slices.h"
#include "sim/stock/stock.h"

namespace L = stock_layout;

struct TakeMeta {
  uint32_t channels;  // low 16 bits
  uint32_t reserved;
  int64_t frames;
  int32_t rate, bits;
};
struct TakeLoader {
  uint64_t reserved;
  TakeMeta* meta;
  int64_t file_frames;  // what the file's data chunk holds
};
struct TakeResult {
  TakeMeta* meta;
  int64_t take_frames;
  std::vector<float> data;
  StockString* file;
  TakeLoader* loader;
  int64_t region_start, region_end;
  int number;
};
static_assert(offsetof(TakeResult, meta) == L::takerec_meta && offsetof(TakeResult, take_frames) == L::takerec_frames &&
              offsetof(TakeResult, data) == L::takerec_data_begin && offsetof(TakeResult, file) == L::takerec_file &&
              offsetof(TakeResult, loader) == L::takerec_loader);
static_assert(offsetof(TakeMeta, frames) == L::takemeta_frames && offsetof(TakeMeta, rate) == L::takemeta_rate &&
              offsetof(TakeMeta, bits) == L::takemeta_bits && offsetof(TakeLoader, meta) == L::takeloader_meta);
static_assert(offsetof(AudioRecordingProperties, looper_k2) == L::recprops_looper_k2 &&
              offsetof(StockSample, path) == L::sample_path);

namespace {

constexpr int kChannels = 2, kRate = 44100, kBits = 32;

// The frames of the file's first data chunk, or -1.
int64_t file_frames(const char* path) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  int64_t frames = -1;
  uint8_t h[8];
  for (off_t at = 12; pread(fd, h, 8, at) == 8;) {
    uint32_t size = uint32_t(h[4]) | uint32_t(h[5]) << 8 | uint32_t(h[6]) << 16 | uint32_t(h[7]) << 24;
    if (!memcmp(h, "data", 4)) {
      frames = size / (kChannels * kBits / 8);
      break;
    }
    at += 8 + off_t(size) + (size & 1);
  }
  close(fd);
  return frames;
}

}  // namespace

STOCK int stock_take_load(TakeLoader* loader, StockString* file) {
  loader->file_frames = file_frames(file->data);
  char line[96];
  snprintf(line, sizeof line, "take load frames=%lld file=%lld\n", (long long)loader->meta->frames,
           (long long)loader->file_frames);
  trace_line(line);
  return loader->file_frames >= 0;
}

STOCK void stock_rec_stop(StockRecorder*, TakeResult* rec) {
  std::string path = take_file_write(rec->number, rec->data);
  stock_string_make(rec->file, path.c_str());
  stock_take_load(rec->loader, rec->file);
  StockSlice region{};
  stock_make_slice(&region, 0, 0, rec->meta->frames - 1, 0, 0);
  rec->region_start = region.start;
  rec->region_end = region.end;
}

take_loaded take_stop(StockRecorder* recorder, int number, const std::vector<float>& frames) {
  int64_t n = int64_t(frames.size() / kChannels);
  TakeMeta meta{kChannels, 0, n, kRate, kBits};
  TakeLoader loader{0, &meta, -1};
  StockString file{};
  TakeResult rec{&meta, n, frames, &file, &loader, 0, n - 1, number};
  stock_rec_stop(recorder, &rec);
  size_t kept = size_t(meta.frames > 0 ? meta.frames : 0) * kChannels;
  take_loaded out{std::vector<float>(rec.data.data(), rec.data.data() + kept), rec.region_end, file.data};
  stock_string_free(&file);
  return out;
}

StockSwitchCell* take_k2() { return input_recording_props()->looper_k2; }
