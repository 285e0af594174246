#include "audio/inmon.h"

#include <math.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

#include "audio/looper.h"
#include "audio/monfiles.h"
#include "audio/tuner/tuner_tap.h"
#include "core/bklog.h"
#include "core/builds/layout.h"
#include "core/peek.h"

namespace L = stock_layout;

namespace {

constexpr uint32_t kRingFrames = 4096, kLooperFrames = kLooperOutFrames;
constexpr uint32_t kResync = 1024;
constexpr size_t kCopyBytes = 131072;
constexpr float kFadeStep = 1.0f / 220;
constexpr float kWetStep = 1.0f / 441;
constexpr int kWetDelay = 4410;
constexpr float kBaseGain = 0.9144f, kAttenuate = 0.5956621f, kUsbGain = 1.3227f, kLooperMix = 0.7071f;
enum : uint32_t { kS16 = 2, kS24 = 6, kS32 = 10, kFloat = 14 };
enum { kMain = 0, kUsb = 1 };

// The input ring: single producer (the input stage), readers on the output threads. Cells are
// relaxed atomics, so a reader lapped by a 4096-frame block reads a glitch, never a data race.
std::atomic<float> ring[kRingFrames * 2];
std::atomic<uint32_t> written;
std::atomic<uint32_t> needs_input;  // bit 0 main, bit 1 USB

struct fade {
  uint32_t read;
  float level;
  float last_gain = -1;
};
// [ring][role]: the input ring and the looper's, each on the main and the USB output. A role's
// records are touched only by the thread that writes that role.
fade fades[2][2];
// One private copy per role: the main and the USB streams may be written on different threads.
alignas(16) unsigned char copies[2][kCopyBytes];

std::atomic<uint32_t> meter_bits[3];  // left, right, both (debug)

// Taking over a Monitor the stock restored on: the stock mixes until an output thread, between two
// of its blocks, switches the stock's cell off; from the ring frame it then noted each role mixes
// at full level. The UI thread then runs the stock setter for the rest of the stock's state.
enum { kNoHandover, kHandoverPending, kHandoverFlipping, kHandoverDone };
std::atomic<int> handover;
std::atomic<uint32_t> handover_at, handover_gen, handover_void;  // void: a gate request came since
uint32_t handover_seen[2];  // per role, on the thread that writes it
std::atomic<int> main_monitoring;

// Forcing the stock's Monitor value on while this module monitors: the stock's own monitoring
// follows the cell, so a cell set on between the stock's mixing and our write of a block would
// carry the input twice. The main output switches the cell between two of its blocks instead,
// and in the blocks the stock carried the input it mixes the difference to its own fade level.
enum { kForceIdle, kForceAsked, kForceGranting, kForceOn, kForceRelease, kForceLocal };
std::atomic<int> force;
std::atomic<int> main_carried;  // the stock carried the input in the latest main block
// Past this wait no main block is being written, so nothing but the stock call reads the cell.
constexpr int kForceWaitMs = 500;

// The gate.
std::atomic<int> ready, want{-1}, ours, padfx_auto, padfx_wanted, forced_stock, boot_done, insert_hooked, debug;
thread_local int skip_sync;
inmon_objects found;  // fields are written once by the hooks and the thread (atomic word stores)
std::atomic<uintptr_t> post_fn;
std::atomic<inmon_set_bool_fn> set_bool_entry;
std::atomic<inmon_call_fn> speaker_update_entry;

// The input-effects switch.
std::atomic<int> fx_request{-1}, going_dry, dry_reached;
int fx_stage, fx_counter;
int prev_on = -1, countdown;
float wet = -1;
float dry[2][kRingFrames];
float input_level_prev = -1;
unsigned follow_prev;
uintptr_t prev_master, prev_input;

template <typename T>
T load(const T& field) {
  return __atomic_load_n(&field, __ATOMIC_ACQUIRE);
}
template <typename T>
void store(T& field, T value) {
  __atomic_store_n(&field, value, __ATOMIC_RELEASE);
}

float level_of(uintptr_t program) {
  if (!program) return 1;
  float v = *reinterpret_cast<const float*>(program + L::program_owner + L::owner_gain);
  return v >= 0 && v <= 4 ? v : 1;
}

void raise_bits(std::atomic<uint32_t>& m, float value) {
  uint32_t bits;
  memcpy(&bits, &value, sizeof bits);
  uint32_t old = m.load(std::memory_order_relaxed);
  while (bits > old && !m.compare_exchange_weak(old, bits, std::memory_order_relaxed)) {
  }
}
float take_bits(std::atomic<uint32_t>& m) {
  uint32_t bits = m.exchange(0);
  float v;
  memcpy(&v, &bits, sizeof v);
  return v;
}

// ---- mixing ----

void add_sample(void* block, uint32_t format, size_t index, float x) {
  switch (format) {
    case kS16: {
      auto* p = static_cast<int16_t*>(block) + index;
      *p = int16_t(std::clamp<long>(lrintf(float(*p) + x * 32768.0f), -32768, 32767));
      break;
    }
    case kS24: {
      auto* p = static_cast<int32_t*>(block) + index;
      int32_t low = int32_t(uint32_t(*p) << 8) >> 8;
      *p = int32_t(std::clamp<long>(lrintf(float(low) + x * 8388608.0f), -8388608, 8388607));
      break;
    }
    case kS32: {
      auto* p = static_cast<int32_t*>(block) + index;
      double v = std::clamp(double(*p) + double(x) * 2147483648.0, -2147483648.0, 2147483647.0);
      *p = int32_t(v);  // toward zero
      break;
    }
    case kFloat: {
      auto* p = static_cast<float*>(block) + index;
      *p = std::clamp(*p + x, -1.0f, 1.0f);
      break;
    }
  }
}

// One step of a fade toward its target, within 0..1.
float toward(float level, float target, float step) {
  if (level < target) return std::min(level + step, 1.0f);
  if (level > target) return std::max(level - step, 0.0f);
  return level;
}

float cell(const std::atomic<float>* r, size_t i) { return r[i].load(std::memory_order_relaxed); }
float cell(const float* r, size_t i) { return r[i]; }

// One ring (stereo frames, `size` of them, `w` written) into the block, faded and ramped.
template <typename Ring>
void mix_ring(const Ring* r, uint32_t size, uint32_t w, fade& f, bool target, uint32_t format, int channels,
              void* block, uint32_t n, float gain, float carried = 0) {
  if (!target && f.level == 0) {
    f.read = w;
    f.last_gain = -1;
    return;
  }
  float t = target ? 1.0f : 0.0f;
  float g0 = f.last_gain < 0 ? gain : f.last_gain;
  f.last_gain = gain;
  uint32_t start, avail;
  if (w - f.read <= kResync) {
    start = f.read;
    avail = w - f.read;
  } else {  // out of step: the newest frames only
    avail = std::min(n, kResync);
    start = w - avail;
  }
  for (uint32_t i = 0; i < n; i++) {
    f.level = toward(f.level, t, kFadeStep);
    if (i >= avail || f.level == carried) continue;
    float k = (g0 + (gain - g0) * float(i) / float(n)) * (f.level - carried);
    size_t at = size_t((start + i) % size) * 2;
    size_t s = size_t(i) * size_t(channels);
    add_sample(block, format, s, k * cell(r, at));
    if (channels >= 2) add_sample(block, format, s + 1, k * cell(r, at + 1));
  }
  f.read = start + std::min(n, avail);
}

// ---- the UI-thread pieces ----

bool volume_known() { return load(found.volume) != 0; }

uint8_t* monitor_byte() {
  uintptr_t m = load(found.monitor);
  return m ? reinterpret_cast<uint8_t*>(m + L::monitor_cell) : nullptr;
}

// ---- the forced Monitor value ----

// The main output, between two blocks: answers 1 when the stock's own monitoring carried the
// input in the block being written (the cell read on since the previous block).
bool force_boundary() {
  uint8_t* byte = monitor_byte();
  if (!byte) return false;
  switch (force.load(std::memory_order_acquire)) {
    case kForceAsked: {
      int asked = kForceAsked;
      if (force.compare_exchange_strong(asked, kForceGranting)) {
        __atomic_store_n(byte, uint8_t(1), __ATOMIC_RELEASE);
        force.store(kForceOn, std::memory_order_release);
      }
      return false;
    }
    case kForceLocal: {  // the UI thread set it while no block came; from here on it is ours
      if (__atomic_load_n(byte, __ATOMIC_ACQUIRE) != 1) return false;
      int local = kForceLocal;
      return force.compare_exchange_strong(local, kForceOn);
    }
    case kForceOn:
      return true;
    case kForceRelease: {
      __atomic_store_n(byte, uint8_t(0), __ATOMIC_RELEASE);
      int release = kForceRelease;
      force.compare_exchange_strong(release, kForceIdle);
      return true;
    }
  }
  return false;
}

// Waits, at most kForceWaitMs, while the main output has not moved the state on from `from`.
bool force_moved(int from) {
  // a deadline, not a count of sleeps: a busy machine stretches each sleep
  const uint32_t start = now_ms();
  while (force.load(std::memory_order_acquire) == from && now_ms() - start < uint32_t(kForceWaitMs)) usleep(1000);
  return force.load(std::memory_order_acquire) != from;
}

// The cell on for a stock call on the UI thread: set by the main output between two blocks, or
// here while no block is written.
void force_on(uint8_t* byte) {
  if (!force_moved(kForceAsked)) {
    int asked = kForceAsked;
    if (force.compare_exchange_strong(asked, kForceLocal)) {
      __atomic_store_n(byte, uint8_t(1), __ATOMIC_RELEASE);
      return;
    }
  }
  while (force.load(std::memory_order_acquire) == kForceGranting) {
  }
}

void force_off(uint8_t* byte) {
  int local = kForceLocal;
  if (force.compare_exchange_strong(local, kForceIdle)) {
    __atomic_store_n(byte, uint8_t(0), __ATOMIC_RELEASE);
    return;
  }
  force.store(kForceRelease, std::memory_order_release);
  int release = kForceRelease;
  if (!force_moved(kForceRelease) && force.compare_exchange_strong(release, kForceIdle))
    __atomic_store_n(byte, uint8_t(0), __ATOMIC_RELEASE);
}

void speaker_update_if_changed(int before) {
  uintptr_t rule = load(found.rule);
  inmon_call_fn update = speaker_update_entry.load();
  if (rule && update && ours.load() != before) inmon_forced(update, reinterpret_cast<void*>(rule), 0, 0, 0);
}

// A request of the gate ends a take-over still waiting for the output, and a later start fades in.
void handover_cancel() {
  int pending = kHandoverPending;
  handover.compare_exchange_strong(pending, kNoHandover);
  handover_void.store(handover_gen.load());
}

void padfx_apply(void*) {
  int wanted = padfx_wanted.load();
  if (wanted == padfx_auto.load() || !load(found.monitor)) return;
  int before = ours.load();
  padfx_auto.store(wanted);
  ours.store(ready.load() && volume_known() && !forced_stock.load() && (wanted == 1 || want.load() == 1));
  if (!ours.load()) handover_cancel();
  bkn_log("inmon: Monitor Auto on the Pad FX screen %s (ours %d)\n", wanted ? "on" : "off", ours.load());
  speaker_update_if_changed(before);
}

bool boot_gate_due() { return load(found.monitor) && ready.load() && volume_known() && !forced_stock.load(); }

void boot_gate(void*) {
  if (!boot_gate_due() || boot_done.exchange(1)) return;
  uint8_t* byte = monitor_byte();
  int value = *byte;
  inmon_set_bool_fn stock = set_bool_entry.load();
  if (value == 1 && ours.load() == 0 && stock) {
    want.store(1);
    handover.store(kHandoverPending);
    ours.store(1);
  }
  bkn_log("inmon: boot gate %d -> ours %d\n", value, ours.load());
}

void post(void (*invoker)(void*)) {
  if (uintptr_t p = post_fn.load()) ui_post(reinterpret_cast<stock_post_fn>(p), invoker);
}

// The stock setter after an output thread switched the stock's cell off.
void handover_finish(void*) {
  uint8_t* byte = monitor_byte();
  inmon_set_bool_fn stock = set_bool_entry.load();
  if (!byte || !stock || !ours.load()) return;
  skip_sync = 1;
  stock(byte, 0);
  skip_sync = 0;
  if (uintptr_t rule = load(found.rule))
    if (inmon_call_fn update = speaker_update_entry.load()) inmon_forced(update, reinterpret_cast<void*>(rule), 0, 0, 0);
  bkn_log("inmon: stock monitor handed over at frame %u\n", handover_at.load());
}

// ---- the input-effects switch (thread) ----

void fx_switch_step() {
  int request = fx_request.exchange(-1);
  if (request == 1) {
    going_dry.store(0);
    fx_stage = 0;
    inmon_up().padmix_input_chain_write.call(1);
  } else if (request == 0) {
    going_dry.store(1);
    fx_stage = 1;
    fx_counter = 0;
  } else if (fx_stage == 1) {
    if (dry_reached.load() || fx_counter++ >= 10) {
      inmon_up().padmix_input_chain_write.call(0);
      fx_stage = 2;
      fx_counter = 0;
    }
  } else if (fx_stage == 2) {
    uintptr_t chain = load(found.input_chain);
    bool on = chain && (peek_u32(chain + L::chain_on, 0) & 1);
    if (!on || ++fx_counter >= 20) {
      going_dry.store(0);
      fx_stage = 0;
    }
  }
}

// The input program's level after its effects, ramped from the previous block's.
void input_level(stock_audio_block* block, int channels, long n) {
  float level = level_of(load(found.input));
  float p = input_level_prev < 0 ? level : input_level_prev;
  if (!(p == 1 && level == 1))
    for (int c = 0; c < channels; c++)
      for (long i = 0; i < n; i++) block->buffers[c][i] *= p + (level - p) * float(i + 1) / float(n);
  input_level_prev = level;
}

}  // namespace

inmon_objects* inmon_found() { return &found; }

void inmon_capture(const stock_audio_block* block, long frames) {
  if (!block || frames < 1 || frames > long(kRingFrames) || block->channels < 1 || !block->buffers) return;
  const float* left = block->buffers[0];
  const float* right = block->channels >= 2 ? block->buffers[1] : left;
  if (!left || !right) return;
  if (needs_input.load(std::memory_order_relaxed) || handover.load(std::memory_order_acquire) != kNoHandover) {
    uint32_t w = written.load(std::memory_order_relaxed);
    for (long i = 0; i < frames; i++) {
      size_t at = size_t((w + uint32_t(i)) % kRingFrames) * 2;
      ring[at].store(left[i], std::memory_order_relaxed);
      ring[at + 1].store(right[i], std::memory_order_relaxed);
    }
    written.store(w + uint32_t(frames), std::memory_order_release);
  }
  float l = 0, r = 0;
  for (long i = 0; i < frames; i++) {
    l = std::max(l, fabsf(left[i]));
    r = std::max(r, fabsf(right[i]));
  }
  raise_bits(meter_bits[0], l);
  raise_bits(meter_bits[1], r);
  if (debug.load(std::memory_order_relaxed)) raise_bits(meter_bits[2], std::max(l, r));
}

inmon_upper& inmon_up() {
  static inmon_upper up;
  return up;
}

const void* inmon_inject(snd_pcm_t* pcm, const void* buffer, snd_pcm_uframes_t frames) {
  if (!buffer) return buffer;
  return inmon_mix(tuner_pcm_info(pcm), buffer, uint32_t(frames));
}

const void* inmon_mix(uint32_t flags, const void* buffer, uint32_t frames) {
  if (!buffer || !flags || (flags & (kPcmCapture | kPcmPlanar)) || !(flags & (kPcmMainRole | kPcmUsbRole))) return buffer;
  int role = flags & kPcmMainRole ? kMain : kUsb;
  if (role == kMain) looper_render(flags);
  if (!ready.load(std::memory_order_relaxed)) return buffer;
  bool carried = role == kMain && force_boundary();
  uint32_t format = flags & 0xff;
  int channels = int(flags >> 8 & 0xff);
  uintptr_t volume = load(found.volume), props = load(found.props), rule = load(found.rule);
  bool monitoring = ours.load(std::memory_order_relaxed) && volume;
  bool looper_on = looper_active() && volume;
  if (props && load(*reinterpret_cast<const int32_t*>(props + L::rec_input_selection)) == 4) monitoring = looper_on = false;
  if (role == kMain && (!rule || (load(*reinterpret_cast<const uint8_t*>(rule + L::rule_speaker)) &&
                                  props && load(*reinterpret_cast<const int32_t*>(props + L::rec_route)) == 1)))
    monitoring = looper_on = false;
  fade& in = fades[0][role];
  fade& lo = fades[1][role];
  if (role == kMain) main_monitoring.store(monitoring, std::memory_order_relaxed);
  // the USB output gets the stock's mix of the same period, at another gain: it steps aside
  if (role == kMain)
    main_carried.store(carried, std::memory_order_relaxed);
  else
    carried = main_carried.load(std::memory_order_relaxed);
  if (monitoring && handover.load(std::memory_order_acquire) != kNoHandover) {
    int pending = kHandoverPending;
    // the stock mixed this block; the main output (or the USB one while the main is not
    // monitored) switches it off before the stock's next block
    if ((role == kMain || !main_monitoring.load(std::memory_order_relaxed)) &&
        handover.compare_exchange_strong(pending, kHandoverFlipping)) {
      if (uint8_t* byte = monitor_byte()) __atomic_store_n(byte, uint8_t(0), __ATOMIC_RELEASE);
      handover_at.store(written.load(std::memory_order_acquire), std::memory_order_relaxed);
      handover_gen.fetch_add(1, std::memory_order_release);
      handover.store(kHandoverDone, std::memory_order_release);
    }
    if (handover.load(std::memory_order_acquire) != kHandoverDone) monitoring = false;
  }
  // the frames from the hand-over on are ours, at full level (a role that comes much later fades in)
  uint32_t gen = handover_gen.load(std::memory_order_acquire);
  if (monitoring && handover_seen[role] != gen) {
    handover_seen[role] = gen;
    uint32_t at = handover_at.load(std::memory_order_relaxed);
    bool recent = written.load(std::memory_order_acquire) - at <= kResync;
    if (gen != handover_void.load(std::memory_order_relaxed) && recent) {
      in.read = at;
      in.level = 1;
      in.last_gain = -1;
    }
  }
  uint32_t bit = 1u << role;
  bool need = monitoring || in.level != 0;
  if (bool(needs_input.load(std::memory_order_relaxed) & bit) != need) needs_input.fetch_xor(bit);
  if (!monitoring && in.level == 0 && !looper_on && lo.level == 0) {
    in.read = written.load(std::memory_order_acquire);
    in.last_gain = -1;
    lo.read = looper_written();
    lo.last_gain = -1;
    if (role == kMain) looper_dbg_out(buffer, int(format), channels, long(frames));
    return buffer;
  }
  size_t bytes = size_t(frames) * size_t(channels) * (format == kS16 ? 2 : 4);
  if (channels == 0 || bytes > kCopyBytes) return buffer;
  void* copy = copies[role];
  memcpy(copy, buffer, bytes);
  float base = kBaseGain * level_of(load(found.master));
  float gain;
  if (role == kMain) {
    float v = *reinterpret_cast<const float*>(volume + L::volume_value);
    if (!(v >= 0 && v <= 2)) v = 0;
    gain = base * v * (load(*reinterpret_cast<const uint8_t*>(rule + L::rule_attenuate)) ? kAttenuate : 1.0f);
  } else {
    gain = base * kUsbGain;
  }
  if (monitoring && carried && role == kUsb)
    in.read = written.load(std::memory_order_acquire);
  else
    mix_ring(ring, kRingFrames, written.load(std::memory_order_acquire), in, monitoring, format, channels, copy, frames,
             gain, monitoring && carried ? 1.0f : 0.0f);
  float lg = looper_gain();
  if (!(lg >= 0 && lg <= 4)) lg = 1;
  mix_ring(looper_ring(), kLooperFrames, looper_written(), lo, looper_on, format, channels, copy, frames,
           gain * lg * kLooperMix);
  if (role == kMain) looper_dbg_out(copy, int(format), channels, long(frames));
  return copy;
}

void inmon_meter(float out[2]) {
  out[0] = take_bits(meter_bits[0]);
  out[1] = take_bits(meter_bits[1]);
}

int inmon_monitor_on() { return ours.load() && volume_known(); }

void inmon_input_fx(int on) {
  if (!insert_hooked.load() || !ready.load()) {
    inmon_up().padmix_input_chain_write.call(on);
    return;
  }
  fx_request.store(on ? 1 : 0);
}

long inmon_gate(void* cell, long value, inmon_set_bool_fn stock) {
  int v = int(value & 1);
  handover_cancel();
  int before = ours.load();
  want.store(v);
  long result;
  if (ready.load() && volume_known() && !forced_stock.load() && (v == 1 || padfx_auto.load() == 1)) {
    if (v == 1) {
      skip_sync = 1;
      result = stock(cell, 0);
      skip_sync = 0;
    } else {
      result = stock(cell, value);
    }
    ours.store(1);
  } else {
    ours.store(0);
    result = stock(cell, value);
  }
  speaker_update_if_changed(before);
  if (debug.load())
    bkn_log("inmon: gate want %d ours %d (ready %d, Pad FX screen %d)\n", v, ours.load(), ready.load(),
            padfx_auto.load());
  return result;
}

long inmon_forced(inmon_call_fn stock, void* object, long a1, long a2, long a3) {
  uint8_t* byte = monitor_byte();
  int idle = kForceIdle;
  if (byte && ours.load() && __atomic_load_n(byte, __ATOMIC_ACQUIRE) == 0 &&
      force.compare_exchange_strong(idle, kForceAsked)) {
    force_on(byte);
    long result = stock(object, a1, a2, a3);
    force_off(byte);
    return result;
  }
  return stock(object, a1, a2, a3);
}

int inmon_skip_sync() { return skip_sync; }

long inmon_insert(void* chain, stock_audio_block* block, long frames, inmon_insert_fn stock) {
  uintptr_t input_chain = load(found.input_chain);
  if (!input_chain || uintptr_t(chain) != input_chain || !block || block->channels < 1 || frames < 1 ||
      frames > long(kRingFrames) || !block->buffers || !block->buffers[0] ||
      (block->channels >= 2 && !block->buffers[1]))
    return stock(chain, block, frames);
  int channels = std::min<int>(int(block->channels), 2);
  int on = *reinterpret_cast<const uint8_t*>(input_chain + L::chain_on) & 1;
  if (on == 1 && prev_on == 0) countdown = kWetDelay;
  prev_on = on;
  float target = on == 1 && !going_dry.load() && countdown < 1 ? 1.0f : 0.0f;
  if (countdown >= 1) countdown -= int(frames);
  if (wet < 0) wet = target;
  if (target == 1 && wet == 1) {
    long result = stock(chain, block, frames);
    dry_reached.store(0);
    if (!(block->flags & 1)) input_level(block, channels, frames);
    return result;
  }
  bool empty_before = block->flags & 1;
  for (int c = 0; c < channels; c++)
    for (long i = 0; i < frames; i++) dry[c][i] = empty_before ? 0.0f : block->buffers[c][i];
  long result = stock(chain, block, frames);
  if (target == 0 && wet == 0 && empty_before && (block->flags & 1)) {
    dry_reached.store(1);
    return result;
  }
  block->flags &= uint8_t(~1u);
  for (long i = 0; i < frames; i++) {
    wet = toward(wet, target, kWetStep);
    for (int c = 0; c < channels; c++) {
      float& s = block->buffers[c][i];
      s = dry[c][i] + wet * (s - dry[c][i]);
    }
  }
  input_level(block, channels, frames);
  dry_reached.store(wet == 0);
  return result;
}

void inmon_cycle(unsigned n) {
  uintptr_t master = inmon_up().knobfx_master.call_or(0), input = inmon_up().knobfx_input.call_or(0);
  store(found.master, master);
  store(found.input, input);
  store(found.input_chain, input ? inmon_up().padmix_program_chain.call_or(0, input) : uintptr_t(0));
  fx_switch_step();
  int done = kHandoverDone;
  if (handover.compare_exchange_strong(done, kNoHandover)) post(handover_finish);
  if (!boot_done.load()) {
    uintptr_t rule = load(found.rule);
    if (!load(found.monitor) && rule) {
      uintptr_t a = peek_ptr(rule + L::rule_chain);
      uintptr_t b = a ? peek_ptr(a) : 0;
      uintptr_t c = b ? peek_ptr(b) : 0;
      uintptr_t none = 0;
      if (c)  // kept only when no hook stored one meanwhile
        __atomic_compare_exchange_n(&found.monitor, &none, c - L::monitor_chain_distance, false, __ATOMIC_ACQ_REL,
                                    __ATOMIC_ACQUIRE);
    }
    if (n % 20 == 0 && boot_gate_due()) post(boot_gate);
  }
  uintptr_t props = load(found.props);
  unsigned follow = unsigned(inmon_up().padfxfix_follow_count.call_or(0));
  int wanted = props && peek_u32(props + L::rec_monitor_mode, 0) == 1 &&
               inmon_up().padmix_padfx_mode.call_or(0) == 1 && follow != follow_prev;
  follow_prev = follow;
  if (wanted != padfx_wanted.load()) {
    padfx_wanted.store(wanted);
    post(padfx_apply);
  }
  if (!debug.load()) return;
  if (master != prev_master || input != prev_input)
    bkn_log("inmon: programs master 0x%lx input 0x%lx (was 0x%lx 0x%lx)\n", (unsigned long)master,
            (unsigned long)input, (unsigned long)prev_master, (unsigned long)prev_input);
  prev_master = master;
  prev_input = input;
  if (n % 20) return;
  forced_stock.store(monfile_switch_on("/tmp/inmon.stock"));
  if (uintptr_t m = load(found.monitor)) {
    uintptr_t rule = load(found.rule), flag = load(found.auto_flag);
    auto field = [](uintptr_t object, size_t at) { return object ? int(int32_t(peek_u32(object + at, uint32_t(-1)))) : -1; };
    bkn_log("inmon: want %d bool %d ours %d force %d src %d mon %d spk %d route %d aflag %d\n", want.load(),
            int(peek_u32(m + L::monitor_cell, uint32_t(-1)) & 0xff), ours.load(), forced_stock.load() ? 0 : 1,
            field(props, L::rec_input_selection), field(props, L::rec_monitor_mode),
            rule ? int(peek_u32(rule + L::rule_speaker, 0) & 0xff) : -1, field(props, L::rec_route),
            flag ? int(peek_u32(flag, 0) & 0xff) : -1);
  }
  float peak = take_bits(meter_bits[2]);
  bkn_log("inmon: peak %.4f (%.1f dB) gain master %.4f main %.4f usb %.4f\n", double(peak),
          peak > 0 ? 20 * log10(double(peak)) : -999.0, master ? double(level_of(master)) : -1.0,
          double(fades[0][kMain].last_gain), double(fades[0][kUsb].last_gain));
}

void inmon_set_ready(int is_ready, int insert, int is_debug) {
  ready.store(is_ready);
  insert_hooked.store(insert);
  debug.store(is_debug);
}

void inmon_set_stock(uintptr_t post_to_ui, inmon_set_bool_fn set_bool, inmon_call_fn speaker_update) {
  post_fn.store(post_to_ui);
  set_bool_entry.store(set_bool);
  speaker_update_entry.store(speaker_update);
}

void inmon_reset_for_tests() {
  for (auto& c : ring) c.store(0);
  written = 0;
  needs_input = 0;
  for (auto& r : fades)
    for (fade& f : r) f = {};
  for (auto& m : meter_bits) m = 0;
  handover = kNoHandover;
  handover_at = handover_gen = handover_void = 0;
  handover_seen[0] = handover_seen[1] = 0;
  main_monitoring = 0;
  force = kForceIdle;
  main_carried = 0;
  ready = ours = padfx_auto = padfx_wanted = forced_stock = boot_done = insert_hooked = debug = 0;
  want = -1;
  skip_sync = 0;
  found = {};
  post_fn = 0;
  set_bool_entry = nullptr;
  speaker_update_entry = nullptr;
  fx_request = -1;
  going_dry = dry_reached = 0;
  fx_stage = fx_counter = 0;
  prev_on = -1;
  countdown = 0;
  wet = -1;
  input_level_prev = -1;
  follow_prev = 0;
  prev_master = prev_input = 0;
}
