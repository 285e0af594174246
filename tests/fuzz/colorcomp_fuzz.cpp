// The Color Comp binding over any bytes as stock memory: the compressor screen, its view and
// meter, programs with insert chains and reference entries all lie in the bytes (words tagged
// 0xA5 in their top byte point back into them, 0x5C and 0x3E are the screen's and the meter's
// classes, 0xCC a Color Comp's uid). Any order of wishes, shows, slot changes, destructors, meter
// updates and ticks must stay inside the bytes, and the chain walks inside their 64 slots.
#include <cstring>

#include "core/peek.h"
#include "fuzz_input.h"
#include "mixer/colorcomp.h"

namespace {
constexpr size_t kArena = 4096;
constexpr uintptr_t kScreenClass = 0x5C5C5C, kMeterClass = 0x3E3E3E;
alignas(16) unsigned char arena[kArena + 64];
uintptr_t base_addr, screen, programs[4];
long tid;

bool inside(uintptr_t a, size_t n) { return a >= base_addr && a + n <= base_addr + kArena; }
void check(uintptr_t a, size_t n) {
  if (!inside(a, n)) __builtin_trap();
}
uintptr_t word(uintptr_t a) { return inside(a, 8) ? peek_ptr(a) : 0; }
// A chain: its count at +4, its slots from +8.
int count(uintptr_t chain) { return inside(chain, 8) ? int(peek_u32(chain + 4, 0)) : 0; }
uintptr_t get(uintptr_t chain, int slot) {
  if (slot < 0 || slot >= 64) __builtin_trap();
  return word(chain + 8 + 8 * uintptr_t(slot));
}
uint32_t uid(uintptr_t fx) { return inside(fx, 4) ? peek_u32(fx, 0) : 0; }
uintptr_t entry(uintptr_t program, int i) {
  if (i < 0 || i >= kColorCompRefs) __builtin_trap();
  uintptr_t e = program + 8 * uintptr_t(i);
  return inside(e, 4) ? e : 0;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_input in{data, size};
  uint16_t at[5];
  for (auto& a : at) a = in.take<uint16_t>();
  uint8_t ops[24];
  in.raw(ops, sizeof ops);
  memset(arena, 0, sizeof arena);
  in.raw(arena, kArena);
  base_addr = reinterpret_cast<uintptr_t>(arena);
  for (size_t a = 0; a + 8 <= kArena; a += 8) {
    uint64_t v;
    memcpy(&v, arena + a, 8);
    if (v >> 56 == 0xA5) v = base_addr + ((v & 0xFFFF) % (kArena - 64) & ~uint64_t(7));
    else if (v >> 56 == 0x5C) v = kScreenClass;
    else if (v >> 56 == 0x3E) v = kMeterClass;
    else if (v >> 56 == 0xCC) v = kColorCompUid;
    memcpy(arena + a, &v, 8);
  }
  auto place = [](uint16_t a) { return base_addr + ((a % (kArena - 128)) & ~size_t(7)); };
  screen = place(at[0]);
  for (int i = 0; i < 4; i++) programs[i] = place(at[1 + i]);

  colorcomp_stock s{};
  s.show = [](uintptr_t sc, uint64_t) { check(sc, 8); };
  s.dtor = [](uintptr_t) {};
  s.meter = [](uintptr_t sc, uintptr_t) { check(sc, 8); };
  s.set_effect = [](uintptr_t view, uintptr_t fx) {
    check(view, 8);
    memcpy(reinterpret_cast<void*>(view), &fx, 8);
  };
  s.to_program = [](uintptr_t view, uintptr_t p) {
    check(view, 16);
    uintptr_t fx = colorcomp_find(p + 64, count, get, uid);
    memcpy(reinterpret_cast<void*>(view), &fx, 8);
    memcpy(reinterpret_cast<void*>(view + 8), &p, 8);
  };
  s.ref_entry = entry;
  s.acquire = [](uintptr_t e) { check(e, 4); };
  s.release = [](uintptr_t e) { check(e, 4); };
  s.count_inserts = count;
  s.get_insert = get;
  s.uid = uid;
  s.post = [](void (*fn)()) { fn(); };
  s.thread_id = [] { return tid; };
  s.cscreen = [] { return screen; };
  s.master = [] { return programs[0]; };
  s.drum_programs = [](uintptr_t out[16]) {
    out[0] = programs[1], out[1] = programs[2];
    return 2;
  };
  s.submix = [](int i) { return i == 0 ? programs[3] : uintptr_t(0); };
  s.submix_count = [] { return 1; };
  s.hidden_row = [] { return 2; };
  s.chain_of = [](uintptr_t p) { return p + 64; };
  s.effect_id = [] { return 7; };
  s.track_add = [](uintptr_t, int, int slot) { return slot; };
  s.cscreen_class = kScreenClass, s.meter_class = kMeterClass;
  s.screen_view = 8, s.view_effect = 0, s.view_program = 8, s.screen_meter = 32, s.meter_effect = 8;
  s.meter_program = 16, s.ref_uses = 0;
  s.raise_uses = at[0] & 1;
  colorcomp_use(&s);
  char label[12];
  for (uint8_t op : ops) {
    int arg = op >> 3;
    uintptr_t p = programs[arg & 3];
    switch (op & 7) {
      case 0: colorcomp_want(p); break;
      case 1: colorcomp_on_show(screen, arg & 1); break;
      case 2: colorcomp_slot_pre(p + 64, arg % 64, word(p + 64 + 8 * uintptr_t(arg & 7))); break;
      case 3: tid = arg & 1, colorcomp_on_dtor(p + 64); break;
      case 4: colorcomp_on_meter(screen, word(screen + 8)); break;
      case 5: colorcomp_tick(); break;
      case 6: colorcomp_mode_switch(8356 + (arg & 1)); break;
      case 7: colorcomp_cmd(arg & 1 ? "ccbind" : "cclog", (arg >> 1) - 4, 1, 2); break;
    }
    colorcomp_label(label, sizeof label);
  }
  colorcomp_use(nullptr);
  return 0;
}
