// The Pad FX latch machine over stock memory of any bytes: properties, effect, processor and pad
// table whose words point anywhere (or at each other) and hold any flags and activity, with any
// order of presses, releases, pressure, leaves, fader moves, switch-offs and process calls.
#include <cstring>

#include "core/builds/layout.h"
#include "mixer/padfxfix.h"
#include "tests/fuzz/fuzz_input.h"

namespace {
namespace L = stock_layout;
constexpr uintptr_t kProcClass = 0x7100, kTableClass = 0x7200;

struct world {
  alignas(8) unsigned char props[64], effect[512], proc[64], second[64], table[256];
};
world* w;
fuzz_input in;
int fixed, fader_mix;

uintptr_t pick() {
  switch (in.byte() % 6) {
    case 0: return uintptr_t(w->effect);
    case 1: return uintptr_t(w->proc);
    case 2: return uintptr_t(w->table);
    case 3: return uintptr_t(0x10);
    case 4: return uintptr_t(w->table) + 3;
    default: return 0;
  }
}

void press(uintptr_t, long, float) {}
void release(uintptr_t, long) {}
void leave(uintptr_t) {}
void process(uintptr_t, uint64_t, uint64_t, uint64_t) {}
float get_param(uintptr_t p, long i) { return float(p & 0xff) + float(i); }
void set_param(uintptr_t, long, float) {}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static world the_world;
  w = &the_world;
  in = {data, size};
  memset(w, 0, sizeof *w);
  put(w->props, L::padfx_effect, in.byte() & 1 ? uintptr_t(w->effect) : pick());
  put(w->effect, L::effect_dsp, in.byte() & 1 ? uintptr_t(w->proc) : pick());
  put(w->proc, 0, in.byte() & 1 ? kProcClass : in.take<uint64_t>());
  put(w->proc, L::pfxproc_table, in.byte() & 1 ? uintptr_t(w->table) : pick());
  put(w->proc, L::pfxproc_count, int32_t(int8_t(in.byte())));
  put(w->second, 0, kProcClass);
  put(w->second, L::pfxproc_count, int32_t(int8_t(in.byte())));
  put(w->table, 0, in.byte() & 1 ? kTableClass : in.take<uint64_t>());
  in.raw(w->table + 8, sizeof w->table - 8);
  static padfxfix_stock s;
  s = {};
  s.press = press, s.pressure = press, s.release = release, s.leave = leave, s.process = process;
  s.get_param = get_param, s.set_param = set_param;
  s.props = [] { return uintptr_t(w->props); };
  s.processor_class = kProcClass, s.table_class = kTableClass;
  s.fixed = [] { return fixed; };
  s.fader_mix = [] { return fader_mix; };
  s.padfx_shown = [] { return 1; };
  s.fader_takeover = [] { return 0; };
  s.set_fixed = [](int on) { fixed = on; };
  s.on = 1;
  padfxfix_reset();
  padfxfix_use(&s);
  fixed = 1, fader_mix = 1;
  // the steps come from the first bytes again, so the table's bytes shape them too
  fuzz_input steps{data, size};
  for (int i = 0; i < 64; i++) {
    uint8_t op = steps.byte();
    long pad = long(int8_t(steps.byte())) % 20;
    switch (op % 8) {
      case 0: padfxfix_on_press(0x5000, pad, float(steps.byte()) / 127); break;
      case 1: padfxfix_on_release(0x5000, pad); break;
      case 2: padfxfix_on_pressure(0x5000, pad, float(steps.byte()) / 127); break;
      case 3: padfxfix_on_leave(0x5000); break;
      case 4: padfxfix_cc(20, steps.byte() & 0x7f); break;
      case 5: padfxfix_toggle(); break;
      case 6: padfxfix_on_process(op & 8 ? uintptr_t(w->second) : uintptr_t(w->proc), 0, 0, 0); break;
      default: fader_mix = op >> 7; break;
    }
  }
  padfxfix_use(nullptr);
  return 0;
}
