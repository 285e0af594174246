// Insert effects made from the plugin scanner's entries.
#include "sim/stock/mixer/effects.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "core/builds/layout.h"
#include "sim/stock/mixer/effect_dsp.h"
#include "sim/stock/mixer/perf_objects.h"

namespace {
namespace L = stock_layout;
}  // namespace

constexpr unsigned char kDeadByte = 0xdb;

// The descriptor strings and the DSP object are released here while the fields still hold their
// values; operator delete overwrites them straight afterwards.
StockEffect::~StockEffect() {
  for (StockString& s : desc_strings) stock_string_free(&s);
  perf_effect_gone(this);
  effect_dsp_free(this);
}

// The destructor is virtual, so size covers the whole object and its vtable pointer is overwritten
// as well.
void StockEffect::operator delete(void* memory, size_t size) { memset(memory, kDeadByte, size); }

// A live effect starts with its vtable pointer, which does not take this pattern. The bytes are
// copied raw because a virtual call on a dead effect would go through the poisoned pointer. fx
// must not be null.
bool effect_dead(const StockEffect* fx) {
  unsigned char first[8];
  memcpy(first, static_cast<const void*>(fx), sizeof first);
  for (unsigned char b : first)
    if (b != kDeadByte) return false;
  return true;
}

int StockEffect::param_count() const { return count; }

float StockEffect::param_value(int index) const { return index >= 0 && index < count ? value[index] : 0.0f; }

void StockEffect::set_param_value(int index, float v) { stock_effect_set_param(this, index, v); }

STOCK void stock_effect_set_param(StockEffect* fx, int index, float v) {
  // An index outside the count is dropped. What is stored is the result of effect_param_kept, so a
  // value read back may differ from v.
  if (index >= 0 && index < fx->count) fx->value[index] = effect_param_kept(fx->uid, index, v);
}

StockEffectDesc StockEffect::describe() const {
  StockEffectDesc d{};
  auto* self = const_cast<StockEffect*>(this);
  for (int i = 0; i < 7; i++) {
    // The handles point into this effect, so a descriptor's strings last only until the next
    // describe or the effect's end.
    stock_string_free(&self->desc_strings[i]);
    stock_string_make(&self->desc_strings[i], i == 0 ? name : "");
    d.strings[i] = &self->desc_strings[i];
  }
  d.uid = uid;
  return d;
}

StockString StockEffect::param_name(int index) const {
  StockString s;  // the one record returned: a short text lies inside it, so it is never copied
  char text[32];
  const char* known = index >= 0 && index < count ? effect_param_name(uid, index) : nullptr;
  // An index out of range gets a numbered name too, counted from 1: index 20 gives "Param 21".
  if (!known) snprintf(text, sizeof text, "Param %d", index + 1);
  stock_string_make(&s, known ? known : text);
  return s;
}

StockFxSync StockEffect::sync_state() const { return {uint64_t(count), 0}; }

StockString StockEffect::param_text(int index) const {
  StockString s;
  char text[32] = "";
  if (index >= 0 && index < count) effect_param_text(uid, index, value[index], text, sizeof text);
  stock_string_make(&s, text);
  return s;
}

int StockEffect::param_steps(int index) const { return effect_param_steps(uid, index); }

StockEffect* effect_make(int id) {
  uint32_t uid;
  const char* name;
  if (!plugins_entry(id, &uid, &name)) return nullptr;
  auto* fx = new StockEffect();
  fx->id = id;
  fx->uid = uid;
  fx->name = name;
  // 'ALpf', 'AHpf' and the parametric EQ 'ACVg' have 16 parameters
  if (uid == 0x414c7066u || uid == 0x41487066u || uid == 0x41435667u) fx->count = kFilterParams;
  // The count must be final here. Defaults repeat after eight parameters: 7 starts at 0.875, 8 at
  // 0 again, and 12 at 0.5 (12 % 8 = 4, times 0.125).
  for (int i = 0; i < fx->count; i++) fx->value[i] = 0.125f * float(i % kEffectParams);
  if (uid == 0x56494e54u) fx->value[1] = 0.92f;  // 'VINT' plays fully wet
  effect_dsp_attach(fx);
  return fx;
}

// The copy shares the name pointer but attaches its own DSP. Location, fade, listeners and
// descriptor strings are not taken over and start at their defaults.
StockEffect* effect_clone(const StockEffect& from) {
  auto* fx = new StockEffect();
  fx->id = from.id;
  fx->uid = from.uid;
  fx->count = from.count;
  memcpy(fx->value, from.value, sizeof fx->value);
  fx->name = from.name;
  effect_dsp_attach(fx);
  return fx;
}

static_assert(offsetof(StockEffectDesc, uid) == L::effect_desc_uid && sizeof(StockEffectDesc) == L::effect_desc_size);
static_assert(offsetof(StockEffect, location) == L::effect_location &&
              offsetof(EffectLocation, owner) == L::location_owner && offsetof(EffectLocation, target) == L::location_target &&
              offsetof(EffectLocation, slot) == L::location_slot && offsetof(StockEffect, dsp) == L::effect_dsp &&
              offsetof(StockEffect, proc_state) == L::effect_proc_state);
