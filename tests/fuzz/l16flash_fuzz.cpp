// Fuzz target: the pad flash's walk and pass over an event list whose tree links, ticks, note
// fields, count and window a hostile input picks (nodes of the same tree, the header, a stray
// address, a node's middle or none).
#include <cstring>

#include "core/builds/layout.h"
#include "sample/l16flash.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

namespace L = stock_layout;
constexpr int kNodes = 24;
// A node is its tree links up to rb_value with one event record of ev_size bytes directly behind
// them.
constexpr size_t kNode = L::rb_value + L::ev_size;

alignas(8) unsigned char list[L::clip_evcount + 16];
alignas(8) unsigned char nodes[kNodes][kNode];

// A byte below 24 gives that node, so links can share children or form cycles. 0xFC gives a
// misaligned address inside node 0, and a byte not listed here, such as 200, gives null.
uintptr_t link(uint8_t b) {
  if (b < kNodes) return uintptr_t(nodes[b]);
  if (b == 0xFE) return uintptr_t(list + L::clip_evheader);
  if (b == 0xFD) return uintptr_t(0x10);
  if (b == 0xFC) return uintptr_t(nodes[0]) + 3;
  return 0;
}
void link_node(unsigned char* node, fuzz_input& in) {
  put(node, L::rb_parent, link(in.byte()));
  put(node, L::rb_left, link(in.byte()));
  put(node, L::rb_right, link(in.byte()));
}

// Reads the record unchecked, so a walk that hands over a bad address faults here. A byte of 0
// gives -8 and 255 gives 247.
int level(uintptr_t, uintptr_t record) { return int(*reinterpret_cast<const uint8_t*>(record + L::ev_param)) - 8; }
int flash16(int pad, int) { return pad < 16; }
int repaint(int) { return 1; }
void visit(uintptr_t, void*) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_input in{data, size};
  memset(list, 0, sizeof list);
  memset(nodes, 0, sizeof nodes);
  link_node(list + L::clip_evheader, in);
  // The count is drawn on its own, so it can be negative or disagree with the 24 nodes.
  put(list, L::clip_evcount, int64_t(in.take<int16_t>()));
  for (auto& n : nodes) {
    link_node(n, in);
    unsigned char* e = n + L::rb_value;
    put(e, L::ev_tick, int64_t(in.take<int16_t>()));
    e[L::ev_kind] = in.small(2, 4);
    put(e, L::ev_velocity, float(in.byte()) / 127.0f);
    put(e, L::ev_varmask, in.take<uint16_t>());
    e[L::ev_varbytes + L::var_slice] = in.byte();
    e[L::ev_note] = in.small(36, 38);
    e[L::ev_param] = in.byte();
  }
  // The two ends are drawn separately, so the window may be empty, negative or reversed.
  int64_t from = in.take<int16_t>(), to = in.take<int16_t>();
  l16flash_walk(uintptr_t(list), from, to, visit, nullptr);

  l16flash_reset_for_tests();
  l16flash_view v{};
  v.playing = 1, v.l16 = 0x1000, v.sequencer = 1, v.sequence = 0x2000, v.track = 0x3000, v.drum = 1;
  v.sample_shown = 1, v.note = 37, v.events = uintptr_t(list);
  static const l16flash_ops ops{level, flash16, repaint};
  for (int pass = 0; pass < 8 && in.n; pass++) {
    v.l16_on = in.byte() & 1;
    v.chop_pad = v.l16_on ? -1 : 3;
    v.loop_start = in.take<int16_t>(), v.loop_end = in.take<int16_t>();
    v.playhead = in.take<int16_t>();
    // Adding 0 to 255 keeps the clock from running backwards from one pass to the next.
    v.now_ms += in.byte();
    if (in.byte() & 1) l16flash_save_stop(in.take<int16_t>());
    l16flash_pass(v, ops, 1);
  }
  return 0;
}
