// Chop mode's and the kept chops' walks of stock memory over objects of any bytes: the Sample
// screen, its Chop mode and view, a pad, its chop settings and sample, slice vectors, drum
// tracks and their pad vectors, tap records. Their pointers lead into the objects, nowhere, to
// an unreadable address, half past the arena's end, or anywhere the input says. Every read stays
// a safe one, counts and indexes stay in range, and a walk that stays inside the arena agrees
// with a plain reading of it.
#include <climits>
#include <cstring>
#include <initializer_list>

#include "core/builds/layout.h"
#include "sample/chop.h"
#include "sample/rschops.h"
#include "tests/fuzz/fuzz_input.h"

namespace {
namespace L = stock_layout;
constexpr int kObjects = 10;
constexpr size_t kSize = 640;
constexpr uintptr_t kClass = 0x5e77c1a55;
// 0 screen, 1 Chop mode, 2 view, 3 pad, 4 settings, 5 sample, 6-7 slice or pad vectors,
// 8-9 tracks and programs
alignas(16) unsigned char arena[kObjects * kSize];

uintptr_t object(int k) { return uintptr_t(arena + kSize * k); }
bool inside(uintptr_t at, size_t n) {
  return n <= sizeof arena && at >= uintptr_t(arena) && at - uintptr_t(arena) <= sizeof arena - n;
}
uint64_t word(uintptr_t at) {
  uint64_t v;
  memcpy(&v, reinterpret_cast<void*>(at), 8);
  return v;
}
uint32_t u32(uintptr_t at) {
  uint32_t v;
  memcpy(&v, reinterpret_cast<void*>(at), 4);
  return v;
}

uintptr_t pick(fuzz_input& in) {
  uint8_t b = in.byte();
  if (b < 144) return object(b % kObjects) + 8 * (in.byte() % 8);
  if (b < 176) return 0;
  if (b < 192) return 0x1230;
  if (b < 208) return uintptr_t(arena + sizeof arena - 4);
  return in.take<uintptr_t>();
}
void plant(fuzz_input& in, int k, size_t offset) { put(arena + kSize * k, offset, pick(in)); }

[[noreturn]] void fault() { __builtin_trap(); }

// The slice count a plain reading gives, or INT_MIN when it would leave the arena.
int plain_slices(uintptr_t sample) {
  if (!sample) return -1;
  if (!inside(sample + L::sample_slices, 16)) return INT_MIN;
  uint64_t b = word(sample + L::sample_slices), e = word(sample + L::sample_slices + 8);
  if (e < b) return -1;
  uint64_t n = (e - b) / L::slice_size;
  return n > 0x7fffffff ? -1 : int(n);
}

void chop_walks(fuzz_input& in) {
  chop_entry_pad e;
  uintptr_t screen = in.byte() & 7 ? object(0) : pick(in);
  chop_entry_read(screen, kClass, &e);
  if (e.slices < -1 || (e.sample && !e.instr) || (e.settings && !e.instr)) fault();
  if (!e.sample && (e.frames || e.slices != -1 || e.type)) fault();
  // the chain read plainly while it stays inside
  if (inside(screen + L::smode_chop, 8) && word(screen + L::smode_chop) == object(1) &&
      word(object(1) + L::chopm_view) == object(2) && word(object(2) + L::chopview_instr) == object(3)) {
    if (e.instr != object(3)) fault();
    uintptr_t s = word(object(3) + L::instr_chop_settings);
    if (inside(s, 24) && e.settings != (s && word(s) == kClass ? s : 0)) fault();
    uintptr_t sample = word(object(3) + L::instr_layer_samples);
    if (e.sample != sample) fault();
    int want = plain_slices(sample);
    if (sample && want != INT_MIN && e.slices != want) fault();
    if (e.sample && e.settings && inside(e.settings, 24) && e.type != int(u32(e.settings + L::chopset_type))) fault();
  }
  int n = chop_sample_slices(pick(in));
  if (n < -1) fault();
  uintptr_t tap = pick(in);
  int pending = chop_tap_pending(tap);
  if (pending < -1 || pending > 127) fault();
  if (pending >= 0 && inside(tap, 16)) {
    int want = plain_slices(word(tap + L::choptap_sample));
    if (want != INT_MIN && want != pending) fault();
  }
  uintptr_t play = pick(in);
  int played = chop_tap_played(play);
  if (played < -1 || played > 127) fault();
  if (inside(play, 4) && played != (u32(play) <= 127 ? int(u32(play)) : -1)) fault();
  // a pad among the drum tracks' first 128 pads, and a plain search of the arena's ones
  uintptr_t tracks[16];
  int count = in.small(0, 16);
  for (int t = 0; t < count; t++) tracks[t] = in.byte() & 3 ? object(8 + t % 2) : pick(in);
  uintptr_t instr = in.byte() & 1 ? object(3) : pick(in);
  bool found = chop_pad_on_tracks(tracks, count, instr);
  if (found && !instr) fault();
  bool known = true, want = false;
  for (int t = 0; t < count && known; t++) {
    if (!tracks[t]) continue;
    if (!inside(tracks[t] + L::track_program, 8)) {
      known = false;
      break;
    }
    uintptr_t program = word(tracks[t] + L::track_program);
    if (!program) continue;
    if (!inside(program + L::program_pads_begin, 16)) {
      known = false;
      break;
    }
    uintptr_t b = word(program + L::program_pads_begin), end = word(program + L::program_pads_end);
    if (!b || end <= b) continue;
    uintptr_t last = end - b > 8 * 128 ? b + 8 * 128 : end;
    for (uintptr_t p = b; p + 8 <= last && known; p += 8) {
      if (!inside(p, 8)) known = false;
      else if (word(p) == instr) want = true;
    }
  }
  if (known && instr && found != want) fault();
}

void rschops_walks(fuzz_input& in) {
  rschops_slice out[128];
  int total = -1;
  uintptr_t sample = in.byte() & 3 ? object(5) : pick(in);
  int kept = rschops_read_slices(sample, out, &total);
  if (kept < 0 || kept > 128 || total < 0 || kept > total) fault();
  if (inside(sample + L::sample_slices, 16)) {
    uintptr_t b = word(sample + L::sample_slices), e = word(sample + L::sample_slices + 8);
    if (b && e > b && (e - b) % L::slice_size == 0 && inside(b, e - b)) {
      size_t n = (e - b) / L::slice_size;
      if (total != int(n) || kept != int(n < 128 ? n : 128)) fault();
      for (int i = 0; i < kept; i++) {
        uintptr_t s = b + uintptr_t(i) * L::slice_size;
        if (out[i].start != int32_t(u32(s + L::slice_start)) || out[i].end != int32_t(u32(s + L::slice_end)) ||
            out[i].loop != int32_t(u32(s + L::slice_loop)))
          fault();
      }
    }
  }
  if (rschops_has_info(sample) && !sample) fault();
  rschops_pad pad;
  uintptr_t instr = in.byte() & 3 ? object(3) : pick(in);
  rschops_read_pad(instr, &pad);
  if (pad.other_layer < -1 || pad.other_layer == 1 || pad.other_layer > 8 || (pad.reverse & ~1)) fault();
  if (pad.other_layer == -1 && (pad.sample || pad.chop != -1)) fault();
  if (inside(instr, kSize)) {
    uintptr_t layers = instr + L::instr_layer_samples;
    if (pad.sample != word(layers)) fault();
    int other = 0;
    for (int i = 1; i < L::instr_layer_count && !other; i++)
      if (word(layers + 8 * i)) other = i + 1;
    if (pad.other_layer != other || pad.chop != int32_t(u32(instr + L::instr_chop_index)) ||
        pad.start != int32_t(u32(instr + L::instr_layer1 + L::layer_play_start)) ||
        pad.end != int32_t(u32(instr + L::instr_layer1 + L::layer_play_end)) ||
        pad.reverse != int(u32(instr + L::instr_reverse) & 1))
      fault();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_input in{data, size};
  memset(arena, 0, sizeof arena);
  bool chop = in.byte() & 1;
  for (int k = 0; k < kObjects; k++) in.raw(arena + kSize * k, 96);
  in.raw(arena + kSize * 3 + L::instr_layer_samples, 64);  // the pad's layers
  plant(in, 0, L::smode_chop);
  plant(in, 1, L::chopm_view);
  plant(in, 2, L::chopview_instr);
  plant(in, 3, L::instr_chop_settings);
  plant(in, 3, L::instr_layer_samples);
  put(arena + kSize * 4, 0, in.byte() & 1 ? kClass : pick(in));
  // slice vectors and pad vectors of a few entries, or of any ends
  for (int k : {5, 8, 9}) {
    size_t begin = k == 5 ? L::sample_slices : L::program_pads_begin;
    uintptr_t b = in.byte() & 3 ? object(6 + k % 2) + 8 * (in.byte() % 4) : pick(in);
    uintptr_t e = in.byte() & 3 ? b + (k == 5 ? L::slice_size : 8) * in.small(0, 200) : pick(in);
    put(arena + kSize * k, begin, b);
    put(arena + kSize * k, begin + 8, e);
  }
  plant(in, 8, L::track_program);
  plant(in, 9, L::track_program);
  in.raw(arena + kSize * 6 + 96, kSize * 2 - 96);
  for (int k : {6, 7}) {  // pad vector entries: the pad, or what the bytes said
    for (int i = 0; i < 8; i++)
      if (in.byte() & 1) put(arena + kSize * k, size_t(8 * in.small(0, 79)), object(3));
  }
  if (chop) chop_walks(in);
  else rschops_walks(in);
  return 0;
}
