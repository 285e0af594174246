// The stock Looper: on the audio thread it renders one block per period, pushing the input into
// its take while it records, and the sequencer pulses it at every beat with the tick and the
// Looper's frame position there. The sequencer's tempo turns ticks into frames.
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "core/builds/layout.h"
#include "sim/stock/audio/audio_block.h"
#include "sim/stock/audio/input.h"
#include "sim/stock/audio/looper.h"
#include "sim/stock/commands.h"
#include "sim/stock/stock.h"

namespace L = stock_layout;

static_assert(offsetof(StockLooper, rate) == L::looper_rate && offsetof(StockLooper, takes) == L::looper_takes &&
              offsetof(StockLooper, take_buffers) == L::looper_take_buffers &&
              offsetof(StockLooper, record_position) == L::looper_record_position &&
              offsetof(StockLooper, recorder) == L::looper_recorder &&
              offsetof(StockLooper, transport) == L::looper_transport &&
              offsetof(StockLooper, tempo) == L::looper_tempo && offsetof(StockLooper, seq) == L::looper_seqbit);

namespace {

constexpr double kBpm = 120, kRate = 44100;
constexpr int64_t kTicksPerBeat = 960;
constexpr size_t kMaxTake = 44100 * 60;  // a minute, stereo frames

StockLooper looper{1, float(kRate), 0, {}, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, 0, {}};
static_assert(sizeof(StockLooper) >= stock_layout::looper_align_end);
std::mutex mu;  // commands against the audio thread
float take_marks[2];  // what the take-buffer pointers point to: one per take, alternating

// A new take (its counter steps, its record position is 0, its first take-buffer pointer moves to
// the new take's), or the end of recording (both pointers the same).
void record(bool on) {
  if (on) {
    if (!looper.take) looper.take = new std::vector<float>;
    looper.take->clear();
    looper.takes++;
    looper.record_position = 0;
    looper.recording = 1;
    looper.take_buffers[0] = &take_marks[looper.takes % 2];  // a new take's buffer beside the last one
  } else {
    looper.recording = 0;
    looper.take_buffers[1] = looper.take_buffers[0];
  }
}

int64_t frame_to_tick(int64_t frame) { return int64_t(double(frame) * kBpm * 960.0 / (60.0 * kRate)); }

}  // namespace

STOCK int64_t stock_seq_tick_to_frame(int64_t tick) { return int64_t(double(tick) * 60.0 * kRate / (kBpm * 960.0)); }

STOCK long stock_looper_push(StockLooper* l, const StockAudioBlock* block, int64_t start, int64_t count) {
  for (int64_t i = 0; i < count && l->take->size() < 2 * kMaxTake; i++) {
    l->take->push_back(block->buffers[0][start + i]);
    l->take->push_back(block->buffers[block->channels > 1 ? 1 : 0][start + i]);
  }
  return count;
}

STOCK long stock_looper_render(StockLooper* l, const StockAudioBlock* input, int64_t position, long frames) {
  if (l->recording) {
    stock_looper_push(l, input, 0, frames);
    l->record_position += frames;
  }
  l->position = position + frames;
  return frames;
}

STOCK long stock_looper_pulse(StockLooper* l, int64_t tick, int64_t position) {
  (void)l;
  (void)tick;
  return position;
}

// One period: the Looper's block, then the pulses of the beats it crossed.
void looper_period(int frames) {
  std::lock_guard lock(mu);
  int64_t at = looper.position;
  stock_looper_render(&looper, input_block(), at, frames);
  int64_t first = (frame_to_tick(at) + kTicksPerBeat - 1) / kTicksPerBeat * kTicksPerBeat;
  for (int64_t beat = first; beat < frame_to_tick(at + frames); beat += kTicksPerBeat)
    stock_looper_pulse(&looper, beat, stock_seq_tick_to_frame(beat));
  takes_period(&looper);
}

StockLooper* stock_looper() { return &looper; }

void looper_record(bool on) { record(on); }
std::mutex& looper_lock() { return mu; }

namespace {

int looper_command(const char* args) {
  std::lock_guard lock(mu);
  if (!strcmp(args, "rec") || !strcmp(args, "stop"))
    record(!strcmp(args, "rec"));
  else
    return 0;
  printf("looper take=%d recording=%d frames=%lld\n", looper.takes, looper.recording,
         (long long)looper.record_position);
  return 1;
}

}  // namespace

const sim_command looper_commands[] = {
    {"looper", looper_command},
    {nullptr, nullptr},
};
