// The Kill EQ's wrap on the audio thread: one 128-frame stereo block of a started Kill EQ (gains
// moving every block, so the ramps run) against the 2.9 ms period; the wrap's extra cost over a
// plain call of the stock process on an effect of another kind and on an unmarked stock EQ (Knob
// FX's follow-up and the spectrum feed are left out: they are other modules') and the Vintage
// Emulator's wrap where it plays as stock (parameter 1 at 0.92), each against copying the block;
// the blend itself (parameter 1 at 0.5) is printed beside them. Goals: the Kill EQ block below
// 1 % of the period; each wrap's extra below 2 % of the copy.

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "audio/stock_audio.h"
#include "bench/best_time.h"
#include "bench/goal.h"
#include "mixer/killeq.h"
#include "mixer/vemix.h"

namespace {

constexpr int kFrames = 128;
constexpr double kPeriodNs = 128 / 44100.0 * 1e9;
constexpr uintptr_t kClass = 0x7e0;
constexpr uint32_t kIdentity = 0x51455031u;

struct proc_obj {
  uintptr_t klass = kClass;
  uint32_t identity = kIdentity;
  float params[16] = {};
};
struct effect_obj {
  proc_obj* proc;
  int32_t state = 2;
  proc_obj own;
  effect_obj() : proc(&own) {}
};

float proc_get(uintptr_t p, int i) { return reinterpret_cast<proc_obj*>(p)->params[i]; }
float fx_get(uintptr_t e, int i) { return reinterpret_cast<effect_obj*>(e)->own.params[i]; }
// the stock process, here one that returns at once
__attribute__((noinline)) void nothing(uintptr_t, uintptr_t, int) { asm volatile(""); }
__attribute__((noinline)) void nothing_vint(uintptr_t, uintptr_t, long) { asm volatile(""); }
float vint_mix = 0.92f;
float vint_get(uintptr_t, int) { return vint_mix; }

float left[kFrames], right[kFrames], copy_to[2][kFrames];
float* ptrs[2] = {left, right};

}  // namespace

int main() {
  killeq_stock s{};
  s.get = fx_get, s.proc_get = proc_get, s.process = nothing;
  s.peq_class = kClass, s.peq_identity = kIdentity;
  s.fx_proc = offsetof(effect_obj, proc), s.fx_state = offsetof(effect_obj, state);
  s.proc_identity = offsetof(proc_obj, identity);
  s.block_channels = offsetof(stock_audio_block, channels), s.block_flags = offsetof(stock_audio_block, flags);
  s.block_buffers = offsetof(stock_audio_block, buffers);
  killeq_use(&s);
  effect_obj keq, plain, other;
  other.proc = nullptr;  // an effect of another kind: no parametric EQ's processing object
  int ids[9];
  float values[9];
  for (int i = 0, n = killeq_defaults(ids, values); i < n; i++) keq.own.params[ids[i]] = values[i];
  plain.own.params[4] = 0.3f;
  for (int i = 0; i < kFrames; i++) left[i] = right[i] = 0.25f * float(i % 7) - 0.7f;
  stock_audio_block block{2, kFrames, 0, ptrs};

  double keq_ns = best_ns(20000, [&](int i) {
    keq.own.params[14] = (i & 1) ? 0.3f : 0.7f;  // a new target every block: ramps and recomputed gains
    killeq_process(uintptr_t(&keq), uintptr_t(&block), kFrames);
  });
  double copy_ns = best_ns(200000, [&](int i) {
    float* to[2] = {copy_to[i & 1], copy_to[(i + 1) & 1]};
    asm volatile("" : "+r"(to[0]), "+r"(to[1]));  // the compiler does not know where they lie
    memcpy(to[0], left, sizeof left);
    memcpy(to[1], right, sizeof right);
    asm volatile("" ::: "memory");
  });
  // Each wrap against the same call without it: the stock calls its process through the
  // patched entry either way, so both go through a pointer the compiler cannot see through.
  using process_fn = void (*)(uintptr_t, uintptr_t, int);
  auto through = [](process_fn f, uintptr_t effect, uintptr_t b) {
    return best_ns(200000, [&](int) {
      process_fn g = f;
      asm volatile("" : "+r"(g));
      g(effect, b, kFrames);
      asm volatile("" ::: "memory");
    });
  };
  double bare_ns = through(nothing, uintptr_t(&plain), uintptr_t(&block));
  double plain_ns = through(killeq_process, uintptr_t(&plain), uintptr_t(&block));
  double other_ns = through(killeq_process, uintptr_t(&other), uintptr_t(&block));
  vemix_stock v{vint_get, nothing_vint, offsetof(effect_obj, state), offsetof(stock_audio_block, channels),
                offsetof(stock_audio_block, frames), offsetof(stock_audio_block, flags),
                offsetof(stock_audio_block, buffers)};
  vemix_use(&v);
  using vint_fn = void (*)(uintptr_t, uintptr_t, long);
  auto vint_through = [&](vint_fn f) {
    return best_ns(200000, [&](int) {
      vint_fn g = f;
      asm volatile("" : "+r"(g));
      g(uintptr_t(&plain), uintptr_t(&block), 0);
      asm volatile("" ::: "memory");
    });
  };
  double vint_bare_ns = vint_through(nothing_vint);
  double stock_ns = vint_through(vemix_process);
  vint_mix = 0.5f;
  double blend_ns = vint_through(vemix_process);
  double wrap_extra = other_ns - bare_ns, eq_extra = plain_ns - bare_ns, vemix_extra = stock_ns - vint_bare_ns;
  printf("killeq: block %.0f ns (%.3f %% of the %.0f ns period)\n", keq_ns, 100 * keq_ns / kPeriodNs, kPeriodNs);
  printf("killeq: copy of the block %.1f ns; a plain call %.1f ns; wrap on another effect +%.1f ns, on an unmarked EQ "
         "+%.1f ns; vemix at 0.92 +%.1f ns, blend %.1f ns (+%.1f ns)\n",
         copy_ns, bare_ns, wrap_extra, eq_extra, vemix_extra, blend_ns, blend_ns - vint_bare_ns);
  bench_goal("killeq block of 128 stereo frames", 100 * keq_ns / kPeriodNs, "% of the period", 1, true);
  bench_goal("killeq wrap on an effect of another kind", 100 * wrap_extra / copy_ns, "% of a block copy", 2, true);
  bench_goal("killeq wrap on an unmarked stock EQ", 100 * eq_extra / copy_ns, "% of a block copy", 2, true);
  bench_goal("vemix wrap where it plays as stock", 100 * vemix_extra / copy_ns, "% of a block copy", 2, true);
  return 0;
}
