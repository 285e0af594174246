// The per-sequence value-list walk over lists as a loaded project may hold them: nodes in a
// mapped image behind the safe reads, linked by any bytes (null, other nodes at any offset,
// cycles, addresses that cannot be read), asked for any parameter and target. It stays within
// its bound and answers what a plain walk of the same image with the same bound answers.
#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/builds/layout.h"
#include "tracks/trkmute/trkmute.h"

namespace {

namespace L = stock_layout;
constexpr size_t kImage = 4096;        // the nodes' page; the page after it cannot be read
constexpr int kBound = 1024;           // the walk's bound on nodes

uint8_t* image() {
  static uint8_t* page = [] {
    void* p = mmap(nullptr, 2 * kImage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) abort();
    mprotect(static_cast<uint8_t*>(p) + kImage, kImage, PROT_NONE);
    return static_cast<uint8_t*>(p);
  }();
  return page;
}

bool readable(uintptr_t at, size_t n) {
  uintptr_t base = uintptr_t(image());
  return at >= base && at + n <= base + kImage && at + n > at;
}

// The walk as plain reads of the image: the first node of the id decides.
int reference(uintptr_t node, int id, int target, float* value) {
  for (int n = 0; node && n < kBound; n++) {
    int32_t fields[3];
    if (!readable(node + L::value_id, sizeof fields)) return 0;
    memcpy(fields, reinterpret_cast<const void*>(node + L::value_id), sizeof fields);
    if (fields[0] == id && fields[1] == target) {
      memcpy(value, &fields[2], sizeof *value);
      return 1;
    }
    uintptr_t next = 0;
    if (readable(node + L::value_next, 8)) memcpy(&next, reinterpret_cast<const void*>(node + L::value_next), 8);
    node = next;
  }
  return 0;
}

}  // namespace

// Input: a query {id byte, target byte, head offset (2 bytes)}, then the image's bytes; every
// 8-byte word whose first byte is 0xF0-0xFF becomes a link: null, the page after the image, or
// the image's own address plus an offset from the word.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  uint8_t* img = image();
  const uintptr_t base = uintptr_t(img);
  memset(img, 0, kImage);
  memcpy(img, data + 4, std::min(size - 4, kImage));
  for (size_t at = 0; at + 8 <= kImage; at += 8) {
    if (img[at] < 0xF0) continue;
    uint16_t offset;
    memcpy(&offset, img + at + 1, 2);
    uintptr_t link = img[at] == 0xF0 ? 0 : img[at] == 0xF1 ? base + kImage + offset % kImage : base + offset % kImage;
    memcpy(img + at, &link, 8);
  }
  const int id = data[0] % 4 == 0 ? 256 : data[0], target = data[1] % 4 == 0 ? 257 : data[1];
  uint16_t head_offset;
  memcpy(&head_offset, data + 2, 2);
  const uintptr_t head = head_offset >= kImage + 16 ? 0 : base + head_offset;
  float got = -1, want = -1;
  int found = trkmute_walk_value(head, id, target, &got);
  if (found != reference(head, id, target, &want)) abort();
  if (found && memcmp(&got, &want, sizeof got) != 0) abort();
  return 0;
}
