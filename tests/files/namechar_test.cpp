// "_" added to a character table in the stock's shape, and left out of one that is not.
#include "files/namechar.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/core/log_capture.h"

namespace {

// Builds a character table in static memory and hands its address, with fake stock callbacks, to
// the module under test. One test calls the change directly on tables of varying count, capacity
// and last entry; the other runs the waiting thread against a readiness check driven by counted
// sleeps. Each use() resets the counters and must come before the call it serves.
struct handle {
  const char* text;
  char rest[24];
};
// The module is told this size as entry_size, so it has to match the spacing of the array.
static_assert(sizeof(handle) == 32);

struct table {
  handle* data;
  uint32_t capacity, count;
};

handle entries[48];
table chars;
int posted, slept;

void fill(uint32_t count, uint32_t capacity, const char* last) {
  static const char* const kOne = "a";
  for (auto& e : entries) e = handle{kOne, {}};
  if (count) entries[count - 1].text = last;
  chars = table{entries, capacity, count};
}

void use(int ready_after) {
  posted = slept = 0;
  static int ready_at;
  // Ready once that many sleeps have passed: 0 means at once, -1 never. Being static, it can be
  // read by the lambda without a capture.
  ready_at = ready_after;
  namechar_stock s{};
  s.table = reinterpret_cast<uintptr_t>(&chars);
  s.entry_size = sizeof(handle);
  s.ready = [] { return ready_at >= 0 && slept >= ready_at ? 1 : 0; };
  // Posted work is counted but not run, so the thread test leaves the table alone.
  s.post = [](void (*)(void*)) { posted++; };
  s.make = [](uintptr_t entry, const char* text) { reinterpret_cast<handle*>(entry)->text = text; };  // a literal
  s.sleep_ms = [](int ms) {
    EXPECT_EQ(ms, 500);
    slept++;
  };
  namechar_use(s);
}

}  // namespace

TEST(Namechar, OnlyTheStocksFortyEntryTableWithRoomGetsTheUnderscore) {
  struct {
    uint32_t count, capacity;
    const char* last;
    bool added;
  } cases[] = {
      {40, 48, "#", true}, {40, 41, "#", true},  {41, 48, "_", false}, {40, 40, "#", false},
      {40, 48, "##", false}, {40, 48, "$", false}, {39, 48, "#", false}, {0, 48, "#", false},
  };
  for (const auto& c : cases) {
    use(0);
    fill(c.count, c.capacity, c.last);
    namechar_change(nullptr);
    EXPECT_EQ(chars.count, c.added ? 41u : c.count) << c.count << "/" << c.capacity << " " << c.last;
    if (c.added) {
      EXPECT_STREQ(entries[40].text, "_");
    }
  }
  // The counts follow the cases: two tables accepted, six refused, and one of those full at 40 of
  // 40.
  EXPECT_EQ(count_of(log_text(), "namechar: \"_\" added to the name char set (41 entries)\n"), 2);
  EXPECT_EQ(count_of(log_text(), "namechar: char set not as expected (data 0x"), 6);
  EXPECT_EQ(count_of(log_text(), "used 40 alloc 40 last '#') -- no \"_\"\n"), 1);
  chars.data = nullptr;
  chars.count = 40;
  namechar_change(nullptr);
  EXPECT_EQ(chars.count, 40u) << "no data, no change";
}

TEST(Namechar, TheThreadPostsOnceTheStockIsUpOrGivesUpAfterFiveMinutes) {
  use(3);
  namechar_thread(nullptr);
  EXPECT_EQ(posted, 1);
  EXPECT_EQ(slept, 3) << "a check after each wait";
  use(-1);
  namechar_thread(nullptr);
  EXPECT_EQ(posted, 0);
  // 600 waits of 500 ms make the five minutes.
  EXPECT_EQ(slept, 600);
  EXPECT_EQ(count_of(log_text(), "namechar: app not ready -- no \"_\"\n"), 1);
}
