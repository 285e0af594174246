// A fake next layer under the interposers: streams with the format the getters answer, real
// calls that record what reached them, a clock the test sets, and the neighbouring modules'
// hooks (input monitoring, the audio ticks) recording their calls.
#pragma once
#include <string>
#include <vector>

#include "audio/alsa.h"

struct fake_stream {
  std::string name = "i2s", card_name = "";
  int card = -1;
  int format = 10, access = 3;  // S32_LE, RW_INTERLEAVED
  unsigned channels = 2, rate = 44100;
  unsigned long period = 128, buffer = 384;
  int capture = 0;
  long result = 0;               // what the real read or write answers; 0 = the frames asked
  const void* written = nullptr; // the buffer the real write got
  int delay = 0;                 // snd_pcm_delay's answer
  int delay_calls = 0;
};

inline snd_pcm_t* as_pcm(fake_stream* s) { return reinterpret_cast<snd_pcm_t*>(s); }
inline snd_pcm_hw_params_t* params_of(fake_stream* s) { return reinterpret_cast<snd_pcm_hw_params_t*>(s); }

struct neighbour_calls {
  std::vector<std::string> ticks;  // "tseq 128", "trksel", ...
  int inject_calls = 0;
  const void* inject_answer = nullptr;  // what inmon_inject hands back (null: the stock buffer)
};
extern neighbour_calls neighbours;

extern uint64_t fake_now_ns;
// Fresh interposers, registry and neighbours over the fake layer and clock.
void fake_alsa_reset();
// The stream through hw_params, so the registry knows it.
void fake_register(fake_stream* s);
int fake_delay(snd_pcm_t* pcm, snd_pcm_sframes_t* frames);
