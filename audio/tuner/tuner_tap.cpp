/*
 * Keeps a table of ALSA streams, each described by one packed flags word, and copies samples of
 * the chosen source, mixed to mono, into a ring for a reader elsewhere. tuner_pcm_params fills a
 * slot and tuner_pcm_close frees it; the tap calls look the stream up, match its role and
 * direction to the current tap, and let one stream feed the ring. Main playback comes from the
 * gain stage wrap instead once its entry is set. The taps take no lock: slots, tap and counter are
 * atomics, and the mutex only covers a tap change and its signal.
 */
#include "audio/tuner/tuner_tap.h"

#include <string.h>

#include <cstdlib>

#include "audio/pitch.h"
#include "audio/stock_audio.h"
#include "core/bklog.h"

namespace {

// The seen bits depend on this count: slots 0 to 7 use bits 0 to 7 for interleaved blocks and 8 to
// 15 for planar ones, and bit 16 stands for unregistered streams. A ninth slot would make these
// ranges overlap.
constexpr int kSlots = 8;
constexpr int kNameSize = 40;
constexpr uint32_t kSeenUnregistered = 1u << 16;

// ALSA's little-endian sample format numbers. S24 here is the form held in the low three bytes of
// a 32-bit word, so it is read as int32_t and sign-extended.
enum : uint32_t { kS16 = 2, kS24 = 6, kS32 = 10, kFloat = 14 };

// A slot is free while its handle is null. The name is plain memory, written between the claim of
// the handle and the release store of the flags.
struct pcm_slot {
  std::atomic<snd_pcm_t*> handle;  // claimed first; flags stay 0 until the slot is filled
  std::atomic<uint32_t> flags;
  char name[kNameSize];
};
constinit pcm_slot registry[kSlots];
// In frames. Holds the last accepted size, 1 to 65535, and keeps it after the stream closes.
constinit std::atomic<uint32_t> main_playback_buffer{0};

// The initialisers go by position: ring, counter, tap, start, reset, seen, mutex, condition. A
// field added to tuner_tap_ring must be added here in the same place.
constinit tuner_tap_ring tap_state = {{}, {0}, {0}, {0}, {0}, {0}, PTHREAD_MUTEX_INITIALIZER, PTHREAD_COND_INITIALIZER};
// The stream that owns the ring, null until a suitable block arrives. The gain stage wrap feeds
// the ring without consulting it.
constinit std::atomic<snd_pcm_t*> locked_stream{nullptr};
// Non-null also means that blocks written to a main playback stream are ignored by tap_block.
constinit std::atomic<tuner_gain_fn*> gain_entry{nullptr};

// ---- the registry ----

struct alsa_getters {
  size_t (*info_sizeof)();
  int (*info)(snd_pcm_t*, void*);
  int (*info_get_card)(const void*);
  int (*card_get_name)(int, char**);
  int (*get_channels)(const snd_pcm_hw_params_t*, unsigned*);
  int (*get_access)(const snd_pcm_hw_params_t*, int*);
  int (*get_rate)(const snd_pcm_hw_params_t*, unsigned*, int*);
  int (*get_period_size)(const snd_pcm_hw_params_t*, snd_pcm_uframes_t*, int*);
  int (*get_buffer_size)(const snd_pcm_hw_params_t*, snd_pcm_uframes_t*);
  const char* (*name)(snd_pcm_t*);
  int (*stream)(snd_pcm_t*);
  std::atomic<int (*)(const snd_pcm_hw_params_t*, int*)> get_format;  // set last: the lookups are done
};
constinit alsa_getters alsa{};

template <typename F>
void find(F& fn, const char* name) {
  fn = reinterpret_cast<F>(alsa_any(name));
}

// get_format doubles as the "done" flag: seeing it non-null with acquire makes the plain pointers
// stored before it visible too. If that symbol is not found it stays null, and the next call looks
// everything up again.
const alsa_getters* getters() {
  if (alsa.get_format.load(std::memory_order_acquire)) return &alsa;
  find(alsa.info_sizeof, "snd_pcm_info_sizeof");
  find(alsa.info, "snd_pcm_info");
  find(alsa.info_get_card, "snd_pcm_info_get_card");
  find(alsa.card_get_name, "snd_card_get_name");
  find(alsa.get_channels, "snd_pcm_hw_params_get_channels");
  find(alsa.get_access, "snd_pcm_hw_params_get_access");
  find(alsa.get_rate, "snd_pcm_hw_params_get_rate");
  find(alsa.get_period_size, "snd_pcm_hw_params_get_period_size");
  find(alsa.get_buffer_size, "snd_pcm_hw_params_get_buffer_size");
  find(alsa.name, "snd_pcm_name");
  find(alsa.stream, "snd_pcm_stream");
  alsa.get_format.store(reinterpret_cast<int (*)(const snd_pcm_hw_params_t*, int*)>(
                            alsa_any("snd_pcm_hw_params_get_format")),
                        std::memory_order_release);
  return &alsa;
}

pcm_slot* slot_of(snd_pcm_t* pcm) {
  // Free slots hold a null handle, so a null stream would otherwise match the first free one.
  if (!pcm) return nullptr;
  for (pcm_slot& s : registry)
    if (s.handle.load(std::memory_order_acquire) == pcm) return &s;
  return nullptr;
}

// A free slot for the stream, taken with one compare-and-swap so two new streams never share
// one; null when all are held.
pcm_slot* claim_slot(snd_pcm_t* pcm) {
  for (pcm_slot& s : registry) {
    // Set to null again for each slot, because a failed exchange overwrites it with the handle it
    // found.
    snd_pcm_t* free_handle = nullptr;
    if (s.handle.compare_exchange_strong(free_handle, pcm, std::memory_order_acq_rel)) return &s;
  }
  return nullptr;
}

int slot_index(const pcm_slot* s) { return int(s - registry); }

// The card's name through snd_pcm_info; card -1 and "?" when any step is missing or fails.
int card_of(const alsa_getters* a, snd_pcm_t* pcm, char name[kNameSize]) {
  // Written first, so that each early return leaves a valid string.
  snprintf(name, kNameSize, "?");
  // ALSA's info structure is opaque and its size is known only at run time, so a fixed aligned
  // buffer is used and a larger structure is refused.
  alignas(16) unsigned char info[1024];
  if (!a->info_sizeof || a->info_sizeof() > sizeof info || !a->info || !a->info_get_card || a->info(pcm, info) != 0)
    return -1;
  int card = a->info_get_card(info);
  char* text = nullptr;
  // snd_card_get_name allocates the string and the caller has to free it; the copy is cut to 39
  // characters.
  if (card >= 0 && a->card_get_name && a->card_get_name(card, &text) == 0 && text) {
    snprintf(name, kNameSize, "%s", text);
    free(text);
  }
  return card;
}

bool usb_named(const char* name) { return strcasestr(name, "uac") || strcasestr(name, "gadget"); }

bool format_known(uint32_t format) { return format == kS16 || format == kS24 || format == kS32 || format == kFloat; }

// ---- reading samples ----

float to_float(const void* data, uint32_t format, long index) {
  // Integer formats are divided by their full scale, so S16 -32768 gives -1.0 and 16384 gives 0.5.
  // Any unknown format would be read as float, so callers test format_known first.
  switch (format) {
    case kS16: return float(static_cast<const int16_t*>(data)[index]) * (1.0f / 32768.0f);
    case kS24: {
      // Moving the sample up and back drops the unused top byte and copies bit 23 into the sign:
      // 0x00FFFFFF becomes 0xFFFFFF00, then -1. The left shift is done unsigned to avoid signed
      // overflow.
      int32_t v = int32_t(uint32_t(static_cast<const int32_t*>(data)[index]) << 8) >> 8;
      return float(v) * (1.0f / 8388608.0f);
    }
    case kS32: return float(static_cast<const int32_t*>(data)[index]) * (1.0f / 2147483648.0f);
    default: return static_cast<const float*>(data)[index];
  }
}

// At least 1 % of full scale, tested in the stored format.
bool sounds(const void* data, uint32_t format, long index) {
  switch (format) {
    // Widened to 32 bits, so -32768 has an absolute value. The limit is 32768 / 100 = 327.68,
    // rounded up.
    case kS16: return std::abs(int32_t(static_cast<const int16_t*>(data)[index])) >= 328;
    case kS24: {
      int32_t v = int32_t(uint32_t(static_cast<const int32_t*>(data)[index]) << 8) >> 8;
      return std::abs(v) >= 83886;
    }
    // 64 bits are needed because the absolute value of the lowest int32_t does not fit in 32.
    case kS32: return std::llabs(int64_t(static_cast<const int32_t*>(data)[index])) >= 21474836;
    default: return std::abs(static_cast<const float*>(data)[index]) >= 0.01f;
  }
}

// Where channel c of a block lies: its buffer and the step between its frames.
struct channel_view {
  const void* data;
  // Frame i of the channel is at index first + i * step: in interleaved stereo, channel 1 has
  // first 1 and step 2, so its frame 3 is at index 7.
  long first, step;
};

// Channel c (0 or 1) of an interleaved or planar block; data is null when it is missing.
channel_view channel(const void* buffer, int planar, uint32_t channels, int c) {
  // Here buffer is an array of channel pointers. Entry c is read without a test, so the caller
  // must know that the stream has that channel.
  if (planar) return {static_cast<void* const*>(buffer)[c], 0, 1};
  return {buffer, c, long(channels)};
}

// The checks the loud and peak tests share: 1 when the block can be read as its stream says.
int readable(snd_pcm_t* pcm, int planar, const void* buffer, long frames, uint32_t* flags) {
  if (frames < 1 || !buffer) return 0;
  const pcm_slot* s = slot_of(pcm);
  if (!s) return 0;
  *flags = s->flags.load(std::memory_order_relaxed);
  // The layout must agree with the registered one, since it decides whether buffer is read as
  // samples or as an array of pointers. A slot claimed but not yet filled has flags 0 and fails on
  // its format.
  return format_known(*flags & 0xff) && int((*flags & kPcmPlanar) != 0) == planar;
}

// ---- the ring ----

bool tap_wants(int tap, uint32_t flags, int direction) {
  // Tap 1 takes main streams when read, tap 2 main streams when written, and tap 3 USB streams
  // when read.
  bool role = tap == kTapUsbCapture ? (flags & kPcmUsbRole) : (flags & kPcmMainRole);
  bool dir = tap == kTapMainPlayback ? direction == 1 : direction == 0;
  return role && dir;
}

void mark_seen(uint32_t bit) {
  // The plain load first spares an atomic write on every block once the bit is set.
  if (!(tap_state.seen.load(std::memory_order_relaxed) & bit)) tap_state.seen.fetch_or(bit, std::memory_order_relaxed);
}

// Exactly one stream feeds the ring until the tap changes or that stream closes.
bool lock_feeder(snd_pcm_t* pcm) {
  snd_pcm_t* held = locked_stream.load(std::memory_order_acquire);
  if (held) return held == pcm;
  // If two streams try at once, the exchange lets one win and the other gets false for this block.
  return locked_stream.compare_exchange_strong(held, pcm);
}

// Mono mix of channels 0 and 1 (channel 0 alone for mono) into the ring.
template <typename Read>
void feed_ring(long frames, int stereo, Read read) {
  // The counter runs on past the ring size and may overflow: 8192 divides 2^32, so the slot order
  // stays unbroken when it wraps to 0.
  uint32_t at = tap_state.counter.load(std::memory_order_relaxed);
  // Halving the sum of two channels keeps the mix within the range of one.
  float scale = stereo ? 0.5f : 1.0f;
  for (long i = 0; i < frames; i++) {
    float x = read(0, i);
    if (stereo) x += read(1, i);
    // With the counter at 8190, four frames go to slots 8190, 8191, 0 and 1.
    tap_state.ring[(at + uint32_t(i)) % kTapRingSize] = x * scale;
  }
  // Stored after the samples with release, so a reader that acquires the new count also sees the
  // samples it covers.
  tap_state.counter.store(at + uint32_t(frames), std::memory_order_release);
}

// The common path of the interleaved and the planar tap.
void tap_block(snd_pcm_t* pcm, int direction, const void* buffer, long frames, int planar) {
  int tap = tap_state.tap.load(std::memory_order_relaxed);
  if (tap == kTapOff) return;
  // The gain stage wrap already delivers this audio; taking it here as well would put it into the
  // ring twice.
  if (tap == kTapMainPlayback && gain_entry.load(std::memory_order_relaxed)) return;
  const pcm_slot* s = slot_of(pcm);
  if (!s) {
    mark_seen(kSeenUnregistered);
    return;
  }
  // Marked before the role and format tests, so a stream that delivers blocks shows up even when
  // it is unsuitable. Slot 2 sets bit 2 when interleaved and bit 10 when planar.
  mark_seen(1u << (slot_index(s) + (planar ? 8 : 0)));
  if (!buffer || frames < 1) return;
  uint32_t flags = s->flags.load(std::memory_order_relaxed);
  uint32_t format = flags & 0xff, channels = (flags >> 8) & 0xff;
  if (int((flags & kPcmPlanar) != 0) != planar || !tap_wants(tap, flags, direction)) return;
  if (!format_known(format) || channels == 0) return;
  int stereo = channels >= 2;
  channel_view ch[2] = {channel(buffer, planar, channels, 0), {}};
  if (stereo) ch[1] = channel(buffer, planar, channels, 1);
  if (!ch[0].data || (stereo && !ch[1].data)) return;
  // Claimed only after all other tests, so a stream whose block cannot be used never holds the
  // ring against one that can.
  if (!lock_feeder(pcm)) return;
  feed_ring(frames, stereo, [&](int c, long i) { return to_float(ch[c].data, format, ch[c].first + i * ch[c].step); });
}

// ---- the stock gain stage of this build: its channel-strip list and audio blocks ----

struct stock_channel_strip {
  uint32_t kind;  // 0: a strip that carries the stage's output block
  stock_audio_block* block;
};
// These fields are read straight from the stock object, so their order and sizes must match its
// memory layout.
struct stock_gain_stage {
  void* vtable;
  stock_channel_strip** strips_begin;
  stock_channel_strip** strips_end;
};
// Bounds the walk, however far apart the two list pointers are.
constexpr long kMaxStrips = 64;

// Gives the block of the first strip of kind 0, which may itself be null. Null strips are passed
// over, and an empty or reversed list gives null.
const stock_audio_block* output_block(const stock_gain_stage* stage) {
  long n = stage->strips_end - stage->strips_begin;
  for (long i = 0; i < n && i < kMaxStrips; i++) {
    const stock_channel_strip* strip = stage->strips_begin[i];
    if (strip && strip->kind == 0) return strip->block;
  }
  return nullptr;
}

void gain_tap(const stock_gain_stage* stage, long frames) {
  if (tap_state.tap.load(std::memory_order_relaxed) != kTapMainPlayback || !stage) return;
  const stock_audio_block* block = output_block(stage);
  // More than 8192 frames would overwrite samples of the same block within one pass.
  if (!block || frames < 1 || frames > long(kTapRingSize) || block->channels < 1 || !block->buffers) return;
  float* const* bufs = block->buffers;
  int stereo = block->channels >= 2;
  if (!bufs[0] || (stereo && !bufs[1])) return;
  // With bit 0 set the buffers are not read and zeros are fed, so the counter keeps pace with the
  // audio through silence.
  bool silent = block->flags & 1;
  feed_ring(frames, stereo, [&](int c, long i) { return silent ? 0.0f : bufs[c][i]; });
}

}  // namespace

float tuner_sample(const void* data, uint32_t format, long index) {
  return format_known(format) ? to_float(data, format, index) : 0.0f;
}

// ---- registry ----

void tuner_pcm_params(snd_pcm_t* pcm, snd_pcm_hw_params_t* params) {
  const alsa_getters* a = getters();
  // Null here means the lookup failed. The buffer size getter and the card getters are left out of
  // this test because the stream can be registered without them.
  auto get_format = a->get_format.load(std::memory_order_relaxed);
  if (!get_format || !a->get_channels || !a->get_access || !a->get_rate || !a->get_period_size || !a->name ||
      !a->stream) {
    bkn_log("tuner: ALSA getters missing, no tap\n");
    return;
  }
  // A failed getter puts back a value that matches nothing: format -1 or rate 0 denies the stream
  // a role.
  int format = -1, access = -1, dir = 0;
  unsigned channels = 0, rate = 0;
  snd_pcm_uframes_t period = 0, buffer = 0;
  if (get_format(params, &format) < 0) format = -1;
  if (a->get_channels(params, &channels) < 0) channels = 0;
  if (a->get_access(params, &access) < 0) access = -1;
  if (a->get_rate(params, &rate, &dir) < 0) rate = 0;
  if (a->get_period_size(params, &period, &dir) < 0) period = 0;
  const char* name = a->name(pcm);
  if (!name) name = "?";
  char card_name[kNameSize];
  int card = card_of(a, pcm, card_name);
  bool usb = usb_named(name) || usb_named(card_name);
  // ALSA numbers playback 0 and capture 1.
  bool capture = a->stream(pcm) != 0;

  // A role needs 44100 Hz because the ring is 44.1 kHz and nothing here resamples. A stream
  // without a role is still registered, so the loud and peak tests can read it if its format is
  // known.
  uint32_t role = 0;
  if (rate == 44100 && format >= 0 && format_known(uint32_t(format)) && channels != 0) {
    if (usb && channels <= 27) role = kPcmUsbRole;
    if (!usb && channels <= 8) role = kPcmMainRole;
  }
  // format and channels stay inside their own bits, whatever the getters answered
  uint32_t flags = (uint32_t(format) & 0xff) | (channels & 0xff) << 8 | (access == 1 || access == 4 ? kPcmPlanar : 0) |
                   (capture ? kPcmCapture : 0) | role;

  // A stream configured again keeps its slot, and the single store swaps its whole description at
  // once. An S32 stereo interleaved main playback stream gets 10 + (2 << 8) + 0x20000 = 0x2020A.
  if (pcm_slot* s = slot_of(pcm)) {
    s->flags.store(flags, std::memory_order_relaxed);
  } else if (pcm_slot* claimed = claim_slot(pcm)) {
    // its flags are still 0 (no role, not readable) until they are stored here
    snprintf(claimed->name, kNameSize, "%s", name);
    claimed->flags.store(flags, std::memory_order_release);
  } else {
    bkn_log("tuner: pcm table full, %p not tapped\n", static_cast<void*>(pcm));
  }
  if (a->get_buffer_size && a->get_buffer_size(params, &buffer) < 0) buffer = 0;
  if (role == kPcmMainRole && !capture && buffer >= 1 && buffer <= 65535)
    main_playback_buffer.store(uint32_t(buffer), std::memory_order_relaxed);
  bkn_log("tuner: pcm %p '%s' card=%d '%s' %s fmt=%d ch=%u rate=%u period=%lu buffer=%lu access=%d role=%s\n",
          static_cast<void*>(pcm), name, card, card_name, capture ? "capture" : "playback", format, channels, rate,
          period, buffer, access, tuner_role_name(flags));
}

void tuner_pcm_close(snd_pcm_t* pcm) {
  if (!pcm) return;
  for (pcm_slot& s : registry)
    if (s.handle.load(std::memory_order_acquire) == pcm) {
      // flags first: a slot freed by the handle store may be claimed by another stream at once
      s.flags.store(0, std::memory_order_relaxed);
      s.handle.store(nullptr, std::memory_order_release);
    }
  // A copy, because a failed exchange writes to it. The ring is given up only if this stream holds
  // it; the next suitable block may then claim it.
  snd_pcm_t* expected = pcm;
  locked_stream.compare_exchange_strong(expected, nullptr);
}

const char* tuner_role_name(uint32_t flags) {
  return flags & kPcmMainRole ? "main" : flags & kPcmUsbRole ? "usb" : "none";
}

uint32_t tuner_pcm_info(snd_pcm_t* pcm) {
  const pcm_slot* s = slot_of(pcm);
  return s ? s->flags.load(std::memory_order_relaxed) : 0;
}

// Returns at the first sample that sounds, looking at no more than the first two channels.
// Unreadable blocks count as not loud.
int tuner_pcm_loud(snd_pcm_t* pcm, int planar, const void* buffer, long frames) {
  uint32_t flags;
  if (!readable(pcm, planar, buffer, frames, &flags)) return 0;
  uint32_t format = flags & 0xff, channels = (flags >> 8) & 0xff;
  for (uint32_t c = 0; c < 2 && c < channels; c++) {
    channel_view ch = channel(buffer, planar, channels, int(c));
    if (!ch.data) return 0;
    // One frame in four is enough for a level test and saves time on the caller's thread; a click
    // between the tested frames goes unnoticed.
    for (long i = 0; i < frames; i += 4)
      if (sounds(ch.data, format, ch.first + i * ch.step)) return 1;
  }
  return 0;
}

// Samples the same frames as the loud test but must go through them all. Silence gives 0, which
// stays distinct from -1.
int64_t tuner_pcm_peak(snd_pcm_t* pcm, int planar, const void* buffer, long frames) {
  uint32_t flags;
  if (!readable(pcm, planar, buffer, frames, &flags)) return -1;
  uint32_t format = flags & 0xff, channels = (flags >> 8) & 0xff;
  float peak = 0;
  for (uint32_t c = 0; c < 2 && c < channels; c++) {
    channel_view ch = channel(buffer, planar, channels, int(c));
    if (!ch.data) return -1;
    for (long i = 0; i < frames; i += 4) {
      float v = std::abs(to_float(ch.data, format, ch.first + i * ch.step));
      if (v > peak) peak = v;
    }
  }
  // A peak of 0.5 gives 500000. Float input is not clipped, so results above 1000000 are possible.
  return int64_t(double(peak) * 1000000.0);
}

uint32_t tuner_main_playback_buffer() { return main_playback_buffer.load(std::memory_order_relaxed); }

// ---- taps ----

void tuner_tap_interleaved(snd_pcm_t* pcm, int direction, const void* buffer, long frames) {
  tap_block(pcm, direction, buffer, frames, 0);
}

void tuner_tap_planar(snd_pcm_t* pcm, int direction, void* const* buffers, long frames) {
  tap_block(pcm, direction, buffers, frames, 1);
}

long tuner_gain_wrap(void* stage, long frames, long a2, long a3) {
  // The count is taken from the low 32 bits of the argument as a signed int, while the stock stage
  // gets the full value unchanged.
  gain_tap(static_cast<const stock_gain_stage*>(stage), long(int(frames)));
  return gain_entry.load(std::memory_order_relaxed)(stage, frames, a2, a3);
}

void tuner_gain_entry_set(tuner_gain_fn* entry) { gain_entry.store(entry, std::memory_order_relaxed); }
tuner_gain_fn* tuner_gain_entry() { return gain_entry.load(std::memory_order_relaxed); }

void tuner_tap_set(int tap) {
  if (tap >= 1 && tap <= 3) pitch_start();
  // This only logs. The tap is set anyway, so a capture stream registered later can still feed it.
  if (tap == kTapUsbCapture) {
    bool gadget_capture = false;
    for (const pcm_slot& s : registry) {
      uint32_t f = s.flags.load(std::memory_order_relaxed);
      if (s.handle.load(std::memory_order_acquire) && (f & kPcmUsbRole) && (f & kPcmCapture)) gadget_capture = true;
    }
    if (!gadget_capture) bkn_log("tuner: USB tap, but no gadget capture pcm seen\n");
  }
  pthread_mutex_lock(&tap_state.mutex);
  int next = tap >= 1 && tap <= 3 ? tap : kTapOff;
  // Asking for the current tap again leaves the ring position, the reset flag and the feeding
  // stream alone.
  if (next != tap_state.tap.load(std::memory_order_relaxed)) {
    // Marks where the new source begins: samples counted before this belong to the old one.
    tap_state.start.store(tap_state.counter.load(std::memory_order_acquire), std::memory_order_relaxed);
    tap_state.reset.store(1, std::memory_order_relaxed);
    locked_stream.store(nullptr, std::memory_order_relaxed);
    // Stored last with release, so a thread that acquires the new tap also sees its start and
    // reset.
    tap_state.tap.store(next, std::memory_order_release);
  }
  pthread_cond_signal(&tap_state.changed);
  pthread_mutex_unlock(&tap_state.mutex);
}

tuner_tap_ring* tuner_tap_state() { return &tap_state; }

// n must be 0 to 7, as it is not checked. A free slot leaves name untouched.
uint32_t tuner_slot_flags(int n, char name[40]) {
  const pcm_slot& s = registry[n];
  if (!s.handle.load(std::memory_order_acquire)) return 0;
  snprintf(name, kNameSize, "%s", s.name);
  return s.flags.load(std::memory_order_relaxed);
}

// Old samples stay in the ring, but the counter starts again at 0. Clearing get_format makes the
// next tuner_pcm_params look the ALSA functions up again.
void tuner_reset_for_tests() {
  for (pcm_slot& s : registry) {
    s.handle = nullptr;
    s.flags = 0;
    s.name[0] = 0;
  }
  main_playback_buffer = 0;
  tap_state.counter = 0;
  tap_state.tap = 0;
  tap_state.start = 0;
  tap_state.reset = 0;
  tap_state.seen = 0;
  locked_stream = nullptr;
  gain_entry = nullptr;
  alsa.get_format = nullptr;
}
