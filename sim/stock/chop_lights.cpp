// Chop mode's pad lights: a light object whose vtable's seventh slot repaints one pad, its pad
// container and its paint target; chop_lights.S paints a pad with one colour call and the
// paint through that target. The Sample screen in Chop mode lights its pads this way.
#include <cstring>

#include "core/builds/layout.h"
#include "sim/stock/chop.h"
#include "sim/stock/screens/lights.h"

struct ChopPadContainer {
  const void* cls;  // stock_chop_pads_class
  int32_t count;
  int32_t reserved;
};
struct ChopPadLights {
  const void* const* vtable;  // stock_chop_lights_vtable
  ChopPadContainer* pads;
  void (*paint)(ChopPadLights*, int, uint64_t);
};

STOCK void stock_chop_lights_dtor(ChopPadLights*) {}
STOCK void stock_chop_lights_repaint(ChopPadLights* l, int pad);
STOCK void stock_chop_pad_paint(ChopPadLights*, int pad, uint64_t colour);
extern "C" void stock_chop_pad_light(ChopPadLights* l, int pad);

extern "C" __attribute__((used)) const void* const stock_chop_pads_class[2] = {nullptr, nullptr};
extern "C" __attribute__((used)) const void* const stock_chop_lights_vtable[8] = {
    reinterpret_cast<const void*>(stock_chop_lights_dtor), nullptr, nullptr, nullptr, nullptr, nullptr,
    reinterpret_cast<const void*>(stock_chop_lights_repaint), nullptr};

namespace {
constexpr uint32_t kChopPad = 0x0040c0;

ChopPadLights* lights() {
  static ChopPadLights* l = new ChopPadLights{stock_chop_lights_vtable, new ChopPadContainer{stock_chop_pads_class, 128, 0},
                                              stock_chop_pad_paint};
  return l;
}
}  // namespace

extern "C" uint64_t sim_chop_pad_colour(ChopPadLights*, int) {
  float level = 1.0f;
  uint32_t bits;
  memcpy(&bits, &level, sizeof bits);
  return uint64_t(bits) << 32 | kChopPad;
}

// Pads of the shown bank alone reach a light.
STOCK void stock_chop_pad_paint(ChopPadLights*, int pad, uint64_t colour) {
  if (pad >= 0 && pad / 16 == lights_bank()) stock_pad_led_colour(sim_pad_light(nullptr, pad), colour);
}

STOCK void stock_chop_lights_repaint(ChopPadLights* l, int pad) {
  if (pad >= 0 && pad < l->pads->count) stock_chop_pad_light(l, pad);
}

bool chop_lights_paint() {
  if (!(chop_mode()->flag & 1)) return false;
  ChopPadLights* l = lights();
  using repaint_fn = void (*)(ChopPadLights*, int);
  auto repaint = reinterpret_cast<repaint_fn>(l->vtable[stock_layout::padlights_repaint_slot]);
  for (int pad = 0; pad < 16; pad++) repaint(l, lights_bank() * 16 + pad);
  return true;
}

#pragma GCC diagnostic ignored "-Winvalid-offsetof"
namespace L = stock_layout;
static_assert(offsetof(ChopPadLights, pads) == L::choplights_pads && offsetof(ChopPadLights, paint) == L::choplights_paint &&
              offsetof(ChopPadContainer, count) == L::chopcontainer_count);
