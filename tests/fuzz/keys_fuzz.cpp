// The MIDI keyboard's mapping over stock memory of any bytes: a pad instrument whose sample and
// slice list point anywhere (ends before begins, lists longer than any count), Note Repeat
// senders whose per-note table points anywhere, notes, roots and sources of any value; and the
// record walks over trees of any links (cycles, links out of the tree, a header that lies): the
// record writer's map of pending sets and an event set's tones at a tick. Every read stays a safe
// one and every walk ends; a slice is always one the list holds and a tune is the note's distance
// from the root.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>

#include "core/builds/layout.h"
#include "sample/keys.h"
#include "tests/fuzz/fuzz_input.h"

namespace L = stock_layout;

namespace {

alignas(8) unsigned char instr[L::instr_layer_samples + 8];
alignas(8) unsigned char sample[L::sample_slices + 16];
alignas(8) unsigned char slices[8 * L::slice_size];
alignas(8) unsigned char sender[L::nrsend_sources + 8];
alignas(4) unsigned char table[4 * 256];
alignas(8) unsigned char event[L::ev_size];
constexpr int kNodes = 8;
alignas(8) unsigned char writer[L::recwriter_map + L::map_header + 48];
alignas(8) unsigned char set[L::evset_header + 48];
alignas(8) unsigned char nodes[kNodes][L::rb_value + L::ev_size];

// Tree links: null, a node, the header, or any value.
uintptr_t tree_link(fuzz_input& in, uintptr_t header) {
  uint8_t b = in.byte();
  if (b < 64) return 0;
  if (b < 192) return uintptr_t(nodes[b % kNodes]);
  if (b < 224) return header;
  return in.take<uintptr_t>();
}
void hostile_tree(fuzz_input& in, uintptr_t header) {
  for (size_t f : {L::rb_parent, L::rb_left, L::rb_right}) put(reinterpret_cast<unsigned char*>(header), f, tree_link(in, header));
  put(reinterpret_cast<unsigned char*>(header), L::map_count, uint64_t(in.byte()));
  for (auto& n : nodes) {
    for (size_t f : {L::rb_parent, L::rb_left, L::rb_right}) put(n, f, tree_link(in, header));
    in.raw(n + L::rb_value, L::ev_size);
  }
}

// A pointer the stock might hold: null, into one of the objects, or any value.
uintptr_t pointer(fuzz_input& in, uintptr_t inside, size_t size) {
  switch (in.byte() % 4) {
    case 0: return 0;
    case 1: return inside + in.byte() % (size + 1);
    case 2: return inside;
    default: return in.take<uintptr_t>();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_input in{data, size};
  put(instr, L::instr_layer_samples, pointer(in, uintptr_t(sample), sizeof sample));
  put(sample, L::sample_slices, pointer(in, uintptr_t(slices), sizeof slices));
  put(sample, L::sample_slices + 8, pointer(in, uintptr_t(slices), sizeof slices));
  put(sender, L::nrsend_sources, pointer(in, uintptr_t(table), sizeof table));
  in.raw(table, sizeof table);
  in.raw(event, sizeof event);
  const int note = in.small(-2, 130), stored = in.take<int16_t>(), default_root = in.small(-1, 128);
  const int slices_on = in.byte() & 1;

  const int count = keys_slice_count(uintptr_t(instr) + (in.byte() & 1 ? 0 : in.byte()));
  if (count < 0) abort();
  const keys_mapping m = keys_map_note(note, stored, default_root, slices_on, count);
  const int root = stored == 0 ? default_root : stored >= 2 && stored <= 128 ? stored - 1 : -1;
  switch (m.action) {
    case kKeysKeep:
      if (root >= 0 && note >= 0 && note <= 127) abort();
      break;
    case kKeysSlice:
      if (!slices_on || m.value < 0 || m.value >= count || m.value != note - root) abort();
      break;
    case kKeysSilent:
      if (!slices_on || count < 2 || count > 8191 || (note - root >= 0 && note - root < count)) abort();
      break;
    case kKeysTune:
      if (m.value != note - root || m.value < -128 || m.value > 127) abort();
      break;
  }

  const int32_t source = keys_nr_source(pointer(in, uintptr_t(sender), sizeof sender), pointer(in, uintptr_t(event), sizeof event));
  keys_keyboard_source(source);
  keys_keyboard_source(in.take<int32_t>());

  hostile_tree(in, uintptr_t(writer) + L::recwriter_map + L::map_header);
  keys_pending_set(uintptr_t(writer), in.byte() & 1 ? uintptr_t(nodes[in.byte() % kNodes]) : in.take<uintptr_t>());
  hostile_tree(in, uintptr_t(set) + L::evset_header);
  uint8_t tone[L::tone_size];
  in.raw(tone, sizeof tone);
  keys_tick_collides(uintptr_t(set), in.take<int64_t>() % 64, in.small(0, 127), tone);
  return 0;
}
