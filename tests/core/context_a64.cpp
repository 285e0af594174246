// The locator's search on memory of this test: a vtable word counts only when a whole object
// fits in its mapping and the validator accepts a fresh read.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

#include "core/context.h"

namespace {

constexpr uintptr_t kBase = 0x7a5a00000000, kVtable = 0x1230;
constexpr size_t kExtent = 32;

int accept_all(uintptr_t, uintptr_t) { return 1; }
int field_set(uintptr_t object, uintptr_t) { return *reinterpret_cast<const uint64_t*>(object + 8) != 0; }

// Two fresh pages with nothing mapped after them.
uint64_t* lone_pages() {
  size_t page = size_t(sysconf(_SC_PAGESIZE));
  auto* p = static_cast<char*>(mmap(nullptr, 3 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  munmap(p + 2 * page, page);
  return reinterpret_cast<uint64_t*>(p);
}

}  // namespace

TEST(ContextSearch, ObjectMustEndInsideItsMappingAndPassItsValidator) {
  size_t words = 2 * size_t(sysconf(_SC_PAGESIZE)) / 8;
  uint64_t* m = lone_pages();
  // at the very end: only 16 bytes of a 32-byte object fit
  m[words - 2] = kBase + kVtable;
  m[words - 1] = 1;
  EXPECT_EQ(context_search(kBase, kVtable, kExtent, accept_all), 0u);
  // a copy that carries only the vtable word is refused by the validator
  m[8] = kBase + kVtable;
  EXPECT_EQ(context_search(kBase, kVtable, kExtent, field_set), 0u);
  m[9] = 0x1234;
  EXPECT_EQ(context_search(kBase, kVtable, kExtent, field_set), uintptr_t(m + 8));
  munmap(m, 2 * size_t(sysconf(_SC_PAGESIZE)));
}
