// The stock USB gadget audio object. The gadget is built at start through stock_gadget_setup
// (gadget_setup.S), opens "hw:UAC2Gadget" both ways at 44.1 kHz S32_LE (a 384-frame buffer asked
// with set_buffer_size_near), and the audio thread reads and writes it once a period. Its
// playback carries the configuration's channel count: channels 0 and 1 are the stock output,
// the pairs after them the mixer's USB outputs when it has them, else silence.
#include <alsa/asoundlib.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "core/builds/layout.h"
#include "sim/stock/audio/gadget.h"
#include "sim/stock/mixer/mixer.h"
#include "sim/stock/stock.h"

namespace L = stock_layout;

struct StockGadgetConfig {
  uint32_t playback_channels;
  uint32_t capture_channels;
};

struct StockGadget {
  snd_pcm_t* capture;
  snd_pcm_t* playback;
  void* capture_active;
  void* playback_active;
  uint64_t play_buffer, play_period;
  uint32_t capture_target, playback_target;
  uint64_t capture_buffer;
  int32_t capture_state, playback_state;
  int64_t capture_level;
  uint32_t playback_channels, capture_channels;
};
static_assert(offsetof(StockGadget, playback) == L::gadget_playback);
static_assert(offsetof(StockGadget, playback_active) == L::gadget_playback_active);
static_assert(offsetof(StockGadget, play_buffer) == L::gadget_play_buffer);
static_assert(offsetof(StockGadget, capture_target) == L::gadget_capture_target);
static_assert(offsetof(StockGadget, playback_target) == L::gadget_playback_target);
static_assert(offsetof(StockGadget, capture_buffer) == L::gadget_capture_buffer);
static_assert(offsetof(StockGadget, capture_state) == L::gadget_capture_state);
static_assert(offsetof(StockGadget, capture_level) == L::gadget_capture_level);
static_assert(sizeof(StockGadget) == L::gadget_size);

STOCK void stock_gadget_ctor(StockGadget* g, const StockGadgetConfig* cfg) {
  *g = {};
  g->playback_channels = cfg->playback_channels;
  g->capture_channels = cfg->capture_channels;
}

namespace {

int32_t to_s32(float v) { return int32_t(lrintf(fmaxf(-1.0f, fminf(1.0f, v)) * 2147483647.0f)); }

snd_pcm_t* open_side(snd_pcm_stream_t direction, unsigned channels, snd_pcm_uframes_t* period,
                     snd_pcm_uframes_t* buffer) {
  snd_pcm_t* pcm;
  if (snd_pcm_open(&pcm, "hw:UAC2Gadget", direction, 0) < 0) return nullptr;
  snd_pcm_hw_params_t* hw;
  snd_pcm_hw_params_alloca(&hw);
  unsigned rate = 44100;
  *period = 128;
  *buffer = 384;
  if (snd_pcm_hw_params_any(pcm, hw) < 0 || snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED) < 0 ||
      snd_pcm_hw_params_set_format(pcm, hw, SND_PCM_FORMAT_S32_LE) < 0 ||
      snd_pcm_hw_params_set_channels(pcm, hw, channels) < 0 || snd_pcm_hw_params_set_rate_near(pcm, hw, &rate, nullptr) < 0 ||
      snd_pcm_hw_params_set_period_size_near(pcm, hw, period, nullptr) < 0 ||
      snd_pcm_hw_params_set_buffer_size_near(pcm, hw, buffer) < 0 || snd_pcm_hw_params(pcm, hw) < 0) {
    fprintf(stderr, "stock: cannot set up hw:UAC2Gadget\n");
    snd_pcm_close(pcm);
    return nullptr;
  }
  return pcm;
}

StockGadget gadget;
StockGadgetConfig config = {2, 2};

}  // namespace

// Opens whichever side is closed. A side that opened becomes active.
STOCK int stock_gadget_open(StockGadget* g) {
  snd_pcm_uframes_t period, buffer;
  if (!g->playback && (g->playback = open_side(SND_PCM_STREAM_PLAYBACK, g->playback_channels, &period, &buffer))) {
    g->play_period = period;
    g->play_buffer = buffer;
    g->playback_target = 128;
    g->playback_active = g->playback;
  }
  if (!g->capture && (g->capture = open_side(SND_PCM_STREAM_CAPTURE, g->capture_channels, &period, &buffer))) {
    g->capture_buffer = buffer;
    g->capture_target = 32;
    g->capture_active = g->capture;
  }
  return g->playback || g->capture ? 0 : -1;
}

// One period of the stock output (S32 stereo) to the USB host; its further channel pairs carry
// the mixer's outputs past Out 1/2 and Out 3/4 (the USB pairs), silence where there are none.
STOCK int stock_gadget_write(StockGadget* g, const int32_t* stereo, int frames) {
  if (!g->playback_active) return 0;
  static std::vector<int32_t> wide;
  uint32_t ch = g->playback_channels;
  wide.assign(size_t(frames) * ch, 0);
  for (int i = 0; i < frames; i++) memcpy(&wide[size_t(i) * ch], &stereo[2 * i], 8);
  const StockOutBufferSet* outs = mixer_outputs();
  for (uint32_t pair = 1; outs && 2 * pair + 1 < ch && pair + 1 < outs->count; pair++) {
    const StockOutBuffer& b = outs->array[pair + 1];
    for (int i = 0; !b.empty && i < frames && uint32_t(i) < b.frames; i++)
      for (uint32_t c = 0; c < 2; c++) wide[size_t(i) * ch + 2 * pair + c] = to_s32(b.pointers[c][i]);
  }
  long n = snd_pcm_writei(g->playback, wide.data(), snd_pcm_uframes_t(frames));
  if (n == -EPIPE) snd_pcm_prepare(g->playback);
  g->playback_state = n == frames ? L::gadget_running : 1;
  return int(n);
}

// One period from the USB host (S32, the capture's channels).
STOCK int stock_gadget_read(StockGadget* g, int32_t* frames_out, int frames) {
  if (!g->capture_active) return 0;
  long n = snd_pcm_readi(g->capture, frames_out, snd_pcm_uframes_t(frames));
  if (n == -EPIPE) snd_pcm_prepare(g->capture);
  g->capture_state = n == frames ? L::gadget_running : 1;
  snd_pcm_sframes_t level = snd_pcm_avail(g->capture);
  g->capture_level = level < 0 ? 0 : level;
  return int(n);
}

extern "C" void stock_gadget_setup(StockGadget* g, const StockGadgetConfig* cfg);

void gadget_start() {
  stock_gadget_setup(&gadget, &config);
  stock_gadget_open(&gadget);
}

void gadget_read_period(int32_t* stereo) {
  int32_t frames[32 * 128];
  int n = stock_gadget_read(&gadget, frames, 128);
  uint32_t ch = gadget.capture_channels;
  for (int i = 0; i < 128; i++) {
    stereo[2 * i] = i < n ? frames[size_t(i) * ch] : 0;
    stereo[2 * i + 1] = i < n && ch > 1 ? frames[size_t(i) * ch + 1] : 0;
  }
}
void gadget_write_period(const int32_t* stereo) { stock_gadget_write(&gadget, stereo, 128); }

snd_pcm_t* gadget_pcm(bool capture) { return capture ? gadget.capture : gadget.playback; }

void gadget_close_side(bool capture) {
  snd_pcm_t*& pcm = capture ? gadget.capture : gadget.playback;
  (capture ? gadget.capture_active : gadget.playback_active) = nullptr;
  if (pcm) snd_pcm_close(pcm);
  pcm = nullptr;
}
void gadget_open_sides() { stock_gadget_open(&gadget); }

void gadget_stop() {
  gadget_close_side(false);
  gadget_close_side(true);
}
