// Chord-safe Time Correct over plans of any bytes: the event set, the erase set and the move map
// are trees whose every link (headers and nodes) a byte picks (a node of that tree, its header,
// nothing, an address the safe reads refuse or the middle of a node), counts that lie, and
// records of any bytes. The mend must end, and write only into the nodes and counts it walked.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "core/builds/layout.h"
#include "sequencer/chordsafe.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

namespace L = stock_layout;
constexpr int kNodes = 12;
constexpr size_t kPair = L::rb_value + 2 * L::ev_size;  // the largest node: a move

struct tree {
  alignas(8) unsigned char object[L::evset_size + 8];
  alignas(8) unsigned char nodes[kNodes + 1][kPair];  // one spare: a link into a node's middle
  uintptr_t header() { return uintptr_t(object) + L::evset_header; }
  uintptr_t node(int i) { return uintptr_t(nodes[i]); }
};
tree trees[3];  // events, erase, moves
int pushed, freed;

uintptr_t link(int t, uint8_t b) {
  switch (b % (kNodes + 4)) {
    case 0: return 0;
    case 1: return trees[t].header();
    case 2: return 0x20;
    case 3: return trees[t].node(0) + 3;
    default: return trees[t].node(b % (kNodes + 4) - 4);
  }
}

void fill(int t, fuzz_input& in) {
  tree& x = trees[t];
  memset(&x, 0, sizeof x);
  for (size_t f : {L::rb_parent, L::rb_left, L::rb_right}) put(x.object + L::evset_header, f, link(t, in.byte()));
  put(x.object, L::evset_size, int64_t(int8_t(in.byte())));
  for (int i = 0; i < kNodes; i++) {
    for (size_t f : {L::rb_parent, L::rb_left, L::rb_right}) put(x.nodes[i], f, link(t, in.byte()));
    // small ticks and few note numbers, so groups form
    unsigned char* r = x.nodes[i] + L::rb_value;
    for (int k = 0; k < 2; k++, r += L::ev_size) {
      put(r, L::ev_tick, int64_t(in.small(-4, 60)));
      r[L::ev_kind] = in.byte() & 1 ? uint8_t(L::ev_kind_note) : in.byte();
      r[L::ev_note] = uint8_t(36 + in.small(0, 1));
      r[L::ev_varmask] = in.byte();
      r[L::ev_varmask + 1] = in.byte();
      r[L::ev_varbytes] = uint8_t(in.small(118, 122));
    }
  }
}

uintptr_t set_of(uintptr_t set) { return set == uintptr_t(trees[0].object) ? 0 : set == uintptr_t(trees[1].object) ? 1 : 2; }

const chordsafe_stock kStock{
    // a byte-equal record among the tree's nodes, else the header
    [](uintptr_t set, const void* record) {
      tree& t = trees[set_of(set)];
      for (int i = 0; i < kNodes; i++)
        if (!memcmp(t.nodes[i] + L::rb_value, record, L::ev_size)) return t.node(i);
      return t.header();
    },
    [](uintptr_t, int64_t tick) { return (tick + 7) / 16 * 16; },
    [](uintptr_t moves, const void* pair) {
      if (moves != uintptr_t(trees[2].object) || !pair) abort();
      pushed++;
    },
    [](uintptr_t node, uintptr_t header) {
      bool known = false;
      for (tree& t : trees)
        for (int i = 0; i <= kNodes; i++)
          known |= header == t.header() && node >= t.node(i) && node < t.node(i) + kPair;
      if (!known) abort();  // only a node of the tree it walked
      return node;
    },
    [](uintptr_t) { freed++; },
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_input in{data, size};
  for (int t = 0; t < 3; t++) fill(t, in);
  chordsafe_use(kStock, 0);
  chordsafe_fix(1, uintptr_t(trees[0].object), uintptr_t(trees[2].object), uintptr_t(trees[1].object));
  return 0;
}
