// The 48 kHz gadget wrapper's work per 128-frame period, both ways, over a gadget that takes
// and gives frames at once: the stock's write and read through the wrapper's callbacks, as
// ALSA calls them, against bare speexdsp resampling the same frames. Stereo, and 18 playback
// channels of which two carry sound (16 USB outputs: the silent ones are skipped) beside the
// gadget's stereo capture.
#include <alsa/asoundlib.h>
#include <alsa/pcm_external.h>
#include <speex/speex_resampler.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench/goal.h"
#include "audio/usb48k.h"

namespace {

constexpr int kFrames = 128;
// 128 frames at 44.1 kHz last about 2,902,494 ns; the shares of the period printed at the end are
// taken from this.
constexpr double kPeriodNs = 1e9 * kFrames / 44100;

// The plug the stubs act for. n_create points it at the newest one, open_direction picks it up
// from there, and wrapper_ns switches it between the two directions, because n_avail tells
// playback from capture only by io->stream.
snd_pcm_ioplug_t* io;
// Channels per captured frame, by which n_readi sizes its copy; it has to match the layout of
// `loud`.
unsigned channels;
// Kept as a fraction: wrapper_ns adds what a period brings and n_readi takes off what was read.
double capture_due;  // frames the null gadget has for the next read
std::vector<int32_t> loud;  // 48 kHz frames it reads

extern "C" {
int n_open(snd_pcm_t** out, const char*, snd_pcm_stream_t, int) {
  // Only the address matters: it gives a non-null handle, which the stubs here never look into.
  static char handle;
  *out = reinterpret_cast<snd_pcm_t*>(&handle);
  return 0;
}
int n_zero(snd_pcm_t*) { return 0; }
snd_pcm_sframes_t n_writei(snd_pcm_t*, const void*, snd_pcm_uframes_t n) { return snd_pcm_sframes_t(n); }
snd_pcm_sframes_t n_readi(snd_pcm_t*, void* buf, snd_pcm_uframes_t n) {
  // Each read copies from the start of `loud`, 4 bytes a sample, so n must not exceed the 256
  // frames that wrapper_ns puts there.
  memcpy(buf, loud.data(), n * channels * 4);
  capture_due -= double(n);
  return snd_pcm_sframes_t(n);
}
snd_pcm_sframes_t n_avail(snd_pcm_t*) {
  // Playback has room for about a million frames at any time, so a write never finds the gadget
  // full.
  if (io->stream == SND_PCM_STREAM_PLAYBACK) return 1 << 20;
  // The cast drops the fraction, which stays in capture_due for a later period.
  return snd_pcm_sframes_t(capture_due);
}
int n_hw(snd_pcm_t*, snd_pcm_hw_params_t*) { return 0; }
size_t n_sizeof() { return 64; }
// Serves the format test as well, where 0 means that the format is supported.
int n_set_enum(snd_pcm_t*, snd_pcm_hw_params_t*, int) { return 0; }
int n_set_uint(snd_pcm_t*, snd_pcm_hw_params_t*, unsigned) { return 0; }
int n_set_rate(snd_pcm_t*, snd_pcm_hw_params_t*, unsigned, int) { return 0; }
int n_near(snd_pcm_t*, snd_pcm_hw_params_t*, snd_pcm_uframes_t*, int*) { return 0; }
int n_near2(snd_pcm_t*, snd_pcm_hw_params_t*, snd_pcm_uframes_t*) { return 0; }
int n_get_uint(const snd_pcm_hw_params_t*, unsigned* v) { return *v = 32, 0; }
// Answers both the minimum and the maximum, which pins the rate to 48 kHz; the channel, period and
// buffer queries are pinned in the same way.
int n_rate(const snd_pcm_hw_params_t*, unsigned* v, int*) { return *v = 48000, 0; }
int n_get_uint_dir(const snd_pcm_hw_params_t*, unsigned* v, int*) { return *v = 2, 0; }
// 140 is just above the 139.3 frames that 128 frames at 44.1 kHz become at 48 kHz.
int n_frames_dir(const snd_pcm_hw_params_t*, snd_pcm_uframes_t* v, int*) { return *v = 140, 0; }
int n_frames(const snd_pcm_hw_params_t*, snd_pcm_uframes_t* v) { return *v = 420, 0; }
int n_sw(snd_pcm_t*, snd_pcm_sw_params_t*) { return 0; }
int n_boundary(const snd_pcm_sw_params_t*, snd_pcm_uframes_t* v) { return *v = 1u << 30, 0; }
int n_sw_set(snd_pcm_t*, snd_pcm_sw_params_t*, snd_pcm_uframes_t) { return 0; }
int n_poll(snd_pcm_t*) { return 0; }
// Fills in the stream and pcm fields that alsa-lib's own create call would set, and keeps the plug
// in `io`, the benchmark's only way to reach its callbacks.
int n_create(snd_pcm_ioplug_t* p, const char*, snd_pcm_stream_t stream, int) {
  static char handle;
  io = p;
  p->stream = stream;
  p->pcm = reinterpret_cast<snd_pcm_t*>(&handle);
  return 0;
}
int n_list(snd_pcm_ioplug_t*, int, unsigned, const unsigned*) { return 0; }
int n_minmax(snd_pcm_ioplug_t*, int, unsigned, unsigned) { return 0; }
}

void* lookup(const char* name) {
  // The casts to void* drop the signatures, so the compiler cannot check an entry: each stub must
  // match the ALSA function of that name in its arguments and return type.
  static const struct {
    const char* name;
    void* fn;
  } table[] = {
      {"snd_pcm_open", (void*)n_open}, {"snd_pcm_close", (void*)n_zero}, {"snd_pcm_readi", (void*)n_readi},
      {"snd_pcm_writei", (void*)n_writei}, {"snd_pcm_avail", (void*)n_avail}, {"snd_pcm_start", (void*)n_zero},
      {"snd_pcm_drop", (void*)n_zero}, {"snd_pcm_prepare", (void*)n_zero}, {"snd_pcm_hw_free", (void*)n_zero},
      {"snd_pcm_hw_params", (void*)n_hw}, {"snd_pcm_hw_params_sizeof", (void*)n_sizeof},
      {"snd_pcm_hw_params_any", (void*)n_hw}, {"snd_pcm_hw_params_set_access", (void*)n_set_enum},
      {"snd_pcm_hw_params_set_format", (void*)n_set_enum}, {"snd_pcm_hw_params_test_format", (void*)n_set_enum},
      {"snd_pcm_hw_params_set_channels", (void*)n_set_uint}, {"snd_pcm_hw_params_set_rate", (void*)n_set_rate},
      {"snd_pcm_hw_params_set_period_size_near", (void*)n_near},
      {"snd_pcm_hw_params_set_buffer_size_near", (void*)n_near2},
      {"snd_pcm_hw_params_get_channels_min", (void*)n_get_uint}, {"snd_pcm_hw_params_get_channels_max", (void*)n_get_uint},
      {"snd_pcm_hw_params_get_rate_min", (void*)n_rate}, {"snd_pcm_hw_params_get_rate_max", (void*)n_rate},
      {"snd_pcm_hw_params_get_periods_min", (void*)n_get_uint_dir},
      {"snd_pcm_hw_params_get_periods_max", (void*)n_get_uint_dir},
      {"snd_pcm_hw_params_get_period_size_min", (void*)n_frames_dir},
      {"snd_pcm_hw_params_get_period_size_max", (void*)n_frames_dir},
      {"snd_pcm_hw_params_get_buffer_size_min", (void*)n_frames},
      {"snd_pcm_hw_params_get_buffer_size_max", (void*)n_frames},
      {"snd_pcm_sw_params_sizeof", (void*)n_sizeof}, {"snd_pcm_sw_params_current", (void*)n_sw},
      {"snd_pcm_sw_params_get_boundary", (void*)n_boundary},
      {"snd_pcm_sw_params_set_start_threshold", (void*)n_sw_set},
      {"snd_pcm_sw_params_set_stop_threshold", (void*)n_sw_set}, {"snd_pcm_sw_params_set_avail_min", (void*)n_sw_set},
      {"snd_pcm_sw_params", (void*)n_sw}, {"snd_pcm_poll_descriptors_count", (void*)n_poll},
      {"snd_pcm_poll_descriptors", (void*)n_poll}, {"snd_pcm_poll_descriptors_revents", (void*)n_poll},
      {"snd_pcm_ioplug_create", (void*)n_create}, {"snd_pcm_ioplug_set_param_list", (void*)n_list},
      {"snd_pcm_ioplug_set_param_minmax", (void*)n_minmax},
  };
  for (const auto& e : table)
    if (!strcmp(e.name, name)) return e.fn;
  // A name that is not in the table gives null, so an ALSA function newly looked up by the wrapper
  // needs a row here.
  return nullptr;
}

// Frames with a sine on channels 0 and 1 and silence elsewhere.
std::vector<int32_t> frames_of(unsigned ch, int n, double rate) {
  std::vector<int32_t> f(size_t(n) * ch, 0);
  // Writes two samples per frame whatever `ch` is, so `ch` must be at least 2. The peak is 0.3 of
  // full scale.
  for (int i = 0; i < n; i++)
    f[size_t(i) * ch] = f[size_t(i) * ch + 1] = int32_t(0.3 * 2147483647.0 * sin(2 * M_PI * 440 * i / rate));
  return f;
}

// Gives the mean time of one call in the fastest of five rounds, which leaves out rounds slowed by
// other load.
template <typename F>
double best_ns(F&& period, int periods) {
  double best = 1e30;
  for (int round = 0; round < 5; round++) {
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < periods; i++) period();
    double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    best = std::fmin(best, ns / periods);
  }
  return best;
}

struct wrapped {
  snd_pcm_ioplug_t* play;
  snd_pcm_ioplug_t* capt;
};

// Does by hand what ALSA does when a stream is set up: the geometry goes into the plug's fields
// first, then hw_params, prepare and start run in that order. hw_params gets no parameter object,
// so the fields are what carries the geometry.
snd_pcm_ioplug_t* open_direction(snd_pcm_stream_t stream, unsigned ch) {
  snd_pcm_t* pcm;
  usb48k_open(&pcm, "hw:UAC2Gadget", stream, 0);
  io->channels = ch;
  io->period_size = kFrames;
  io->buffer_size = 3 * kFrames;
  io->callback->hw_params(io, nullptr);
  io->callback->prepare(io);
  io->callback->start(io);
  // Still the plug that n_create stored during the open above; the next open replaces it, so the
  // caller keeps this pointer.
  return io;
}

// One period of the stock: write a block, read a block, ALSA asking each for its position.
double wrapper_ns(unsigned play_ch, unsigned capt_ch, int periods) {
  channels = capt_ch;
  loud = frames_of(capt_ch, 256, 48000);
  std::vector<int32_t> out = frames_of(play_ch, kFrames, 44100), in(size_t(kFrames) * capt_ch);
  // Area offsets and steps are in bits: 18 channels of 32 bits make a step of 576. Only channel
  // 0's area is given, and the other channels follow it within each interleaved frame.
  snd_pcm_channel_area_t out_area{out.data(), 0, play_ch * 32}, in_area{in.data(), 0, capt_ch * 32};
  wrapped w{open_direction(SND_PCM_STREAM_PLAYBACK, play_ch), nullptr};
  w.capt = open_direction(SND_PCM_STREAM_CAPTURE, capt_ch);
  // Drops what an earlier run left over, so that each run starts with an empty gadget.
  capture_due = 0;
  auto period = [&] {
    w.play->callback->transfer(w.play, &out_area, 0, kFrames);
    w.play->callback->pointer(w.play);
    // From here n_avail must answer for capture; with the playback plug still set it would report
    // 1 << 20 frames.
    io = w.capt;
    // Adds 139.32 frames, before the position is asked so that they can be seen. If each read
    // takes all whole frames, the periods bring 139, 139, 139 and then 140, as the fractions add
    // up to more than one.
    capture_due += kFrames * 48000.0 / 44100;
    w.capt->callback->pointer(w.capt);
    w.capt->callback->transfer(w.capt, &in_area, 0, kFrames);
    io = w.play;
    // Makes the compiler assume that memory is read and written here, so it cannot drop or merge
    // the work of successive periods.
    asm volatile("" ::: "memory");
  };
  // Opening the capture side left `io` on that plug, while a period begins with playback.
  io = w.play;
  double ns = best_ns(period, periods);
  w.play->callback->close(w.play);
  w.capt->callback->close(w.capt);
  return ns;
}

// The same frames through bare speexdsp: one interleaved resampler each way, float in and out.
double bare_ns(unsigned play_ch, unsigned capt_ch, int periods) {
  int err;
  // Upsampling runs at speexdsp quality 3 and downsampling at quality 5. Every channel is
  // resampled, silent or not, so the 18-channel figure includes the 16 silent ones.
  SpeexResamplerState* up = speex_resampler_init(play_ch, 44100, 48000, 3, &err);
  SpeexResamplerState* down = speex_resampler_init(capt_ch, 48000, 44100, 5, &err);
  // The 16 spare frames cover the 139 or 140 that a period makes or takes at 48 kHz.
  std::vector<float> out(size_t(kFrames) * play_ch), wire(size_t(kFrames + 16) * play_ch),
      in(size_t(kFrames + 16) * capt_ch);
  std::vector<int32_t> src = frames_of(capt_ch, kFrames + 16, 48000), app = frames_of(play_ch, kFrames, 44100);
  // Scales 32-bit samples by 2^31 to floats within -1 to 1. This happens before the clock starts,
  // so the bare figure holds no sample conversion.
  for (size_t i = 0; i < out.size(); i++) out[i] = float(app[i] / 2147483648.0);
  std::vector<float> wire_in(src.size());
  for (size_t i = 0; i < src.size(); i++) wire_in[i] = float(src[i] / 2147483648.0);
  double due = 0;
  auto period = [&] {
    // speexdsp overwrites both counts with the frames consumed and produced, so they are set again
    // for each call.
    spx_uint32_t n = kFrames, k = kFrames + 16;
    speex_resampler_process_interleaved_float(up, out.data(), &n, wire.data(), &k);
    due += kFrames * 48000.0 / 44100;
    // Takes the whole frames and leaves the fraction in `due`, the same 139 or 140 frames a period
    // as on the wrapper's capture side.
    spx_uint32_t m = spx_uint32_t(due), j = kFrames + 16;
    due -= m;
    speex_resampler_process_interleaved_float(down, wire_in.data(), &m, in.data(), &j);
    asm volatile("" ::: "memory");
  };
  double ns = best_ns(period, periods);
  speex_resampler_destroy(up);
  speex_resampler_destroy(down);
  return ns;
}

}  // namespace

void usb48k_bench() {
  usb48k_reset_for_tests();
  // Has to be in place before the first open, since the plugs are created through n_create; it is
  // taken out again once the wrapper runs are over.
  alsa_fake_lookup(lookup);
  double stereo = wrapper_ns(2, 2, 100000), wide = wrapper_ns(18, 2, 100000);
  double bare_stereo = bare_ns(2, 2, 100000), bare_wide = bare_ns(18, 2, 100000);
  alsa_fake_lookup(nullptr);
  printf("48 kHz gadget wrapper, one 128-frame period both ways (write and read):\n");
  printf("  stereo: %.0f ns = %.2f %% of the period (goal: below 2 %%); bare speexdsp %.0f ns, ratio %.2f (goal: at most 1.25)\n",
         stereo, 100 * stereo / kPeriodNs, bare_stereo, stereo / bare_stereo);
  printf("  18 playback channels, two loud: %.0f ns = %.2f x stereo (goal: at most 1.3); bare speexdsp on all 18: %.0f ns\n", wide,
         wide / stereo, bare_wide);
  // 2 % of the period is about 58 us for a write and a read together.
  bench_goal("usb48k stereo", 100 * stereo / kPeriodNs, "% of the period", 2, true);
  bench_goal("usb48k stereo against bare speexdsp", stereo / bare_stereo, "x", 1.25, false);
  bench_goal("usb48k 18 channels against stereo", wide / stereo, "x", 1.3, false);
}
