// The Resample Pad's handlers over stock objects of any bytes: the resample controller, its
// project, tracks, program and pads, the render events; their pointers lead to each other, to
// nothing or to unreadable addresses. A press, the render entry, events, done, a redo and the
// screen's close run in an order the input picks.
#include <cstring>

#include "core/builds/layout.h"
#include "sample/rs.h"
#include "tests/fuzz/fuzz_input.h"

namespace {
namespace L = stock_layout;
constexpr int kObjects = 8;
constexpr size_t kSize = 4096, kInserts = 1144;
constexpr uintptr_t kDrum = 0x7700;
// Static, so it outlives a run and has to be cleared for each input. The 64 bytes after each
// object are spare room that still counts as inside.
alignas(16) unsigned char arena[kObjects][kSize + 64];
uintptr_t pad_vector[4];

uintptr_t object(int k) { return uintptr_t(arena[k]); }
// Checks against the arena as a whole and not one object, so a write that runs from one object
// into the next is let through.
bool inside(uintptr_t at, size_t n) {
  return at >= object(0) && at + n <= object(kObjects - 1) + kSize + 64;
}
// The fake setters below get cells worked out from pointers the input picked. An offset from null
// or from 0x1230 falls below the arena, and the write is dropped instead of crashing in the
// harness.
void write(uintptr_t at, const void* v, size_t n) {
  if (inside(at, n)) memcpy(reinterpret_cast<void*>(at), v, n);
}
template <class T>
void store(uintptr_t at, T v) {
  write(at, &v, sizeof v);
}

// A pointer the input picks: none, an unreadable address, or one of the objects.
uintptr_t pick(fuzz_input& in) {
  // Of 256 byte values, 32 give null, 16 the unreadable address and 208 an object, 26 for each of
  // the eight. Byte 61 gives 61 % 8 = 5.
  uint8_t b = in.byte();
  if (b < 32) return 0;
  if (b < 48) return 0x1230;
  return object(b % kObjects);
}

rs_stock S;
uintptr_t group;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_input in{data, size};
  for (auto& o : arena) memset(o, 0, sizeof o);
  for (int k = 0; k < kObjects; k++) in.raw(arena[k], 96);
  // 0 controller, 1 project, 2 track, 3 program, 4-7 pads (and chains)
  put(arena[0], L::rsctl_project, pick(in));
  put(arena[1], L::project_current_track, pick(in));
  put(arena[1], L::project_tracks, pick(in));
  // Runs from below zero to past the four vector entries, so the index may have no pad behind it.
  put(arena[1], L::project_current_pad, int32_t(in.small(-2, 5)));
  put(arena[2], L::track_program, pick(in));
  put(arena[2], 0, pick(in));
  // Half the time the first word equals S.drum_vtable, set below; a random word would hardly ever
  // match it.
  put(arena[3], 0, in.byte() & 1 ? kDrum : pick(in));
  // Three bytes in four give entry i its own pad object, 4 + i; the rest may repeat an object or
  // point nowhere.
  for (int i = 0; i < 4; i++) pad_vector[i] = in.byte() & 3 ? object(4 + i) : pick(in);
  put(arena[3], L::program_pads_begin, uintptr_t(pad_vector));
  // The end lies zero to four entries after the begin, so the vector may be empty or shorter than
  // the current pad index.
  put(arena[3], L::program_pads_end, uintptr_t(pad_vector + in.small(0, 4)));
  for (int k = 3; k < kObjects; k++) arena[k][kInserts + L::inserts_enabled] = in.byte();
  for (int k = 4; k < kObjects; k++) in.raw(arena[k] + 500, 160);
  S = {};
  // Calls back into the render entry with the same controller, so a press that reaches this fake
  // nests rs_on_kind2 inside rs_on_pad.
  S.pad = [](uintptr_t c, long) -> uint64_t { return rs_on_kind2(c, 1, 2, 3, 4, 5, 6); };
  S.kind3 = [](const uint64_t*, int n) -> int64_t { return n & 1; };
  S.done = [](uintptr_t, uintptr_t ref) { store(ref, object(5)); };
  S.set_trigger = [](uintptr_t i, long v) { store(i + L::instr_trigger, uint32_t(v)); };
  S.set_route = [](uintptr_t cell, const void* r) { write(cell, r, 32); };
  S.set_slot_int = [](uintptr_t i, long k, long v) { store(i + L::instr_slot_ints + 8 * uintptr_t(k), int32_t(v)); };
  S.set_slot_float = [](uintptr_t i, long k, float v) { store(i + L::instr_slot_floats + 8 * uintptr_t(k), v); };
  S.set_float = [](uintptr_t c, float v) { store(c, v); };
  S.set_int = [](uintptr_t c, long v) { store(c, int32_t(v)); };
  S.set_u32 = [](uintptr_t c, uint32_t v) { store(c, v); };
  S.set_level = [](uintptr_t i, float v) { store(i + L::instr_gain, v); };
  S.set_bool = [](uintptr_t c, long v) { store(c, uint8_t(v)); };
  S.responder_enable = [](uintptr_t c, long v) { store(c, int32_t(v)); };
  S.handle_init = [](void* h) { memset(h, 0, 16); };
  S.drum_vtable = kDrum;
  S.program_inserts = kInserts;
  S.stock_130 = in.byte() & 1;
  S.track_redirected = in.byte() & 1;
  // Static because lambdas without captures must convert to plain function pointers; the next line
  // sets both anew for each input.
  static int mode, kfx;
  mode = in.byte() & 1, kfx = in.byte() & 1;
  S.mode_pad = [] { return mode; };
  S.print_kfx = [] { return kfx; };
  S.drum_tracks = [](uintptr_t t[16]) { return t[0] = object(2), 1; };
  S.kfx_master = [] { return object(6); };
  S.kfx_slot = [] { return 3; };
  S.kfx_master_on = [] { return 1; };
  // Even indexes give object 7 and odd ones object 6, which is also the master, so the twelve
  // submixes share two objects.
  S.kfx_submix = [](int i) { return object(7 - (i & 1)); };
  S.kfx_submix_count = [] { return 12; };
  S.last_group = [](uintptr_t) { return group; };
  S.setter = [] { return object(1); };
  static uint32_t clock;
  // Any 32-bit start, so the clock can wrap during the steps: 0xFFFFFF00 plus 300 gives 44.
  clock = in.take<uint32_t>();
  S.now = [] { return clock; };
  // The history step sends 0x5550 or 0x6660, so it can name this group or a different one.
  group = in.byte() & 1 ? 0x5550 : 0;
  rs_reset();
  rs_use(&S);
  for (int step = 0; step < 12; step++) {
    clock += uint32_t(in.byte()) * 100;
    switch (in.byte() % 6) {
      case 0: rs_on_pad(object(0), in.small(0, 127)); break;
      // The render entry with a null controller and no press around it, unlike the nested call
      // from S.pad.
      case 1: rs_on_kind2(0, 0, 0, 0, 0, 0, 0); break;
      case 2: {
        uintptr_t ev = object(in.small(0, kObjects - 1));
        rs_on_pad_event(ev, 0, 0, 0, 0);
        break;
      }
      case 3: {
        static unsigned char refs[16];
        memset(refs, 0, sizeof refs);
        put(refs, 0, pick(in));
        rs_on_done(uintptr_t(refs), uintptr_t(refs + 8));
        break;
      }
      case 4: rs_history(in.byte() & 1 ? 0x5550 : 0x6660, 1); break;
      case 5: rs_screen_closed(); break;
    }
  }
  // Takes the fakes away before the next input clears and refills S.
  rs_use(nullptr);
  return 0;
}
