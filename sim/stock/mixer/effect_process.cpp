// How the stock runs an insert effect on an audio block (`stock_effect_process`): the stock
// parametric EQ and the Vintage Emulator through their processing objects, the Mother Ducker
// halves through the ducking routine first, the others as a gain of 8 x parameter 1.
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/builds/layout.h"
#include "sim/stock/audio/audio_block.h"
#include "sim/stock/commands.h"
#include "sim/stock/mixer/effect_dsp.h"
#include "sim/stock/mixer/effects.h"
#include "sim/stock/mixer/mixer.h"
#include "sim/stock/mixer/padfx.h"
#include "sim/stock/project/project.h"

namespace {
namespace L = stock_layout;
constexpr uint32_t kPeqUid = 0x41435667u;      // 'ACVg'
constexpr uint32_t kVintUid = 0x56494e54u;     // 'VINT'
constexpr uint32_t kDuckerUid = 0x41437654u;   // 'ACvT'
constexpr uint32_t kDuckInUid = 0x41435654u;   // 'ACVT'
constexpr int kClassSlots = 8, kGroups = 8, kSeenKept = 8;
}  // namespace

struct PeqProc {
  const void* const* vtable;
  uint32_t identity;
  StockEffect* effect;
};
struct VintProc {
  const void* const* vtable;
  int32_t state;  // 1 made, 2 playing
  StockEffect* effect;
  float last[2];  // the previous input sample of channels 0 and 1
};
struct DuckShared {
  uint8_t cycle_active[kGroups];
  uint8_t cycle_done[kGroups];
};
struct DuckHalf {
  int32_t group;
  DuckShared* shared;
  // what the stock routine saw: cycle_done of its group at its first calls
  uint8_t seen[kSeenKept];
  int32_t calls;
};

namespace {
DuckShared duck_shared{};
}  // namespace

STOCK float stock_peq_param(const PeqProc* p, int index) { return p->effect->param_value(index); }
STOCK float stock_vint_param(const VintProc* p, int index) { return p->effect->param_value(index); }

// The stock parametric EQ's own sound is left to the generic gain; this entry only names its class.
STOCK void stock_peq_run(PeqProc*, float*, int) {}

// The Vintage Emulator: each of the first two channels becomes its previous input sample,
// inverted, so its wet signal is never a scaled copy of the block it was given.
STOCK void stock_vint_process(VintProc* p, StockAudioBlock* block, long) {
  p->state = 2;
  uint32_t channels = block->channels < 2 ? block->channels : 2;
  if (block->flags & 1) {
    bool tail = false;
    for (uint32_t c = 0; c < channels; c++) tail |= p->last[c] != 0;
    if (!tail) return;
    for (uint32_t c = 0; c < channels; c++) memset(block->buffers[c], 0, sizeof(float) * size_t(block->frames));
    block->flags &= uint8_t(~1u);
  }
  for (uint32_t c = 0; c < channels; c++)
    for (int i = 0; i < block->frames; i++) {
      float x = block->buffers[c][i];
      block->buffers[c][i] = -p->last[c];
      p->last[c] = x;
    }
}

// A Mother Ducker half's routine, once per block: the stock starts its group's cycle and never
// completes it itself.
STOCK void stock_duck_routine(DuckHalf* d, long, long) {
  if (!d->shared || d->group < 0 || d->group >= kGroups) return;
  d->shared->cycle_active[d->group] = 1;
  if (d->calls < kSeenKept) d->seen[d->calls] = d->shared->cycle_done[d->group];
  d->calls++;
}

extern "C" __attribute__((used)) const void* const stock_peq_vtable[kClassSlots] = {
    nullptr, reinterpret_cast<const void*>(stock_peq_param), nullptr, nullptr, nullptr, nullptr, nullptr,
    reinterpret_cast<const void*>(stock_peq_run)};
extern "C" __attribute__((used)) const void* const stock_vint_vtable[kClassSlots] = {
    nullptr, reinterpret_cast<const void*>(stock_vint_param), nullptr, nullptr, nullptr, nullptr, nullptr,
    reinterpret_cast<const void*>(stock_vint_process)};

static_assert(offsetof(PeqProc, identity) == L::peq_identity_at && offsetof(VintProc, state) == L::vint_state &&
              L::proc_get_slot == 1);
static_assert(offsetof(DuckHalf, group) == L::duck_group && offsetof(DuckHalf, shared) == L::duck_shared &&
              offsetof(DuckShared, cycle_active) == L::duck_active && offsetof(DuckShared, cycle_done) == L::duck_done);
static_assert(offsetof(StockAudioBlock, frames) == 4);

bool effect_proc_attach(StockEffect* fx) {
  if (fx->uid == kPeqUid) {
    fx->dsp = new PeqProc{stock_peq_vtable, L::peq_identity, fx};
    return true;
  }
  if (fx->uid == kVintUid) {
    fx->dsp = new VintProc{stock_vint_vtable, 1, fx, {0, 0}};
    return true;
  }
  return false;
}

bool effect_proc_free(StockEffect* fx) {
  auto* head = static_cast<const void* const* const*>(fx->dsp);
  if (*head == stock_peq_vtable) {
    delete static_cast<PeqProc*>(fx->dsp);
  } else if (*head == stock_vint_vtable) {
    delete static_cast<VintProc*>(fx->dsp);
  } else {
    return false;
  }
  fx->dsp = nullptr;
  return true;
}

void duck_attach(StockEffect* fx) {
  if (fx->uid == kDuckerUid || fx->uid == kDuckInUid) fx->duck = new DuckHalf{0, &duck_shared, {}, 0};
}
void duck_free(StockEffect* fx) {
  delete fx->duck;
  fx->duck = nullptr;
}

namespace {
// SIM_PEQ_IDLE=1: the parametric EQ's processing state stays 1, as before its first start.
bool peq_idle() {
  static const bool idle = [] {
    const char* v = getenv("SIM_PEQ_IDLE");
    return v && !strcmp(v, "1");
  }();
  return idle;
}
}  // namespace

STOCK void stock_effect_process(StockEffect* fx, StockAudioBlock* block, int frames) {
  if (!fx || !block || effect_dead(fx)) return;
  if (fx->duck) stock_duck_routine(fx->duck, frames, 0);
  if (PadFxProcessor* pfx = padfx_processor(fx)) {  // it plays its effect over silence too
    stock_padfx_process(pfx, block->buffers, block->channels, frames);
    block->flags &= uint8_t(~1u);
    return;
  }
  auto* head = static_cast<const void* const* const*>(fx->dsp);
  if (head && *head == stock_vint_vtable) {
    stock_vint_process(static_cast<VintProc*>(fx->dsp), block, frames);
    return;
  }
  if (head && *head == stock_peq_vtable && !peq_idle()) fx->proc_state = 2;
  if (block->flags & 1) return;
  float gain = 8 * fx->value[1];
  for (uint32_t c = 0; c < block->channels; c++)
    for (int i = 0; i < frames; i++) block->buffers[c][i] *= gain;
}

void chain_process(const StockInserts& chain, StockAudioBlock* block, int frames, int group) {
  if (!(chain.on & 1)) return;
  block->frames = frames;
  for (int s = 0; s < chain.count && s < 8; s++) {
    if (!stock_insert_enabled(&chain, s)) continue;
    StockEffect* fx = chain.slot[s];
    if (fx && !effect_dead(fx) && fx->duck) fx->duck->group = group;
    stock_effect_process(fx, block, frames);
  }
}

namespace {

// "duck": each Mother Ducker half of the master and the buses, with the cycle_done byte its
// routine saw at each of its first calls: "duck LABEL SLOT group=G calls=N seen=B,B,...".
int duck_command(const char*) {
  ui_run([](void*) {
    auto show = [](StockInserts* chain, const char* label) {
      for (int s = 0; chain && s < chain->count && s < 8; s++) {
        StockEffect* fx = chain->slot[s];
        if (!fx || effect_dead(fx) || !fx->duck) continue;
        char seen[3 * kSeenKept + 1] = "";
        for (int i = 0; i < fx->duck->calls && i < kSeenKept; i++)
          snprintf(seen + strlen(seen), sizeof seen - strlen(seen), "%s%d", i ? "," : "", fx->duck->seen[i]);
        printf("duck %s %d group=%d calls=%d seen=%s\n", label, s, fx->duck->group, fx->duck->calls, seen);
      }
    };
    show(&master_program()->inserts, "master");
    for (int n = 1; n <= 8; n++) {
      char label[16];
      snprintf(label, sizeof label, "submix %d", n);
      StockProgram* bus = mixer_bus_any(n);
      show(bus ? &bus->inserts : nullptr, label);
    }
  }, nullptr);
  printf("duck end\n");
  return 1;
}

}  // namespace

const sim_command effect_process_commands[] = {{"duck", duck_command}, {nullptr, nullptr}};
