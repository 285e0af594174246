// The locator's search on memory of this test: a vtable word counts only when a whole object
// fits in its mapping and the validator accepts a fresh read, and never in the words a search
// copied.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>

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

namespace {
// A search held inside its validator while its chunk, on its thread's stack, holds a copy of the
// object it found.
std::atomic<int> holding{0}, released{0};
uint64_t* object;
int hold_on_the_object(uintptr_t at, uintptr_t) {
  if (at != uintptr_t(object)) return 0;
  holding = 1;
  while (!released) usleep(1000);
  return 1;
}
int a_copy(uintptr_t at, uintptr_t) {
  return at != uintptr_t(object) && *reinterpret_cast<const uint64_t*>(at + 8) == object[1];
}
}  // namespace

// Two searches at once: neither takes the copy that the other's chunk holds for the object.
TEST(ContextSearch, AnotherSearchsChunkIsNoObject) {
  object = lone_pages() + 8;
  object[0] = kBase + kVtable;
  object[1] = 0x1234;
  uintptr_t first = 0;
  std::thread holder([&] { first = context_search(kBase, kVtable, kExtent, hold_on_the_object); });
  while (!holding) usleep(1000);
  EXPECT_EQ(context_search(kBase, kVtable, kExtent, a_copy), 0u);
  released = 1;
  holder.join();
  EXPECT_EQ(first, uintptr_t(object));
  munmap(object - 8, 2 * size_t(sysconf(_SC_PAGESIZE)));
}

// A search that ended leaves no copy of what it read on its thread's stack for a later one.
TEST(ContextSearch, AnEndedSearchLeavesNoCopy) {
  object = lone_pages() + 8;
  object[0] = kBase + kVtable;
  object[1] = 0x5678;
  std::atomic<int> done{0}, leave{0};
  uintptr_t first = 0;
  std::thread searcher([&] {
    first = context_search(kBase, kVtable, kExtent, field_set);
    done = 1;
    while (!leave) usleep(1000);
  });
  while (!done) usleep(1000);
  EXPECT_EQ(context_search(kBase, kVtable, kExtent, a_copy), 0u);
  leave = 1;
  searcher.join();
  EXPECT_EQ(first, uintptr_t(object));
  munmap(object - 8, 2 * size_t(sysconf(_SC_PAGESIZE)));
}
