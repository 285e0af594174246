/*
 * Stands in for the ALSA library beneath the code under test, so tests run without a sound device.
 * A test owns a stream struct and passes its address as both the PCM handle and the hardware
 * parameters. The functions here cast that address back to answer from the struct's fields or
 * record into them. Resetting installs the name lookup, the clock and the neighbour hooks;
 * registering a stream comes after that.
 */
#include "tests/audio/fake_alsa.h"

#include <cstring>

#include "audio/pcm.h"
#include "audio/tuner/tuner_tap.h"

neighbour_calls neighbours;
uint64_t fake_now_ns;

static fake_stream* stream_of(snd_pcm_t* pcm) { return reinterpret_cast<fake_stream*>(pcm); }
static fake_stream* stream_of(const snd_pcm_hw_params_t* p) {
  return reinterpret_cast<fake_stream*>(const_cast<snd_pcm_hw_params_t*>(p));
}
// A nonzero result replaces the frame count, so -32 comes back as -32, while 0 with 128 frames
// asked gives 128. A transfer of zero frames can therefore not be scripted through result.
static long answer(snd_pcm_t* pcm, snd_pcm_uframes_t frames) {
  fake_stream* s = stream_of(pcm);
  return s->result ? s->result : long(frames);
}

extern "C" {
static long writei(snd_pcm_t* pcm, const void* buffer, snd_pcm_uframes_t frames) {
  stream_of(pcm)->written = buffer;
  return answer(pcm, frames);
}
// Records the array of channel pointers itself, not a channel's samples.
static long writen(snd_pcm_t* pcm, void** buffers, snd_pcm_uframes_t frames) {
  stream_of(pcm)->written = buffers;
  return answer(pcm, frames);
}
static long readi(snd_pcm_t* pcm, void*, snd_pcm_uframes_t frames) { return answer(pcm, frames); }
static long readn(snd_pcm_t* pcm, void**, snd_pcm_uframes_t frames) { return answer(pcm, frames); }
static int hw_params(snd_pcm_t*, snd_pcm_hw_params_t*) { return 0; }
static int close_pcm(snd_pcm_t*) { return 0; }
// 1 is ALSA's answer for a ready stream, so a wait never blocks or times out.
static int wait_pcm(snd_pcm_t*, int) { return 1; }
static int get_format(const snd_pcm_hw_params_t* p, int* v) { return *v = stream_of(p)->format, 0; }
static int get_access(const snd_pcm_hw_params_t* p, int* v) { return *v = stream_of(p)->access, 0; }
static int get_channels(const snd_pcm_hw_params_t* p, unsigned* v) { return *v = stream_of(p)->channels, 0; }
// The rounding direction behind the last pointer is left unwritten, here and in get_period.
static int get_rate(const snd_pcm_hw_params_t* p, unsigned* v, int*) { return *v = stream_of(p)->rate, 0; }
static int get_period(const snd_pcm_hw_params_t* p, unsigned long* v, int*) { return *v = stream_of(p)->period, 0; }
static int get_buffer(const snd_pcm_hw_params_t* p, unsigned long* v) { return *v = stream_of(p)->buffer, 0; }
static const char* pcm_name(snd_pcm_t* pcm) { return stream_of(pcm)->name.c_str(); }
static int pcm_stream(snd_pcm_t* pcm) { return stream_of(pcm)->capture; }
// snd_pcm_info: the fake info block carries the stream pointer
static size_t info_sizeof() { return sizeof(fake_stream*); }
// Copies the handle's own bytes, so the block needs at least info_sizeof() bytes; info_get_card
// reads them back the same way.
static int info(snd_pcm_t* pcm, void* block) { return memcpy(block, &pcm, sizeof pcm), 0; }
static int info_get_card(const void* block) {
  fake_stream* s;
  memcpy(&s, block, sizeof s);
  return s->card;
}
// A card name is asked for by number alone, so this keeps the last registered stream to answer
// from. It must be set, and that stream alive, when card_get_name runs.
static fake_stream* card_owner;
static int card_get_name(int, char** name) {
  *name = strdup(card_owner->card_name.c_str());
  return 0;
}
}

int fake_delay(snd_pcm_t* pcm, snd_pcm_sframes_t* frames) {
  fake_stream* s = stream_of(pcm);
  s->delay_calls++;
  *frames = s->delay;
  return 0;
}

// A name outside the table gives nullptr; snd_pcm_delay is one, as fake_delay is not listed.
static void* lookup(const char* name) {
  static const struct {
    const char* name;
    void* fn;
  } table[] = {
      {"snd_pcm_writei", (void*)writei},
      {"snd_pcm_writen", (void*)writen},
      {"snd_pcm_readi", (void*)readi},
      {"snd_pcm_readn", (void*)readn},
      {"snd_pcm_hw_params", (void*)hw_params},
      {"snd_pcm_close", (void*)close_pcm},
      {"snd_pcm_wait", (void*)wait_pcm},
      {"snd_pcm_hw_params_get_format", (void*)get_format},
      {"snd_pcm_hw_params_get_access", (void*)get_access},
      {"snd_pcm_hw_params_get_channels", (void*)get_channels},
      {"snd_pcm_hw_params_get_rate", (void*)get_rate},
      {"snd_pcm_hw_params_get_period_size", (void*)get_period},
      {"snd_pcm_hw_params_get_buffer_size", (void*)get_buffer},
      {"snd_pcm_name", (void*)pcm_name},
      {"snd_pcm_stream", (void*)pcm_stream},
      {"snd_pcm_info_sizeof", (void*)info_sizeof},
      {"snd_pcm_info", (void*)info},
      {"snd_pcm_info_get_card", (void*)info_get_card},
      {"snd_card_get_name", (void*)card_get_name},
  };
  for (const auto& e : table)
    if (!strcmp(e.name, name)) return e.fn;
  return nullptr;
}

static uint64_t fake_clock() { return fake_now_ns; }

void fake_alsa_reset() {
  alsa_fake_lookup(lookup);
  pcm_reset_for_tests();
  pcm_use_clock(fake_clock);
  tuner_reset_for_tests();
  // Cleared by assignment, so the hooks filled below, which name the global, append to an empty
  // list.
  neighbours = {};
  pcm_ticks& up = pcm_up();
  up.tseq.fill([](int frames) { neighbours.ticks.push_back("tseq " + std::to_string(frames)); });
  up.trksel.fill([] { neighbours.ticks.push_back("trksel"); });
  up.tvloop.fill([] { neighbours.ticks.push_back("tvloop"); });
  // Ten seconds in nanoseconds; time then stands still until a test moves it.
  fake_now_ns = 10'000'000'000;
}

void fake_register(fake_stream* s) {
  // Set before the call below, so a card name looked up during registration is already this
  // stream's.
  card_owner = s;
  pcm_hw_params(as_pcm(s), params_of(s));
}

// ---- the neighbouring modules, as the interposers see them ----

uintptr_t late_base() { return 0x400000; }

const void* inmon_inject(snd_pcm_t*, const void* buffer, snd_pcm_uframes_t) {
  neighbours.inject_calls++;
  return neighbours.inject_answer ? neighbours.inject_answer : buffer;
}
// Shares one list with the other ticks, which keeps their relative order visible to a test.
void padled_audio_tick() { neighbours.ticks.push_back("padled"); }
