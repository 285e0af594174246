// The event-list walk over a tree of any bytes: every link of the header and of up to 32 nodes
// points at a node, the header, nothing, an address the safe reads refuse or into the middle of
// a node, and the count is anything from -128 to 127. The walk must end within the count.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/builds/layout.h"
#include "sequencer/stepscr/stepscr.h"

namespace {

namespace L = stock_layout;
constexpr size_t kNode = L::rb_value + L::ev_size;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  size_t n = data[0] % 33;
  int64_t count = int8_t(data[1]);
  data += 2, size -= 2;
  std::vector<uint64_t> clip((L::clip_evcount + 8) / 8, 0), nodes(n * kNode / 8 + 1, 0);
  auto base = reinterpret_cast<uintptr_t>(clip.data());
  auto first = reinterpret_cast<uintptr_t>(nodes.data());
  uintptr_t header = base + L::clip_evheader;
  size_t used = 0;
  auto link = [&]() -> uintptr_t {
    uint8_t b = used < size ? data[used] : 0;
    used++;
    size_t pick = b % (n + 4);
    if (pick == 0) return 0;
    if (pick == 1) return header;
    if (pick == 2) return 0x20;
    if (pick == 3) return first + 3;
    return first + (pick - 4) * kNode;
  };
  for (size_t field : {L::rb_parent, L::rb_left, L::rb_right}) {
    uintptr_t v = link();
    memcpy(reinterpret_cast<unsigned char*>(header) + field, &v, 8);
  }
  memcpy(reinterpret_cast<unsigned char*>(base) + L::clip_evcount, &count, 8);
  for (size_t i = 0; i < n; i++)
    for (size_t field : {L::rb_parent, L::rb_left, L::rb_right}) {
      uintptr_t v = link();
      memcpy(reinterpret_cast<unsigned char*>(first + i * kNode) + field, &v, 8);
    }
  // the rest of the bytes fill the records
  for (size_t i = 0; i < n && used < size; i++, used += L::ev_size)
    memcpy(reinterpret_cast<unsigned char*>(first + i * kNode) + L::rb_value, data + used,
           size - used < L::ev_size ? size - used : L::ev_size);

  step_walk w = stepscr_walk(base);
  int64_t walked = 0;
  for (uintptr_t at; (at = stepscr_walk_next(&w)) != 0;) {
    if (at == header + L::rb_value) abort();  // the header is no event
    walked++;
  }
  if (walked > (count > 0 ? count : 0)) abort();
  return 0;
}
