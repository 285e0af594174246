// The stock Pad FX: a pad held on the Pad FX screen plays the effect at a depth from its velocity
// and pressure while held; leaving the screen ends every pad's effect. The effect is heard on the
// output as a tone whose level is the deepest active pad's depth, so a test reads the depth off
// the codec's output.
#include "sim/stock/mixer/padfx.h"

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdio>

#include "core/builds/layout.h"
#include "sim/stock/commands.h"
#include "sim/stock/mixer/effects.h"
#include "sim/stock/mixer/perf_objects.h"
#include "sim/stock/screens/modes.h"
#include "sim/stock/project/project.h"

namespace {
namespace L = stock_layout;
constexpr uint32_t kPadFxUid = 0x5043746cu;  // 'PCtl'
constexpr double kToneHz = 220, kRate = 44100, kLevel = 0.5;

PadFxController* controller() {
  static auto* c = new PadFxController();
  return c;
}

// The processor of the Pad FX the properties serve, the main instance.
PadFxProcessor* main_processor() {
  PadFxProperties* props = perf_padfx_props();
  return props && props->effect && !effect_dead(props->effect) ? padfx_processor(props->effect) : nullptr;
}

PadFxSlot* slot_of(int64_t pad) {
  PadFxProcessor* p = main_processor();
  return p && p->table && pad >= 0 && pad < kPadFxPads ? &p->table->slot[pad] : nullptr;
}

// The slot fields change on the control thread and the audio thread.
void put(int32_t* word, int32_t v) { __atomic_store_n(word, v, __ATOMIC_RELAXED); }
void put(float* word, float v) { __atomic_store_n(reinterpret_cast<uint32_t*>(word), std::bit_cast<uint32_t>(v), __ATOMIC_RELAXED); }
float get(const float* word) { return std::bit_cast<float>(__atomic_load_n(reinterpret_cast<const uint32_t*>(word), __ATOMIC_RELAXED)); }
int32_t get(const int32_t* word) { return __atomic_load_n(word, __ATOMIC_RELAXED); }

// "padfx-state": the main instance's active pads and parameters, and the second instance's.
int state_command(const char*) {
  PadFxProcessor* m = main_processor();
  PadFxProcessor* second = padfx_processor(input_program()->inserts.slot[0]);
  PadFxController* c = controller();
  printf("padfx-state main=%s calls=%u second-calls=%u presses=%u releases=%u pressures=%u leaves=%u\n",
         m ? "yes" : "no", m ? m->calls : 0, second ? second->calls : 0, c->presses, c->releases, c->pressures,
         c->leaves);
  if (m && m->table)
    for (int p = 0; p < kPadFxPads; p++) {
      const PadFxSlot& s = m->table->slot[p];
      if (get(&s.activity) > 0 || s.flags) printf("padfx-pad %d flags=%u activity=%d depth=%.3f\n", p, s.flags, get(&s.activity), double(get(&s.depth)));
    }
  auto params = [](const char* name, PadFxProcessor* p) {
    printf("padfx-params %s", name);
    for (int i = 0; p && i < p->count; i++) printf(" %.3f", double(get(&p->value[i])));
    printf("\n");
  };
  params("main", m);
  params("second", second);
  printf("padfx-state end\n");
  return 1;
}

// "padfx-flag PAD FLAGS": the main instance's pad slot flags (bit 0 momentary).
int flag_command(const char* args) {
  int pad;
  unsigned flags;
  if (sscanf(args, "%d %u", &pad, &flags) != 2) return 0;
  PadFxSlot* s = slot_of(pad);
  if (!s) return printf("error: padfx-flag: no Pad FX on the master\n"), 1;
  s->flags = flags;
  printf("padfx-flag %d %u\n", pad, flags);
  return 1;
}

// "padfx-param N V": the user turns a parameter of the main instance.
int param_command(const char* args) {
  static int n;
  static float v;
  if (sscanf(args, "%d %f", &n, &v) != 2 || n < 0 || n >= 8) return 0;
  ui_run([](void*) {
    if (PadFxProcessor* p = main_processor()) stock_padfx_set_param(p, n, v);
  }, nullptr);
  printf("padfx-param %d %.3f\n", n, double(v));
  return 1;
}

}  // namespace

PadFxPadTable::~PadFxPadTable() = default;
PadFxProcessor::~PadFxProcessor() = default;
PadFxController::~PadFxController() = default;

STOCK void stock_padfx_press(PadFxController* c, int64_t pad, float depth) {
  c->presses++;
  if (PadFxSlot* s = slot_of(pad)) {
    put(&s->depth, depth);
    put(&s->activity, 1);
  }
}

STOCK void stock_padfx_release(PadFxController* c, int64_t pad) {
  c->releases++;
  if (PadFxSlot* s = slot_of(pad)) {
    put(&s->activity, 0);
    put(&s->depth, 0.0f);
  }
}

// Pressure on a pad plays its effect at that depth.
STOCK void stock_padfx_pressure(PadFxController* c, int64_t pad, float pressure) {
  c->pressures++;
  if (PadFxSlot* s = slot_of(pad)) {
    put(&s->depth, pressure);
    put(&s->activity, 1);
  }
}

STOCK void stock_padfx_leave(PadFxController* c) {
  c->leaves++;
  for (int p = 0; p < kPadFxPads; p++)
    if (PadFxSlot* s = slot_of(p)) {
      put(&s->activity, 0);
      put(&s->depth, 0.0f);
    }
}

// Adds the effect's tone at the deepest active pad's depth.
STOCK void stock_padfx_process(PadFxProcessor* p, float** channels, uint64_t count, int64_t frames) {
  p->calls++;
  float depth = 0;
  for (int i = 0; p->table && i < kPadFxPads; i++)
    if (get(&p->table->slot[i].activity) > 0) depth = std::fmax(depth, get(&p->table->slot[i].depth));
  double step = 2 * M_PI * kToneHz / kRate;
  for (int64_t i = 0; i < frames; i++) {
    float v = depth > 0 ? float(kLevel * depth * std::sin(p->phase)) : 0.0f;
    p->phase = std::fmod(p->phase + step, 2 * M_PI);
    for (uint64_t ch = 0; ch < count; ch++) channels[ch][i] += v;
  }
}

STOCK float stock_padfx_param(PadFxProcessor* p, int64_t index) {
  return index >= 0 && index < p->count ? get(&p->value[index]) : 0.0f;
}

STOCK void stock_padfx_set_param(PadFxProcessor* p, int64_t index, float value) {
  if (index >= 0 && index < p->count) put(&p->value[index], value);
}

void padfx_attach(StockEffect* fx) {
  if (fx->uid != kPadFxUid) return;
  auto* p = new PadFxProcessor();
  p->table = new PadFxPadTable();
  fx->dsp = p;
}

bool padfx_free(StockEffect* fx) {
  PadFxProcessor* p = padfx_processor(fx);
  if (!p) return false;
  delete p->table;
  delete p;
  fx->dsp = nullptr;
  return true;
}

PadFxProcessor* padfx_processor(const StockEffect* fx) {
  return fx && fx->uid == kPadFxUid ? static_cast<PadFxProcessor*>(fx->dsp) : nullptr;
}

bool padfx_on_pad(int pad, int status, int value) {
  if (modes_front_mode() != kModePadFx) return false;
  if (status == 0x90 && value > 0) stock_padfx_press(controller(), pad, float(value) / 127);
  else if (status == 0x80 || status == 0x90) stock_padfx_release(controller(), pad);
  else if (status == 0xa0) stock_padfx_pressure(controller(), pad, float(value) / 127);
  return true;
}

void padfx_mode_left() { stock_padfx_leave(controller()); }

#pragma GCC diagnostic ignored "-Winvalid-offsetof"

static_assert(offsetof(PadFxProcessor, table) == L::pfxproc_table && offsetof(PadFxProcessor, count) == L::pfxproc_count &&
              offsetof(PadFxPadTable, slot) == L::pfxtab_slots && offsetof(PadFxSlot, flags) == L::pfxslot_flags &&
              offsetof(PadFxSlot, activity) == L::pfxslot_activity && sizeof(PadFxSlot) == L::pfxslot_size);

const sim_command padfx_commands[] = {
    {"padfx-state", state_command}, {"padfx-flag", flag_command}, {"padfx-param", param_command}, {nullptr, nullptr}};
