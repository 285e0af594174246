// Pad Mix's DSP readers and the Mother Ducker partner scan over any bytes as stock memory: words
// tagged 0xA5 in their top byte become pointers into the same bytes, words tagged 0x5C the
// identities the readers compare (the DSP kinds' class entries and the detector's class), the
// drum class, or an effect class whose entries read the effect's own bytes. So effects, DSP
// objects, detectors, meter blocks, tracks, programs, pads, submixes and chains point anywhere in
// them (or past them, or nowhere).
#include <cstring>

#include "core/builds/layout.h"
#include "core/padroute.h"
#include "core/peek.h"
#include "fake_effect.h"
#include "fuzz_input.h"
#include "mixer/knobfx/knobfx.h"
#include "mixer/padmix/padmix.h"
#include "mixer/padmix/padmix_dsp.h"
#include "mixer/padmix/padmix_state.h"
#include "mixer/padmix/padmix_turns.h"

namespace {

namespace L = stock_layout;
constexpr size_t kArena = 4096, kTail = 2048;  // the tail covers a program's farthest field
alignas(16) unsigned char arena[kArena + kTail];
enum { kDucker, kComp, kDetector, kMeter, kDrum, kSubmix, kMaster, kHolder, kClasses };
alignas(8) unsigned char class_words[kClasses][8];
uintptr_t class_at(int i) { return uintptr_t(class_words[i]); }
uintptr_t roots[3];  // the application object, the Knob FX object, the effect read

uintptr_t arena_at(uint16_t offset) { return uintptr_t(arena) + offset % kArena; }

namespace FX = fake_effect;
const void* const fx_class[8] = {nullptr, nullptr, reinterpret_cast<const void*>(FX::count),
                                 reinterpret_cast<const void*>(FX::value), nullptr,
                                 reinterpret_cast<const void*>(FX::describe), nullptr, nullptr};
int code_ok(uintptr_t fn) { return FX::in_class(fx_class, fn); }

void no_load(uintptr_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t) {}

void check_text(const char* s, size_t n) {
  if (strnlen(s, n) == n) __builtin_trap();
}

}  // namespace

// The Pad EQ setting this target asks; the other neighbours answer plainly.
int settings_pad_eq() { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_input in{data, size};
  uint8_t flags = in.byte();
  for (uintptr_t& r : roots) r = arena_at(in.take<uint16_t>());
  size_t text_size = in.byte() % 64;
  memset(arena, 0, sizeof arena);
  in.raw(arena, kArena);
  FX::retag(arena, kArena, arena_at, [](unsigned c) { return c < kClasses ? class_at(int(c)) : uintptr_t(fx_class); });

  static const padmix_dsp_ids ids{class_at(kDucker), class_at(kComp), class_at(kDetector), class_at(kMeter)};
  padmix_dsp_use(&ids);
  static padmix_stock stock{};
  stock.count_inserts = [](uintptr_t chain) { return int(peek_u32(chain + L::inserts_count, 0)); };
  stock.get_insert = [](uintptr_t chain, int slot) {
    return slot >= 0 && slot < 8 ? uintptr_t(peek_ptr(chain + L::inserts_slots + 8 * uintptr_t(slot))) : uintptr_t(0);
  };
  stock.insert_enabled = [](uintptr_t chain, int slot) {
    return slot >= 0 && slot < 8 ? int(peek_u32(chain + L::inserts_enabled, 0) >> slot & 1) : 0;
  };
  stock.drum_class = class_at(kDrum);
  stock.submix_class = class_at(kSubmix);
  stock.program_inserts = L::build_current.program_inserts;
  padmix_use_stock(&stock);
  static padmix_neighbours nb{};
  nb.pad_name = [](uintptr_t program, int, char* out, int n) {
    return int(peek_string(program + L::track_name, out, size_t(n)));
  };
  nb.track_short = [](int number, char* out, size_t n) { snprintf(out, n, "T%02d", number); };
  padmix_use_neighbours(&nb);
  static knobfx_model model{};
  model.kfx_object = [] { return roots[1]; };
  model.holder_class = class_at(kHolder);
  model.master_class = class_at(kMaster);
  model.submix_class = class_at(kSubmix);
  knobfx_layout(&model, L::build_current);
  model.code_ok = code_ok;
  knobfx_use_model(&model);
  padroute_use({no_load, class_at(kDrum)});
  padroute_on_load(roots[0], 0, 0, 0, 0, 0, 0, 0);

  // A ducker or compressor reading is a reduction in -200..0 and no levels; no DSP reads nothing.
  padmix_meter_read r = padmix_meters_of(roots[2]);
  bool reduction = padmix_ducker_dsp(roots[2]) || padmix_comp_detector(roots[2]);
  if (reduction && (!(r.gr >= -200 && r.gr <= 0) || r.levels[0] != 0 || r.levels[1] != 0)) __builtin_trap();
  if (!reduction && !padmix_dyn_meter(roots[2]) && (r.gr != 0 || r.levels[0] != 0 || r.levels[1] != 0)) __builtin_trap();

  int bus = padmix_ducker_bus(roots[2]);
  if (bus < 0 || bus > 7) __builtin_trap();
  char text[64];
  uint32_t uid = flags & 1 ? 0x41437654u : flags & 2 ? 0x41435654u : knobfx_uid(roots[2]);
  int found = padmix_ducker_text(roots[2], uid, text_size ? text : nullptr, text_size);
  if (found != 0 && found != 1) __builtin_trap();
  if (text_size) check_text(text, text_size);
  return 0;
}
