// The DSP objects the mixer's meters read: each a class whose entry at slot 7 is its process
// function (its identity), held in a word of the effect.
#include "sim/stock/mixer/effect_dsp.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "core/builds/layout.h"
#include "sim/stock/commands.h"
#include "sim/stock/mixer/effects.h"
#include "sim/stock/mixer/padfx.h"
#include "sim/stock/project/project.h"

namespace {
namespace L = stock_layout;
constexpr uint32_t kDuckerUid = 0x41437654u;   // 'ACvT' (its input half 'ACVT' has none)
constexpr uint32_t kBusCompUid = 0x41427573u;  // 'ABus'
constexpr uint32_t kVazCompUid = 0x61464370u;  // 'aFCp'
constexpr uint32_t kLimiterUid = 0x414c696du;  // 'ALim'
constexpr int kClassSlots = 8;
}  // namespace

struct DuckerDsp {
  const void* const* vtable;
  float level = 0;  // gain reduction, dB
};
struct CompDetector {
  const void* const* vtable;
  float level = 0;                       // linear
  float threshold = log10f(0.5f);        // log10 of the linear threshold
  float ratio = 0.25f;                   // 1 / ratio
};
struct CompDsp {
  const void* const* vtable;
  CompDetector* detector;
};
struct DynMeterBlock {
  float levels[4] = {};  // in left, in right, out left, out right: v is (v - 1) x 100 dB
  float gr = 0;          // x -100: the reduction in dB
  uint8_t reserved[12] = {};
};
struct DynMeterDsp {
  const void* const* vtable;
  DynMeterBlock* begin;
  DynMeterBlock* end;
};

// The process entries: what the audio would run; here their addresses are what matters.
STOCK void stock_ducker_process(DuckerDsp* d, float* frames, int count) {
  float gain = powf(10.0f, d->level / 20.0f);
  for (int i = 0; i < count; i++) frames[i] *= gain;
}
STOCK void stock_comp_process(CompDsp* c, float* frames, int count) {
  for (int i = 0; i < count; i++) c->detector->level = fmaxf(c->detector->level, fabsf(frames[i]));
}
STOCK void stock_dynmeter_method(DynMeterDsp* m, float* frames, int count) {
  for (int i = 0; i < count; i++) m->begin->levels[i & 3] = fmaxf(m->begin->levels[i & 3], frames[i]);
}
STOCK void stock_comp_detector_reset(CompDetector* d) { d->level = 0; }

extern "C" __attribute__((used)) const void* const stock_ducker_vtable[kClassSlots] = {
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, reinterpret_cast<const void*>(stock_ducker_process)};
extern "C" __attribute__((used)) const void* const stock_comp_vtable[kClassSlots] = {
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, reinterpret_cast<const void*>(stock_comp_process)};
extern "C" __attribute__((used)) const void* const stock_dynmeter_vtable[kClassSlots] = {
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, reinterpret_cast<const void*>(stock_dynmeter_method)};
extern "C" __attribute__((used)) const void* const stock_comp_detector_vtable[2] = {
    reinterpret_cast<const void*>(stock_comp_detector_reset), nullptr};

static_assert(L::dsp_class_slot == kClassSlots - 1);
static_assert(offsetof(DuckerDsp, level) == L::ducker_level &&
              offsetof(CompDsp, detector) == L::comp_detector && offsetof(CompDetector, level) == L::detector_level &&
              offsetof(CompDetector, threshold) == L::detector_threshold &&
              offsetof(CompDetector, ratio) == L::detector_ratio && offsetof(DynMeterDsp, begin) == L::dynmeter_begin &&
              offsetof(DynMeterDsp, end) == L::dynmeter_end && offsetof(DynMeterBlock, levels) == L::dynblock_levels &&
              offsetof(DynMeterBlock, gr) == L::dynblock_gr && sizeof(DynMeterBlock) == L::dynblock_size);

bool effect_proc_attach(StockEffect* fx);  // effect_process.cpp
bool effect_proc_free(StockEffect* fx);

void effect_dsp_attach(StockEffect* fx) {
  padfx_attach(fx);
  duck_attach(fx);
  if (effect_proc_attach(fx)) return;
  if (fx->uid == kDuckerUid) {
    fx->dsp = new DuckerDsp{stock_ducker_vtable};
  } else if (fx->uid == kBusCompUid) {
    fx->dsp = new CompDsp{stock_comp_vtable, new CompDetector{stock_comp_detector_vtable}};
  } else if (fx->uid == kVazCompUid || fx->uid == kLimiterUid) {
    auto* block = new DynMeterBlock[1];  // exactly one block: the end lies one block past the start
    fx->dsp = new DynMeterDsp{stock_dynmeter_vtable, block, block + 1};
  }
}

void effect_dsp_free(StockEffect* fx) {
  if (padfx_free(fx)) return;
  duck_free(fx);
  auto* head = static_cast<const void* const* const*>(fx->dsp);
  if (!head || effect_proc_free(fx)) return;
  if (*head == stock_ducker_vtable) {
    delete static_cast<DuckerDsp*>(fx->dsp);
  } else if (*head == stock_comp_vtable) {
    delete static_cast<CompDsp*>(fx->dsp)->detector;
    delete static_cast<CompDsp*>(fx->dsp);
  } else if (*head == stock_dynmeter_vtable) {
    delete[] static_cast<DynMeterDsp*>(fx->dsp)->begin;
    delete static_cast<DynMeterDsp*>(fx->dsp);
  }
  fx->dsp = nullptr;
}

namespace {

// "fx-dsp WHERE SLOT A B C": what the slot's DSP reports from now on. The ducker: gain reduction
// A. The compressor's detector: level A, threshold B, ratio word C. The meter block: a first level
// of A (its left A, right 12 dB less), a second of B (left 12 dB less, right B), gain reduction C,
// all in the block's own forms.
int fx_dsp_command(const char* args) {
  static StockInserts* chain;
  static int slot;
  static float a, b, c;
  static const char* kind;
  static char label[40];
  constexpr float kQuieter = 0.12f;  // 12 dB in the block's level form
  int used = 0;
  chain = where_chain(args, &used, false, label, sizeof label);
  if (!chain || sscanf(args + used, "%d %f %f %f", &slot, &a, &b, &c) != 4 || slot < 0 || slot >= 8) return 0;
  kind = nullptr;
  ui_run([](void*) {
    StockEffect* fx = slot < chain->count ? chain->slot[slot] : nullptr;
    auto* head = fx ? static_cast<const void* const* const*>(fx->dsp) : nullptr;
    if (!head) return;
    if (*head == stock_ducker_vtable) {
      static_cast<DuckerDsp*>(fx->dsp)->level = a;
      kind = "ducker";
    } else if (*head == stock_comp_vtable) {
      CompDetector* d = static_cast<CompDsp*>(fx->dsp)->detector;
      d->level = a, d->threshold = b, d->ratio = c;
      kind = "comp";
    } else if (*head == stock_dynmeter_vtable) {
      DynMeterBlock* m = static_cast<DynMeterDsp*>(fx->dsp)->begin;
      m->levels[0] = a, m->levels[1] = a - kQuieter, m->levels[2] = b - kQuieter, m->levels[3] = b, m->gr = c;
      kind = "meter";
    }
  }, nullptr);
  if (!kind) {
    printf("error: fx-dsp: no DSP in %s slot %d\n", label, slot);
    return 1;
  }
  printf("fx-dsp %s %d %s %.6f %.6f %.6f\n", label, slot, kind, double(a), double(b), double(c));
  return 1;
}

}  // namespace

const sim_command effect_dsp_commands[] = {{"fx-dsp", fx_dsp_command}, {nullptr, nullptr}};
