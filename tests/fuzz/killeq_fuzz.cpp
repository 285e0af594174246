// The Kill EQ over any bytes as stock memory: effects whose processing-object words, states and
// parameters (any float bits) come from the bytes, run through the wrap on blocks of any channel
// count, frame count and flags, then asked for their knobs and writes. The wrap must keep to the
// block's first two channels and to its frames, and no effect's walk may read past the bytes.
#include <cstring>

#include "audio/stock_audio.h"
#include "fuzz_input.h"
#include "mixer/killeq.h"
#include "sequencer/undo.h"

namespace {
constexpr int kEffects = 4, kParams = 16, kMaxChannels = 4, kMaxFrames = 1100;
constexpr uintptr_t kClass = 0x7e0;
constexpr uint32_t kIdentity = 0x51455031u;

struct fake_proc {
  uintptr_t klass;
  uint32_t identity;
  float params[kParams];
};
struct fake_effect {
  uintptr_t proc;
  int32_t state;
  float params[kParams];
};
fake_effect effects[kEffects];
fake_proc procs[kEffects];
float buffers[kMaxChannels][kMaxFrames];

float get(uintptr_t e, int i) {
  return i >= 0 && i < kParams ? reinterpret_cast<fake_effect*>(e)->params[i] : 0.0f;
}
void set(uintptr_t e, int i, float v) {
  if (i < 0 || i >= kParams) __builtin_trap();  // the writes name the Kill EQ's parameters only
  reinterpret_cast<fake_effect*>(e)->params[i] = v;
}
float proc_get(uintptr_t p, int i) {
  return i >= 0 && i < kParams ? reinterpret_cast<fake_proc*>(p)->params[i] : 0.0f;
}
void process(uintptr_t, uintptr_t b, int frames) {
  auto* block = reinterpret_cast<stock_audio_block*>(b);
  if (frames > kMaxFrames) return;
  for (uint32_t c = 0; c < block->channels; c++)
    for (int i = 0; i < frames; i++) block->buffers[c][i] *= 0.5f;
}
void capture(uintptr_t, const float* const* ch, int frames, int count) {
  if (count < 1 || count > 2 || frames < 1) __builtin_trap();
  volatile float sink = 0;
  for (int c = 0; c < count; c++)
    for (int i = 0; i < frames && i < kMaxFrames; i++) sink = sink + ch[c][i];
}
}  // namespace

// The EQ's knob curves come with its parameter writes, which name their undo steps: never reached.
void undo_name(char* buf, size_t size, const char*, const char*) {
  if (size) buf[0] = 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_input in{data, size};
  static killeq_stock stock = [] {
    killeq_stock s{};
    s.get = get, s.set = set, s.proc_get = proc_get, s.process = process, s.capture = capture;
    s.peq_class = kClass, s.peq_identity = kIdentity;
    s.fx_proc = offsetof(fake_effect, proc), s.fx_state = offsetof(fake_effect, state);
    s.proc_identity = offsetof(fake_proc, identity);
    s.block_channels = offsetof(stock_audio_block, channels), s.block_flags = offsetof(stock_audio_block, flags);
    s.block_buffers = offsetof(stock_audio_block, buffers);
    return s;
  }();
  killeq_use(&stock);
  killeq_reset_for_tests();
  for (int k = 0; k < kEffects; k++) {
    uint8_t mode = in.byte();
    procs[k].klass = mode & 1 ? kClass : in.take<uintptr_t>();
    procs[k].identity = mode & 2 ? kIdentity : in.take<uint32_t>();
    effects[k].proc = mode & 4 ? uintptr_t(&procs[k]) : 0;
    effects[k].state = mode & 8 ? 2 : in.small(0, 3);
    for (int p = 0; p < kParams; p++) effects[k].params[p] = in.take<float>();
    if (mode & 16) effects[k].params[4] = 0, effects[k].params[5] = 1, effects[k].params[6] = 0.5f;
    memcpy(procs[k].params, effects[k].params, sizeof procs[k].params);
  }
  float* ptrs[kMaxChannels];
  for (int c = 0; c < kMaxChannels; c++) ptrs[c] = buffers[c];
  for (int call = 0; call < 12 && in.n; call++) {
    int k = in.small(0, kEffects - 1);
    stock_audio_block b{uint32_t(in.small(0, kMaxChannels)), 0, uint8_t(in.byte() & 1), ptrs};
    int frames = in.small(0, 3) == 0 ? in.small(0, kMaxFrames) : in.small(1, 64);
    for (int c = 0; c < kMaxChannels; c++)
      for (int i = 0; i < kMaxFrames; i++) buffers[c][i] = float(int8_t(in.byte())) / 64;
    if (in.byte() & 1) procs[k].params[in.small(0, kParams - 1)] = in.take<float>();
    killeq_process(uintptr_t(&effects[k]), uintptr_t(&b), frames);
  }
  for (int k = 0; k < kEffects; k++) {
    uintptr_t fx = uintptr_t(&effects[k]);
    killeq_is(fx);
    int ids[2];
    float values[2];
    for (int knob = -1; knob <= 5; knob++) {
      killeq_knob(fx, knob);
      int n = killeq_params(fx, knob, ids, values, in.take<float>());
      if (n < 0 || n > 2) __builtin_trap();
      killeq_write(fx, knob, in.take<float>());
    }
  }
  killeq_dump();
  return 0;
}
