// The stock Looper (looper.cpp) and its takes on the Sample Record screen (takes.cpp).
#pragma once
#include <cstdint>
#include <mutex>
#include <vector>

struct StockRecorder;
struct SequencerTransport;
struct StockTempo;
struct StockLooper {
  uint64_t id;
  float rate;
  int32_t takes;
  float* take_buffers[2];  // differ while a new take is being recorded
  int64_t record_position;
  int64_t position;  // frames rendered since the start
  int recording;
  std::vector<float>* take;  // stereo
  // its take on a pad: the recorder, the sequencer's transport it follows, its tempo, and the
  // sequence bit (1: the take starts at the loop start)
  StockRecorder* recorder;
  SequencerTransport* transport;
  StockTempo* tempo;
  uint8_t seq;
  uint8_t stock_words[0x880];  // the stock's take alignment words lie within, kept 0
};

// One audio period of the Looper: its block, and the sequencer's beat pulses within it.
void looper_period(int frames);
StockLooper* stock_looper();
// The lock of the Looper and its take, held by each period and by the commands.
std::mutex& looper_lock();
// The Looper starts a new take or stops recording (the lock held).
void looper_record(bool on);
// The take's step of each period (audio thread, the lock held).
void takes_period(StockLooper* looper);
