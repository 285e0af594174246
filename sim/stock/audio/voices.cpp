// The stock's pad voices. stock_program_note queues a note; each period the audio thread starts
// the queued voices and mixes the sounding ones, asking the mute flags at six places:
// - voice start: a muted pad starts no voice;
// - ramp reset: a new voice of a muted pad starts silent;
// - ramp: a muted pad's voices move toward silence, 1/64 of full level per frame;
// - mix: a voice of a muted pad or program adds nothing;
// - mute fade: a voice muted by any of these fades for 2048 frames, then ends;
// and mixes each voice at its pad's level and its program's volume;
// - mix reset: a muted pad's or program's level meter reads 0.
// A note starts a voice for each of the pad's layers that holds a sample, each at its own
// layer's Offset; the MIDI handler's note-off releases the pad's voices.
#include "sim/stock/audio/voices.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "core/builds/layout.h"
#include "sim/stock/audio/audio_block.h"
#include "sim/stock/audio/voices_layout.h"
#include "sim/stock/commands.h"
#include "sim/stock/mixer/mixer.h"
#include "sim/stock/objects.h"
#include "sim/stock/project/loading.h"
#include "sim/stock/sequences/lanes.h"
#include "sim/stock/sequences/rec_writer.h"
#include "sim/stock/sequences/sequences.h"
#include "sim/stock/tracks/mutes.h"
#include "sim/stock/tracks/midi_notes.h"
#include "sim/stock/mixer/meters.h"

extern "C" __attribute__((used)) const void* const stock_pad_class[2] = {nullptr, nullptr};

namespace {

constexpr int kVoices = 16;
constexpr float kRampStep = 1.0f / 64;
constexpr uint32_t kFadeFrames = 2048;
constexpr int kMaxBlock = 128;
std::atomic<int> block_frames{64};  // a voice renders in blocks of this many frames

struct Note {
  StockPadInstrument* pad;
  StockProgram* program;
  float velocity;
  bool release;  // a note-off: the voices the pad sounds now are released
  int tune = 0, slice = -1;
  int note = -1;
  uint64_t value = 0;
  uint8_t tone[18] = {};
};

// What each place read: how often, and how often it said muted.
enum site { kStart, kRampReset, kRamp, kMix, kFade, kMixReset, kSites };
const char* const kSiteNames[kSites] = {"voice", "rampreset", "ramp", "mix", "mutefade", "mixreset"};
std::atomic<long> reads[kSites], ones[kSites];
int ask(site s, int answer) {
  reads[s]++;
  if (answer & 1) ones[s]++;
  return answer & 1;
}

std::mutex mu;  // the note queue: note-ons and note-offs in the order they came
std::vector<Note> queued;
StockVoice voices[kVoices];
std::atomic<long> notes, started, refused, ended, released;
std::atomic<float> peak, meter;  // the last period's output peak and the current program's meter

void start(const Note& n) {
  if (ask(kStart, stock_voice_start_muted(n.pad))) {
    refused++;
    return;
  }
  if (!n.pad->sample) return;
  for (int layer = 0; layer < 8; layer++) {
    // the first layer plays the pad's own sample reference, which a copy, swap or kit load
    // carries with the pad; the others their layer's sample
    const std::vector<float>* wave;
    if (layer == 0) {
      wave = static_cast<const std::vector<float>*>(__atomic_load_n(&n.pad->sample_ref, __ATOMIC_ACQUIRE));
    } else {
      auto* sample = static_cast<const StockSample*>(__atomic_load_n(&n.pad->layer_samples[layer], __ATOMIC_ACQUIRE));
      wave = sample ? sample->wave : nullptr;
    }
    if (!wave || wave->empty()) continue;
    StockVoice* v = std::find_if(voices, voices + kVoices, [](const StockVoice& x) { return !x.active; });
    if (v == voices + kVoices) v = voices;  // the oldest slot gives way
    // each layer's voice starts where that layer's Offset says
    int32_t offset = __atomic_load_n(&n.pad->layer_offsets[layer], __ATOMIC_RELAXED);
    uint32_t frames = uint32_t(wave->size() / 2);
    uint32_t from = offset > 0 ? std::min(uint32_t(offset), frames) : 0;
    // a slice plays its own range of the first layer's sample
    auto* own = static_cast<const StockSample*>(__atomic_load_n(&n.pad->layer_samples[0], __ATOMIC_ACQUIRE));
    if (n.slice >= 0 && own && size_t(n.slice) < own->slices.size()) {
      from = std::min(uint32_t(std::max(0, own->slices[size_t(n.slice)].start)), frames);
      frames = std::min(uint32_t(std::max(0, own->slices[size_t(n.slice)].end)), frames);
    }
    *v = StockVoice{n.pad, n.program, wave->data(), frames, from, 0, n.velocity, 0, 1, uint8_t(layer), 0, 0, from,
                    kVoiceSounding};
    auto* first = static_cast<const StockSample*>(__atomic_load_n(&n.pad->layer_samples[layer], __ATOMIC_ACQUIRE));
    v->blocks = 0;
    v->channels = first && first->channels == 1 ? 1 : 2;
    v->rate = std::exp2(n.tune / 12.0f);
    v->frac = 0;
    v->tune = n.tune;
    v->slice = n.slice;
    v->note = n.note;
    v->owner_value = n.value;
    memcpy(v->tone, n.tone, sizeof v->tone);
    v->gain = ask(kRampReset, stock_voice_ramp_reset(n.pad)) ? 0.0f : 1.0f;
    started++;
  }
}

void release(const Note& n) {
  for (StockVoice& v : voices)
    if (v.active && v.owner == n.pad && !v.released) {
      v.released = 1;
      v.state = kVoiceReleased;
      released++;
    }
}

// A gain the UI thread sets (owner_set_volume).
float gain_now(const float& gain) {
  float g;
  __atomic_load(&gain, &g, __ATOMIC_RELAXED);
  return g;
}

// A pad's pan (parameter 517, 0 left, 0.5 centre, 1 right) as the bus pass pans a bus.
void pad_pan(const StockPadInstrument* pad, float* left, float* right) {
  float pan;
  __atomic_load(&pad->params->value[kPadPanParam], &pan, __ATOMIC_RELAXED);
  *left = std::min(1.0f, 2 * (1 - pan));
  *right = std::min(1.0f, 2 * pan);
}

// A tuned voice reads between two frames.
float frame_at(const StockVoice& v, int channel) {
  float a = v.data[2 * v.position + uint32_t(channel)];
  if (v.frac == 0 || v.position + 1 >= v.frames) return a;
  return a + (v.data[2 * (v.position + 1) + uint32_t(channel)] - a) * v.frac;
}
void step(StockVoice& v) {
  if (v.rate == 1.0f || v.rate <= 0) {
    v.position++;
    return;
  }
  v.frac += v.rate;
  uint32_t whole = uint32_t(v.frac);
  v.position += whole;
  v.frac -= float(whole);
}

void mix(StockVoice& v, float* left, float* right, int frames) {
  int muted = ask(kRamp, stock_voice_ramp_muted(v.owner));
  int silent = ask(kMix, stock_mix_object_muted(v.owner)) | ask(kMix, stock_mix_object_muted(v.program));
  // a solo elsewhere leaves the pad or its program out
  if (v.owner->chan.silent || (v.program && v.program->chan.silent)) silent = 1;
  if ((muted || silent) && !(v.fade & 1)) {
    v.fade = 1;
    v.counter = kFadeFrames;
  } else if (!muted && !silent) {
    v.fade = 0;
  }
  if (ask(kFade, stock_voice_fade(&v))) {
    v.counter -= uint32_t(frames);
    if (v.counter == 0 || v.counter > 0x80000000u) v.active = 0, v.state = kVoiceReleased;
  }
  v.target = muted || v.released ? 0.0f : 1.0f;
  float level = 0, peak_l = 0, peak_r = 0;
  // the pad's level and its program's volume, as they are when the period starts
  // and through the pad's own inserts, which act on it alone
  const float mixer = lanes_gain(v.program, v.owner, gain_now(v.owner->gain)) *
                      (v.program ? lanes_gain(v.program, nullptr, gain_now(v.program->owner.gain)) : 1.0f) *
                      chain_gain(v.owner->inserts);
  float pan_left, pan_right;
  pad_pan(v.owner, &pan_left, &pan_right);
  const int block = std::clamp(block_frames.load(std::memory_order_relaxed), 1, kMaxBlock);
  float buf[2 * kMaxBlock];
  for (int done = 0; done < frames && v.position < v.frames;) {
    int n = std::min(block, frames - done);
    stock_voice_block(&v, buf, n, int(v.channels), done > 0);
    v.blocks++;
    if (!silent)
      for (int i = 0; i < n; i++) {
        float l = (v.channels == 1 ? buf[i] : buf[2 * i]) * mixer * pan_left;
        float r = (v.channels == 1 ? buf[i] : buf[2 * i + 1]) * mixer * pan_right;
        left[done + i] += l;
        right[done + i] += r;
        level = std::max(level, std::max(std::fabs(l), std::fabs(r)));
        peak_l = std::max(peak_l, std::fabs(l));
        peak_r = std::max(peak_r, std::fabs(r));
      }
    done += n;
  }
  meter_block(v.owner->chan, peak_l, peak_r);
  if (v.program) meter_block(v.program->chan, peak_l, peak_r);
  if (v.position >= v.frames || (v.released && v.gain <= 0)) v.active = 0;
  if (!v.active) ended++, v.state = kVoiceReleased;
  if (ask(kMixReset, stock_mix_pass(v.owner)) | ask(kMixReset, stock_mix_pass(v.program))) level = 0;
  meter = std::max(meter.load(), level);
}

// "voice-block N": voices render in blocks of N frames (1-128).
int voice_block_command(const char* args) {
  int n;
  if (sscanf(args, "%d", &n) != 1 || n < 1 || n > kMaxBlock) return 0;
  block_frames = n;
  return 1;
}

// "pad-load T P PATH": the user loads a WAV file into pad P (from 1) of drum track T (from 1).
int pad_load_command(const char* args) {
  static int t, pad, result;
  static char path[512];
  if (sscanf(args, "%d %d %511s", &t, &pad, path) != 3 || t < 1 || pad < 1 || pad > 128) return 0;
  if (t > int(stock_app().project->tracks.size()) || !stock_app().project->tracks[size_t(t - 1)]->program->pads_begin)
    return 0;
  ui_run([](void*) {
    StockString s{};
    stock_string_make(&s, path);
    result = stock_load_sample(stock_app().project->tracks[size_t(t - 1)]->program, pad - 1, &s);
    stock_string_free(&s);
  }, nullptr);
  printf("pad-load %d\n", result);
  return 1;
}

StockPadInstrument* pad_of(int t, int pad) {
  auto& tracks = stock_app().project->tracks;
  if (t < 1 || t > int(tracks.size()) || pad < 1 || pad > 128 || !tracks[size_t(t - 1)]->program->pads_begin) return nullptr;
  return tracks[size_t(t - 1)]->program->pads_begin[pad - 1];
}

// "pad-mute T P 0|1": the stock mutes or unmutes pad P of track T live (parameter 526).
int pad_mute_command(const char* args) {
  static int t, pad, on;
  if (sscanf(args, "%d %d %d", &t, &pad, &on) != 3 || !pad_of(t, pad)) return 0;
  ui_run([](void*) {
    stock_apply_param(stock_app().project->tracks[size_t(t - 1)]->program, pad - 1, 526, on ? 1.0f : 0.0f);
  }, nullptr);
  return 1;
}

// "pad-mix T P HOLD ROUTE": pad P of track T gets that hold count and route type.
int pad_mix_command(const char* args) {
  int t, pad, route;
  unsigned hold;
  if (sscanf(args, "%d %d %u %d", &t, &pad, &hold, &route) != 4 || !pad_of(t, pad)) return 0;
  pad_of(t, pad)->hold = hold;
  pad_of(t, pad)->route = route;
  return 1;
}

// "pad-gain T P": pad P of track T's level as the mixer reads it, and its pan.
int pad_gain_command(const char* args) {
  static int t, pad;
  static float volume, gain, pan;
  if (sscanf(args, "%d %d", &t, &pad) != 2 || !pad_of(t, pad)) return 0;
  ui_run([](void*) {
    const StockPadInstrument* p = pad_of(t, pad);
    volume = p->volume, gain = gain_now(p->gain), pan = p->params->value[kPadPanParam];
  }, nullptr);
  printf("pad-gain %d %d volume=%.6f gain=%.6f pan=%.3f\n", t, pad, double(volume), double(gain), double(pan));
  return 1;
}

// "pad-layer T P K PATH": the user loads a WAV file into layer K (2-8) of pad P of drum track T.
int pad_layer_command(const char* args) {
  static int t, pad, layer, result;
  static char path[512];
  if (sscanf(args, "%d %d %d %511s", &t, &pad, &layer, path) != 4 || layer < 2 || layer > 8 || !pad_of(t, pad)) return 0;
  ui_run([](void*) {
    std::vector<int32_t> frames = read_wav_stereo(path);
    result = frames.empty() ? -1 : 0;
    if (result) return;
    auto* wave = new std::vector<float>(frames.size());  // never freed, as the first layer's
    std::transform(frames.begin(), frames.end(), wave->begin(), [](int32_t s) { return float(s / 2147483648.0); });
    auto* sample = new StockSample();
    sample->frames = int64_t(wave->size() / 2);
    sample->wave = wave;
    StockPadInstrument* p = pad_of(t, pad);
    __atomic_store_n(&p->layer_samples[layer - 1], static_cast<const void*>(sample), __ATOMIC_RELEASE);
    p->layers = std::max(p->layers, layer);
  }, nullptr);
  printf("pad-layer %d\n", result);
  return 1;
}

// "voices": what the engine did since the start, each voice sounding, and what each place read.
int voices_command(const char*) {
  int active = int(std::count_if(voices, voices + kVoices, [](const StockVoice& v) { return v.active; }));
  printf("voices active=%d notes=%ld started=%ld refused=%ld ended=%ld peak=%.4f meter=%.4f released=%ld\n", active,
         notes.load(), started.load(), refused.load(), ended.load(), double(peak.load()), double(meter.load()),
         released.load());
  for (const StockVoice& v : voices) {
    if (!v.active) continue;
    const StockProgram* p = v.program;
    long pad = p && p->pads_begin ? long(std::find(p->pads_begin, p->pads_end, v.owner) - p->pads_begin) : -1;
    printf("voice pad=%ld layer=%d from=%u at=%u tune=%d slice=%d%s\n", pad + 1, v.layer + 1, v.from, v.position,
           v.tune, v.slice, v.released ? " released" : "");
  }
  voicepart_print();
  for (int s = 0; s < kSites; s++) printf("site %s reads=%ld muted=%ld\n", kSiteNames[s], reads[s].load(), ones[s].load());
  return 1;
}

}  // namespace

// The pad input's event, whose variation block its voices keep (the stock passes the note
// record on, which holds only the tune and slice).
thread_local const uint8_t* pad_event_tone;
int program_note_tone(StockProgram* program, StockTrack* track, const StockNoteEvent* event, const uint8_t* tone);

STOCK int stock_program_note(StockProgram* program, StockTrack* track, const StockNoteEvent* event) {
  return program_note_tone(program, track, event, pad_event_tone);
}

int program_note_tone(StockProgram* program, StockTrack* track, const StockNoteEvent* event, const uint8_t* tone) {
  notes++;
  if (!program || !program->pads_begin || event->note < 0) return 0;
  int pad = note_table_pad(&program->notes, event->note);
  if (pad < 0 || pad >= int(program->pads_end - program->pads_begin)) return 0;
  Note n{program->pads_begin[pad], program, event->velocity / 127.0f, false};
  if (event->flags & 1) n.tune = std::clamp(int(event->tune) - 120, -120, 120);
  if (event->flags & 2) n.slice = event->slice;
  n.note = event->note;
  n.value = uint64_t(uintptr_t(track));
  if (tone) {
    memcpy(n.tone, tone, sizeof n.tone);
  } else {
    if (event->flags & 1) n.tone[0] |= 1, n.tone[2] = event->tune;
    if (event->flags & 2) n.tone[1] |= 0x80, n.tone[17] = event->slice;
  }
  std::lock_guard g(mu);
  queued.push_back(n);
  return 1;
}

STOCK int stock_add_pad_event(void* context, uint64_t, StockEvent* event, int32_t source) {
  return pad_event_play(context, event, source);
}

int pad_event_play(void* context, StockEvent* event, int32_t source) {
  if (!event) return 0;
  int tune = event->varmask & 1 ? int(event->var[0]) - 120 : 0;
  int slice = event->varmask & 0x8000 ? (int(event->var[15]) + 1) / 2 : -1;
  char line[96];
  snprintf(line, sizeof line, "pad-event %d %d tune=%d slice=%d src=0x%x\n", event->note & 0x7f,
           int(std::lround(event->velocity * 127)), tune, slice, uint32_t(source));
  trace_line(line);
  rec_writer_on_event(event);
  auto* project = static_cast<StockProject*>(context);
  StockTrack* t = project ? project->current : nullptr;
  if (event->kind != 3 || !(event->velocity > 0) || !t || !t->program || !t->program->pads_begin) return 0;
  StockNoteEvent e{int8_t(event->note & 0x7f), uint8_t(std::clamp(int(std::lround(event->velocity * 127)), 1, 127)),
                   0, 0, 0, 0, 0, 0};
  if (event->varmask & 1) e.flags |= 1, e.tune = event->var[0];
  if (slice >= 0) e.flags |= 2, e.slice = uint8_t(std::min(slice, 255));
  if (auto* drum = dynamic_cast<DrumProgram*>(t->program)) voicepart_hold(&drum->voicepart, e.note);
  pad_event_tone = reinterpret_cast<const uint8_t*>(&event->varmask);
  int r = stock_program_note(t->program, t, &e);
  pad_event_tone = nullptr;
  midi_notes_pad_input(t, &e, source);
  return r;
}

void voices_on_pad(int pad, int velocity) {
  StockTrack* t = stock_app().project ? stock_app().project->current : nullptr;
  StockProgram* program = t ? t->program : nullptr;
  if (!program || !program->pads_begin || pad < 0 || pad >= 128 || !velocity) return;
  StockNoteEvent e{int8_t(program->pad_notes[pad]), uint8_t(velocity), 0, 0, 0, 0, 0, 0};
  stock_program_note(program, t, &e);
}

// The MIDI handler plays a pad of the current track as a note from an internal source (velocity
// 0..1); its note-off releases the voices the pad sounds when the next period starts.
STOCK void stock_midi_pad_on(VazMidiHandler*, int, int pad, const void*, int, float velocity) {
  voices_on_pad(pad, std::max(1, int(velocity * 127.0f + 0.5f)));
}
STOCK void stock_midi_pad_off(VazMidiHandler*, int, int pad, int) {
  StockTrack* t = stock_app().project ? stock_app().project->current : nullptr;
  StockProgram* program = t ? t->program : nullptr;
  if (!program || !program->pads_begin || pad < 0 || pad >= int(program->pads_end - program->pads_begin)) return;
  std::lock_guard g(mu);
  queued.push_back({program->pads_begin[pad], program, 0, true});
}

void voices_begin() {
  std::vector<Note> now;
  {
    std::lock_guard g(mu);
    now.swap(queued);
  }
  for (const Note& n : now) n.release ? release(n) : start(n);
  meter = 0;
}

void voices_mix(float* const* (*dest)(StockPadInstrument* pad, StockProgram* program, void* arg), void* arg,
                int frames) {
  for (StockVoice& v : voices)
    if (v.active)
      if (float* const* lr = dest(v.owner, v.program, arg)) mix(v, lr[0], lr[1], frames);
}

void voices_end(float output_peak) { peak = output_peak; }

StockVoice** voices_vector(bool end) {
  static StockVoice* list[kVoices];
  for (int i = 0; i < kVoices; i++) list[i] = &voices[i];
  return end ? list + kVoices : list;
}

void voices_load_wave(StockPadInstrument* pad, const char* path) {
  std::vector<int32_t> frames = read_wav_stereo(path);
  if (frames.empty()) return;
  auto* wave = new std::vector<float>(frames.size());
  std::transform(frames.begin(), frames.end(), wave->begin(), [](int32_t s) { return float(s / 2147483648.0); });
  // never freed: voices and copied pads point into it
  __atomic_store_n(&pad->sample_ref, static_cast<const void*>(wave), __ATOMIC_RELEASE);
  if (auto* sample = static_cast<StockSample*>(const_cast<void*>(pad->layer_samples[0])))
    sample->frames = int64_t(wave->size() / 2);
}

STOCK void stock_voice_render(StockVoice* v, float* out, int frames, int channels) {
  for (int i = 0; i < frames; i++) {
    if (v->position >= v->frames) {
      out[channels * i] = 0;
      if (channels == 2) out[2 * i + 1] = 0;
      continue;
    }
    v->gain = v->gain < v->target ? std::min(v->target, v->gain + kRampStep) : std::max(v->target, v->gain - kRampStep);
    out[channels * i] = frame_at(*v, 0) * v->gain * v->velocity;
    if (channels == 2) out[2 * i + 1] = frame_at(*v, 1) * v->gain * v->velocity;
    step(*v);
  }
}

const sim_command voice_commands[] = {{"pad-load", pad_load_command},
                                      {"voice-block", voice_block_command},
                                      {"pad-mute", pad_mute_command},
                                      {"pad-mix", pad_mix_command},
                                      {"pad-gain", pad_gain_command},
                                      {"pad-layer", pad_layer_command},
                                      {"voices", voices_command},
                                      {nullptr, nullptr}};

#pragma GCC diagnostic ignored "-Winvalid-offsetof"
namespace L = stock_layout;
static_assert(offsetof(StockPadInstrument, mute) == MIX_MUTE && offsetof(StockProgram, mute) == MIX_MUTE &&
              MIX_MUTE == L::program_mute && offsetof(StockPadInstrument, hold) == PAD_HOLD &&
              offsetof(StockPadInstrument, program) == PAD_PROGRAM && offsetof(StockPadInstrument, route) == PAD_ROUTE);
static_assert(offsetof(StockVoice, blocks) == L::pvoice_fresh);
static_assert(offsetof(StockVoice, note) == L::pvoice_note && offsetof(StockVoice, owner_value) == L::pvoice_value &&
              offsetof(StockVoice, active) == L::pvoice_active && offsetof(StockVoice, tone) == L::pvoice_tone);
static_assert(offsetof(StockVoice, owner) == VOICE_OWNER && offsetof(StockVoice, fade) == VOICE_FADE &&
              offsetof(StockVoice, counter) == VOICE_COUNTER);
static_assert(MIX_MUTE == L::mix_mute && PAD_HOLD == L::pad_hold && PAD_PROGRAM == L::pad_program &&
              PAD_ROUTE == L::pad_route &&
              VOICE_OWNER == L::pvoice_owner && VOICE_FADE == L::pvoice_fade && VOICE_COUNTER == L::pvoice_counter &&
              PASS_OWNER == L::mixpass_owner);

// The two voice predicates a program's voice list is asked: the voice plays, and it is
// released or ended (a note-off reached it).
STOCK int stock_voice_active(const StockVoice* voice) { return voice && voice->active; }
STOCK int stock_voice_done(const StockVoice* voice) { return voice && voice->state == kVoiceReleased; }
