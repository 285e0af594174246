// The stock audio thread: 128-frame periods at 44.1 kHz. Each period waits on the codec,
// reads the captures, renders the output through the stock gain stage and writes it to the
// codec (interleaved), a second output (planar) and the USB gadget (gadget.cpp). Periods run on command
// ("audio N", the tests' clock) or, with SIM_AUDIO=realtime, paced by the thread's own clock.
#include <alsa/asoundlib.h>
#include <time.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "sim/stock/audio/audio_block.h"
#include "sim/stock/audio/gadget.h"
#include "sim/stock/audio/input.h"
#include "sim/stock/audio/looper.h"
#include "sim/stock/audio/monitor.h"
#include "sim/stock/audio/voices.h"
#include "sim/stock/commands.h"
#include "sim/stock/mixer/effects.h"
#include "sim/stock/mixer/mixer.h"
#include "sim/stock/sequences/event_dispatch.h"
#include "sim/stock/sequences/lanes.h"
#include "sim/stock/sequences/timesig.h"
#include "sim/stock/stock.h"
#include "sim/stock/tracks/midi_notes.h"

extern "C" const volatile uint32_t stock_i2s_playback_buffer[2];
// Xruns asked for by "xrun", taken by the I/O plug-in under the codec (sim/alsa/pcm_sim.cpp),
// and the audio clock, the frames of the periods run so far, that the USB gadget plays to
// (sim/alsa/pcm_gadget.cpp).
extern "C" {
__attribute__((visibility("default"))) std::atomic<int> sim_xrun_requests{0};
__attribute__((visibility("default"))) std::atomic<uint64_t> sim_audio_frames{0};
}

// The strips that carry blocks.
struct StockChannelStrip {
  uint32_t kind;  // 0: the stage's output
  StockAudioBlock* block;
};
class GainStage {
 public:
  virtual ~GainStage() = default;
  std::vector<StockChannelStrip*> strips;
  StockMainVolume* volume;
};

// MAIN VOLUME on the output block.
STOCK int stock_gain_stage(GainStage* stage, int frames) {
  for (StockChannelStrip* strip : stage->strips) {
    if (!strip || strip->kind != 0) continue;
    for (uint32_t c = 0; c < strip->block->channels; c++)
      for (int i = 0; i < frames; i++) strip->block->buffers[c][i] *= stage->volume->volume;
    break;
  }
  return frames;
}

namespace {

constexpr int kFrames = 128;
constexpr unsigned kRate = 44100;
constexpr const char* kCaptureFile = "/tmp/codec_in.raw";
constexpr const char* kUsbCaptureFile = "/tmp/usb_in.raw";  // read by the gadget (sim/alsa/pcm_gadget.cpp)

enum stream_id { kMainOut, kAuxOut, kMainIn, kAuxIn, kUsbOut, kUsbIn, kStreams };
struct stream_spec {
  const char* key;  // the name commands use
  const char* pcm_name;
  snd_pcm_stream_t direction;
  snd_pcm_access_t access;
  snd_pcm_format_t format;
};
const stream_spec kSpecs[kStreams] = {
    {"i2s_out", "i2s_out", SND_PCM_STREAM_PLAYBACK, SND_PCM_ACCESS_RW_INTERLEAVED, SND_PCM_FORMAT_S32_LE},
    {"aux_out", "aux_out", SND_PCM_STREAM_PLAYBACK, SND_PCM_ACCESS_RW_NONINTERLEAVED, SND_PCM_FORMAT_S16_LE},
    {"i2s_in", "i2s_in", SND_PCM_STREAM_CAPTURE, SND_PCM_ACCESS_RW_INTERLEAVED, SND_PCM_FORMAT_S32_LE},
    {"aux_in", "aux_in", SND_PCM_STREAM_CAPTURE, SND_PCM_ACCESS_RW_NONINTERLEAVED, SND_PCM_FORMAT_S32_LE},
    {"usb_out", "hw:UAC2Gadget", SND_PCM_STREAM_PLAYBACK, SND_PCM_ACCESS_RW_INTERLEAVED, SND_PCM_FORMAT_S32_LE},
    {"usb_in", "hw:UAC2Gadget", SND_PCM_STREAM_CAPTURE, SND_PCM_ACCESS_RW_INTERLEAVED, SND_PCM_FORMAT_S32_LE},
};

struct audio_state {
  snd_pcm_t* pcm[kStreams];
  snd_pcm_t* last_handle[kStreams];  // kept after a close, for asking the library about it
  GainStage* stage;
  StockAudioBlock output, submix;
  float* output_buffers[2];
  float* submix_buffers[1];
  float left[kFrames], right[kFrames], spare[kFrames];
  double tone_hz, phase;
  std::vector<float> playing;  // a file the stock plays (stereo), and where it is
  size_t play_at;
  long periods, xruns;
  uint64_t out_hash;  // FNV-1a of every block the codec accepted
};

audio_state audio;
std::mutex mu;
std::condition_variable cv;
int pending;
bool realtime, stopping;
std::thread thread;

snd_pcm_t* open_stream(const stream_spec& s) {
  snd_pcm_t* pcm;
  if (snd_pcm_open(&pcm, s.pcm_name, s.direction, 0) < 0) {
    fprintf(stderr, "stock: cannot open %s\n", s.pcm_name);
    return nullptr;
  }
  snd_pcm_hw_params_t* hw;
  snd_pcm_hw_params_alloca(&hw);
  unsigned rate = kRate;
  snd_pcm_uframes_t period = stock_i2s_playback_buffer[0];
  snd_pcm_uframes_t buffer = period * stock_i2s_playback_buffer[1];
  if (snd_pcm_hw_params_any(pcm, hw) < 0 || snd_pcm_hw_params_set_access(pcm, hw, s.access) < 0 ||
      snd_pcm_hw_params_set_format(pcm, hw, s.format) < 0 || snd_pcm_hw_params_set_channels(pcm, hw, 2) < 0 ||
      snd_pcm_hw_params_set_rate_near(pcm, hw, &rate, nullptr) < 0 ||
      snd_pcm_hw_params_set_period_size_near(pcm, hw, &period, nullptr) < 0 ||
      snd_pcm_hw_params_set_buffer_size_near(pcm, hw, &buffer) < 0 || snd_pcm_hw_params(pcm, hw) < 0) {
    fprintf(stderr, "stock: cannot set up %s\n", s.pcm_name);
    snd_pcm_close(pcm);
    return nullptr;
  }
  return pcm;
}

int32_t to_s32(float v) { return int32_t(lrintf(fmaxf(-1.0f, fminf(1.0f, v)) * 2147483647.0f)); }

// The gadget's streams as the stream table shows them.
void sync_gadget() {
  for (int id : {kUsbOut, kUsbIn}) {
    audio.pcm[id] = gadget_pcm(id == kUsbIn);
    if (audio.pcm[id]) audio.last_handle[id] = audio.pcm[id];
  }
}

int stream_by_key(const char* key) {
  for (int i = 0; i < kStreams; i++)
    if (!strcmp(kSpecs[i].key, key)) return i;
  return -1;
}

void hash_bytes(const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < size; i++) audio.out_hash = (audio.out_hash ^ p[i]) * 0x100000001b3ull;
}

// A write that ran into an xrun is dropped; the stream is prepared for the next period.
void recover(snd_pcm_t* pcm, long result) {
  if (result == -EPIPE) {
    audio.xruns++;
    snd_pcm_prepare(pcm);
  }
}

void read_captures() {
  int32_t interleaved[2 * kFrames] = {}, usb[2 * kFrames], left[kFrames] = {}, right[kFrames] = {};
  void* planar[2] = {left, right};
  if (audio.pcm[kMainIn]) recover(audio.pcm[kMainIn], snd_pcm_readi(audio.pcm[kMainIn], interleaved, kFrames));
  if (audio.pcm[kAuxIn]) recover(audio.pcm[kAuxIn], snd_pcm_readn(audio.pcm[kAuxIn], planar, kFrames));
  gadget_read_period(usb);
  input_stage_render(interleaved, usb, kFrames);
}

void render() {
  double step = 2 * M_PI * audio.tone_hz / kRate;
  bool sound = audio.tone_hz > 0 || audio.play_at < audio.playing.size();
  for (int i = 0; i < kFrames; i++) {
    float v = audio.tone_hz > 0 ? float(0.5 * sin(audio.phase)) : 0.0f;
    audio.phase = fmod(audio.phase + step, 2 * M_PI);
    audio.left[i] = v;
    audio.right[i] = v;
    if (audio.play_at < audio.playing.size()) {
      audio.left[i] += audio.playing[audio.play_at++];
      audio.right[i] += audio.playing[audio.play_at++];
    }
  }
  sound |= mixer_period(audio.left, audio.right, kFrames);
  for (int i = 0; i < kFrames && !sound; i++) sound = audio.left[i] != 0 || audio.right[i] != 0;
  audio.output.flags = sound ? 0 : 1;
  // the stock's own monitoring: the input joins the output before MAIN VOLUME
  const StockAudioBlock* in = input_block();
  float monitor = monitor_stock_gain();
  if (monitor > 0 && !(in->flags & 1)) {
    for (int i = 0; i < kFrames; i++) {
      audio.left[i] += monitor * in->buffers[0][i];
      audio.right[i] += monitor * in->buffers[1][i];
    }
    audio.output.flags = 0;
  }
  stock_gain_stage(audio.stage, kFrames);
}

int16_t to_s16(float v) { return int16_t(lrintf(fmaxf(-1.0f, fminf(1.0f, v)) * 32767.0f)); }

void write_outputs() {
  int32_t codec[2 * kFrames];
  int16_t aux_l[kFrames], aux_r[kFrames];
  for (int i = 0; i < kFrames; i++) {
    codec[2 * i] = to_s32(audio.left[i]);
    codec[2 * i + 1] = to_s32(audio.right[i]);
    aux_l[i] = to_s16(audio.left[i]);
    aux_r[i] = to_s16(audio.right[i]);
  }
  if (snd_pcm_t* pcm = audio.pcm[kMainOut]) {
    long r = snd_pcm_writei(pcm, codec, kFrames);
    if (r == kFrames) hash_bytes(codec, sizeof codec);
    recover(pcm, r);
  }
  void* planar[2] = {aux_l, aux_r};
  if (snd_pcm_t* pcm = audio.pcm[kAuxOut]) recover(pcm, snd_pcm_writen(pcm, planar, kFrames));
  gadget_write_period(codec);
}

void run_period() {
  if (audio.pcm[kMainOut]) snd_pcm_wait(audio.pcm[kMainOut], 1000);
  sim_audio_frames += kFrames;
  read_captures();
  timesig_audio_period();
  looper_period(kFrames);
  midi_notes_render(kFrames);
  lanes_period(kFrames);
  knobfx_object_period();
  dispatch_period(kFrames);
  render();
  write_outputs();
  audio.periods++;
}

void audio_loop() {
  timespec next;
  clock_gettime(CLOCK_MONOTONIC, &next);
  const long period_ns = long(1e9 * kFrames / kRate);
  std::unique_lock lock(mu);
  while (!stopping) {
    if (pending > 0) {
      run_period();
      --pending;
      cv.notify_all();  // the command's count, or one period asked for from inside a stock call
      continue;
    }
    if (!realtime) {
      cv.wait(lock);
      continue;
    }
    lock.unlock();
    next.tv_nsec += period_ns;
    if (next.tv_nsec >= 1000000000) {
      next.tv_sec++;
      next.tv_nsec -= 1000000000;
    }
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
    lock.lock();
    run_period();
  }
}


// ---- commands ----

int run_periods(const char* args) {
  int n;
  if (sscanf(args, "%d", &n) != 1 || n < 0) return 0;
  std::unique_lock lock(mu);
  pending += n;
  cv.notify_all();
  cv.wait(lock, [] { return pending == 0; });
  return 1;
}

}  // namespace

void audio_period_within() {
  std::unique_lock lock(mu);
  long after = audio.periods + pending + 1;
  pending++;
  cv.notify_all();
  cv.wait(lock, [&] { return audio.periods >= after || stopping; });
}

std::vector<int32_t> read_wav_stereo(const char* path) {
  FILE* in = fopen(path, "rb");
  if (!in) {
    printf("error: cannot open %s\n", path);
    return {};
  }
  std::vector<uint8_t> data;
  uint8_t chunk[65536];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, in)) > 0) data.insert(data.end(), chunk, chunk + n);
  fclose(in);
  uint16_t tag = 0, channels = 0, bits = 0;
  size_t at = 12, frames = 0, start = 0;
  while (data.size() >= 12 && at + 8 <= data.size()) {
    uint32_t size;
    memcpy(&size, &data[at + 4], 4);
    if (!memcmp(&data[at], "fmt ", 4) && at + 24 <= data.size()) {
      memcpy(&tag, &data[at + 8], 2);
      memcpy(&channels, &data[at + 10], 2);
      memcpy(&bits, &data[at + 22], 2);
    } else if (!memcmp(&data[at], "data", 4) && channels && bits) {
      start = at + 8;
      frames = std::min<size_t>(size, data.size() - start) / (channels * bits / 8);
      break;
    }
    at += 8 + size + (size & 1);
  }
  // frames first: a file shorter than a RIFF header has none, and no bytes to compare
  if (!frames || memcmp(data.data(), "RIFF", 4) || !(bits == 16 || bits == 32)) {
    printf("error: %s is not a 16- or 32-bit WAV file\n", path);
    return {};
  }
  auto sample = [&](size_t frame, int c) -> int32_t {
    const uint8_t* p = &data[start + (frame * channels + size_t(std::min<int>(c, channels - 1))) * (bits / 8)];
    if (bits == 16) return int32_t(int16_t(p[0] | p[1] << 8)) << 16;
    int32_t v;
    memcpy(&v, p, 4);
    if (tag != 3) return v;
    float f;
    memcpy(&f, p, 4);
    return to_s32(f);
  };
  std::vector<int32_t> out(frames * 2);
  for (size_t f = 0; f < frames; f++) {
    out[2 * f] = sample(f, 0);
    out[2 * f + 1] = sample(f, 1);
  }
  return out;
}

namespace {

// Appends a WAV file to a capture file as raw 32-bit stereo frames.
int append_capture(const char* args, const char* file) {
  char path[1024];
  if (sscanf(args, "%1023s", path) != 1) return 0;
  std::vector<int32_t> frames = read_wav_stereo(path);
  if (frames.empty()) return 1;
  FILE* raw = fopen(file, "ab");
  if (!raw) return 0;
  fwrite(frames.data(), sizeof(int32_t), frames.size(), raw);
  fclose(raw);
  printf("capture %zu frames\n", frames.size() / 2);
  return 1;
}
int capture_command(const char* args) { return append_capture(args, kCaptureFile); }
int usb_capture_command(const char* args) { return append_capture(args, kUsbCaptureFile); }

// The stock plays a WAV file (at 44.1 kHz) as its output from the next period on.
int play_command(const char* args) {
  char path[1024];
  if (sscanf(args, "%1023s", path) != 1) return 0;
  std::vector<int32_t> frames = read_wav_stereo(path);
  if (frames.empty()) return 1;
  std::lock_guard lock(mu);
  audio.playing.resize(frames.size());
  for (size_t i = 0; i < frames.size(); i++) audio.playing[i] = float(frames[i] / 2147483648.0);
  audio.play_at = 0;
  printf("play %zu frames\n", frames.size() / 2);
  return 1;
}

int xrun_command(const char*) {
  sim_xrun_requests++;
  return 1;
}

int tone_command(const char* args) {
  double hz;
  if (sscanf(args, "%lf", &hz) != 1 || hz < 0) return 0;
  std::lock_guard lock(mu);
  audio.tone_hz = hz;
  return 1;
}

int stream_command(const char* args, bool open) {
  char key[32];
  int id;
  if (sscanf(args, "%31s", key) != 1 || (id = stream_by_key(key)) < 0) return 0;
  std::lock_guard lock(mu);
  if (id == kUsbOut || id == kUsbIn) {
    gadget_close_side(id == kUsbIn);
    if (open) gadget_open_sides();
    sync_gadget();
    return 1;
  }
  if (audio.pcm[id]) snd_pcm_close(audio.pcm[id]);
  audio.pcm[id] = open ? open_stream(kSpecs[id]) : nullptr;
  if (audio.pcm[id]) audio.last_handle[id] = audio.pcm[id];
  return 1;
}
int pcm_close_command(const char* args) { return stream_command(args, false); }
int pcm_open_command(const char* args) { return stream_command(args, true); }

int audio_state_command(const char*) {
  std::lock_guard lock(mu);
  printf("audio periods=%ld xruns=%ld out_hash=%016llx\n", audio.periods, audio.xruns,
         (unsigned long long)audio.out_hash);
  return 1;
}

// Test hooks into the library's exported tuner functions, until the Tuner screen exists.

int mod_tuner_tap(const char* args) {
  int tap;
  auto set = library_function<void (*)(int)>("_Z13tuner_tap_seti");
  if (sscanf(args, "%d", &tap) != 1) return 0;
  if (!set) {
    printf("error: no tuner in this process\n");
    return 1;
  }
  set(tap);
  return 1;
}

int mod_tuner_read(const char*) {
  struct {
    uint32_t valid;
    float frequency;
    int32_t note, octave;
    float cents, level;
  } r{};
  auto read = library_function<void* (*)(void*)>("_Z10tuner_readP11tuner_pitch");
  if (!read) {
    printf("error: no tuner in this process\n");
    return 1;
  }
  read(&r);
  printf("tuner valid=%u freq=%.1f note=%d octave=%d cents=%.1f level=%.1f\n", r.valid, r.frequency, r.note, r.octave,
         r.cents, r.level);
  return 1;
}

int mod_pcm_info(const char* args) {
  char key[32];
  int id;
  if (sscanf(args, "%31s", key) != 1 || (id = stream_by_key(key)) < 0) return 0;
  auto info = library_function<uint32_t (*)(snd_pcm_t*)>("_Z14tuner_pcm_infoP8_snd_pcm");
  if (!info) {
    printf("error: no registry in this process\n");
    return 1;
  }
  std::lock_guard lock(mu);
  printf("pcm %s flags=0x%08x\n", key, info(audio.last_handle[id]));
  return 1;
}

// The library's 16 USB outputs: the stock global output-buffer set handed to it, as the mixer
// would when the stock builds the set; then how many output pairs it reports.

// The playback streams whose writes run the library's audio ticks: those without the USB role.
int mod_tick_streams(const char*) {
  auto info = library_function<uint32_t (*)(snd_pcm_t*)>("_Z14tuner_pcm_infoP8_snd_pcm");
  if (!info) {
    printf("error: no registry in this process\n");
    return 1;
  }
  std::lock_guard lock(mu);
  printf("ticks:");
  for (int i = 0; i < kStreams; i++)
    if (audio.pcm[i] && kSpecs[i].direction == SND_PCM_STREAM_PLAYBACK && !(info(audio.pcm[i]) & 0x40000))
      printf(" %s", kSpecs[i].key);
  printf("\n");
  return 1;
}

}  // namespace

// Quit stops the thread before exit() destroys the statics it uses; exit's own call then finds it
// stopped.
void audio_stop() {
  static std::atomic<bool> stopped{false};
  if (stopped.exchange(true)) return;
  {
    std::lock_guard lock(mu);
    stopping = true;
    cv.notify_all();
  }
  if (thread.joinable()) thread.join();
  for (int i = 0; i < kStreams; i++)
    if (audio.pcm[i] && i != kUsbOut && i != kUsbIn) snd_pcm_close(audio.pcm[i]);  // the file plugin writes what it holds
  gadget_stop();
}

void audio_start() {
  const char* mode = getenv("SIM_AUDIO");
  realtime = mode && !strcmp(mode, "realtime");
  // the capture streams read these from the start
  for (const char* file : {kCaptureFile, kUsbCaptureFile})
    if (FILE* f = fopen(file, "ab")) fclose(f);
  audio.output_buffers[0] = audio.left;
  audio.output_buffers[1] = audio.right;
  audio.submix_buffers[0] = audio.spare;
  audio.output = {2, kFrames, 1, audio.output_buffers};
  audio.submix = {1, kFrames, 1, audio.submix_buffers};
  audio.stage = new GainStage;
  audio.stage->volume = main_volume();
  // the strip list as the stock keeps it: an empty entry and a submix before the output
  audio.stage->strips = {nullptr, new StockChannelStrip{1, &audio.submix}, new StockChannelStrip{0, &audio.output}};
  audio.out_hash = 0xcbf29ce484222325ull;
  // the second codec output is opened on command only (pcm-open aux_out)
  for (int i = 0; i < kStreams; i++)
    if (i != kAuxOut && i != kUsbOut && i != kUsbIn) audio.pcm[i] = audio.last_handle[i] = open_stream(kSpecs[i]);
  gadget_start();
  sync_gadget();
  thread = std::thread(audio_loop);
  atexit(audio_stop);
}

const sim_command audio_commands[] = {
    {"audio", run_periods},
    {"capture", capture_command},
    {"usb-capture", usb_capture_command},
    {"play", play_command},
    {"xrun", xrun_command},
    {"tone", tone_command},
    {"pcm-close", pcm_close_command},
    {"pcm-open", pcm_open_command},
    {"audio-state", audio_state_command},
    {"mod-tuner-tap", mod_tuner_tap},
    {"mod-tuner-read", mod_tuner_read},
    {"mod-pcm-info", mod_pcm_info},
    {"mod-tick-streams", mod_tick_streams},
    {nullptr, nullptr},
};
