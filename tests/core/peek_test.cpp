/*
 * Checks that reading memory at doubtful addresses fails softly: real pages are mapped and
 * unmapped so that good, bad and straddling addresses sit at known places, and results are
 * compared with the same bytes read directly. Single values, blocks, strings and batches of ranges
 * are covered, the batches once more after switching to the fallback reader. The readers keep a
 * cached pid, which the fork test drops in its child before reading there. The remaining tests
 * check a millisecond clock that avoids zero, and that a posted closure is copied out of its
 * poster's frame before that frame ends.
 */
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "core/builds/layout.h"
#include "core/peek.h"

namespace {

const size_t kPage = size_t(sysconf(_SC_PAGESIZE));

// Two pages filled with a pattern, the second unmapped again: a stale pointer's view of memory.
struct half_unmapped {
  unsigned char* base;
  half_unmapped() {
    void* p = mmap(nullptr, 2 * kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    base = static_cast<unsigned char*>(p);
    // Neighbouring bytes differ, so data taken from a wrong offset does not match. Offset 0 holds
    // 1 and offset 8 holds 57; the first zero byte is at offset 73 (73 * 7 + 1 = 512), so the 40
    // bytes that the string test reads from offset 0 contain no terminator.
    for (size_t i = 0; i < 2 * kPage; ++i) base[i] = static_cast<unsigned char>(i * 7 + 1);
    munmap(base + kPage, kPage);
  }
  // Just the first page is still owned here; the second page's address may belong to another
  // mapping by now.
  ~half_unmapped() { munmap(base, kPage); }
  uintptr_t at(size_t off) const { return reinterpret_cast<uintptr_t>(base) + off; }
};

}  // namespace

TEST(Peek, ReadsMappedMemory) {
  half_unmapped m;
  uint64_t want64;
  uint32_t want32;
  memcpy(&want64, m.base + 8, 8);
  memcpy(&want32, m.base + 12, 4);
  EXPECT_EQ(peek_ptr(m.at(8)), want64);
  EXPECT_EQ(peek_u32(m.at(12), 0xdead), want32);

  unsigned char block[64];
  // The block ends exactly at the page boundary, so reading one byte too many would fail.
  EXPECT_EQ(peek_bytes(block, m.at(kPage - 64), 64), 0);
  EXPECT_EQ(memcmp(block, m.base + kPage - 64, 64), 0);
}

TEST(Peek, BadAddressesReadAsAbsent) {
  half_unmapped m;
  EXPECT_EQ(peek_ptr(m.at(kPage)), 0u);
  EXPECT_EQ(peek_u32(m.at(kPage + 4), 0xdead), 0xdeadu);
  EXPECT_EQ(peek_ptr(m.at(kPage - 4)), 0u) << "8 bytes across into the unmapped page";

  unsigned char block[64];
  EXPECT_EQ(peek_bytes(block, m.at(kPage - 32), 64), -1) << "a partial read is a failure";
  EXPECT_EQ(peek_bytes(block, m.at(kPage), 8), -1);
}

// A stock string whose text runs into an unmapped page reads as "", never as part-written bytes.
TEST(Peek, StringAcrossAnUnmappedPageIsEmpty) {
  half_unmapped m;
  uint64_t record[4] = {};
  // The layout gives byte offsets; dividing by 8 turns them into indexes of this uint64_t array.
  // Of the 16 bytes claimed, 4 are mapped.
  record[stock_layout::string_data / 8] = m.at(kPage - 4);
  record[stock_layout::string_size / 8] = 16;
  char out[32];
  // With no zero byte in the buffer beforehand, an empty string must come from a terminator that
  // peek_string wrote.
  memset(out, 'x', sizeof out);
  EXPECT_EQ(peek_string(reinterpret_cast<uintptr_t>(record), out, sizeof out), 0u);
  EXPECT_STREQ(out, "");

  record[stock_layout::string_data / 8] = m.at(0);
  record[stock_layout::string_size / 8] = 40;
  // The result is the string's full size, not the count copied: 40 comes back while 31 characters
  // and a terminator fill the 32 bytes.
  EXPECT_EQ(peek_string(reinterpret_cast<uintptr_t>(record), out, sizeof out), 40u) << "cut to the buffer";
  EXPECT_EQ(strlen(out), sizeof out - 1);
  EXPECT_EQ(peek_string(reinterpret_cast<uintptr_t>(record), out, 0), 0u);
}

TEST(Peek, PageReadsZeroOnceUnmapped) {
  auto* p = static_cast<uint64_t*>(mmap(nullptr, kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(p, MAP_FAILED);
  *p = 0x1122334455667788;
  EXPECT_EQ(peek_ptr(reinterpret_cast<uintptr_t>(p)), 0x1122334455667788u);
  munmap(p, kPage);
  EXPECT_EQ(peek_ptr(reinterpret_cast<uintptr_t>(p)), 0u);
  EXPECT_EQ(peek_u32(reinterpret_cast<uintptr_t>(p), 9), 9u);
}

// With a real page at 0x10000 the boundary shows: 0x10000 itself is refused unread, 0x10001 is read.
TEST(Peek, LowAddressesAreRefusedWithoutReading) {
  void* low = mmap(reinterpret_cast<void*>(0x10000), kPage, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
  // Compared with the wanted address and not with MAP_FAILED, because a kernel that does not know
  // MAP_FIXED_NOREPLACE takes the address as a hint and may map elsewhere.
  if (low != reinterpret_cast<void*>(0x10000)) GTEST_SKIP() << "cannot map a page at 0x10000 here";
  memset(low, 0x5a, 16);
  EXPECT_EQ(peek_ptr(0x10000), 0u);
  EXPECT_EQ(peek_u32(0x10000, 3), 3u);
  EXPECT_EQ(peek_ptr(0x10001), 0x5a5a5a5a5a5a5a5au);
  EXPECT_EQ(peek_u32(0x10001, 3), 0x5a5a5a5au);
  EXPECT_EQ(peek_ptr(0), 0u);
  munmap(low, kPage);
}

TEST(Peek, ForgottenPidIsAskedAgainAfterFork) {
  // Static storage has the same address in parent and child, so after the fork one address holds
  // 41 in one process and 42 in the other, and the value read tells whose memory it was.
  static uint64_t value = 1;
  value = 41;
  EXPECT_EQ(peek_ptr(reinterpret_cast<uintptr_t>(&value)), 41u);  // caches the pid (and the fallback)
  pid_t child = fork();
  if (child == 0) {
    peek_forget_pid();
    value = 42;  // only in the child's copy
    // _exit skips the exit handlers and stdio flushing that the child inherited, and carries the
    // verdict out as the exit status.
    _exit(peek_ptr(reinterpret_cast<uintptr_t>(&value)) == 42 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child read its parent's memory";
}

namespace {

// Ranges over mapped, unmapped, partly mapped and freed memory, and more than one call takes:
// each range's result is its own.
void ranges_read_alone() {
  half_unmapped m;
  auto* freed = static_cast<unsigned char*>(mmap(nullptr, kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(freed, MAP_FAILED);
  // The kernel may have put this page into the hole that half_unmapped left, so it has to go
  // before the ranges are read, or m.at(kPage) could be readable.
  munmap(freed, kPage);
  struct {
    uintptr_t src;
    size_t len;
    bool ok;
  } cases[] = {
      {m.at(0), 88, true},          {m.at(kPage), 8, false},  // unmapped
      {m.at(kPage - 40), 88, false},  // partly mapped
      {m.at(100), 16, true},         {reinterpret_cast<uintptr_t>(freed), 8, false},
      {m.at(kPage - 8), 8, true},    {0x20, 8, false},  // below any mapping
      {m.at(200), 88, true},
  };
  constexpr int kCount = 2 * kPeekBatch + 37;  // the cases again and again: three calls' worth
  // A row holds the longest range, 88 bytes. The arrays are static to stay off the stack, so they
  // keep their contents from one run of this function to the next.
  static unsigned char out[kCount][88];
  static peek_range r[kCount];
  static unsigned char ok[kCount];
  int want = 0;
  for (int i = 0; i < kCount; i++) {
    const auto& c = cases[size_t(i) % (sizeof cases / sizeof cases[0])];
    // Overwrites what an earlier run left in the row; without this, a range that was not read
    // could still match.
    memset(out[i], 0xee, sizeof out[i]);
    r[i] = {out[i], c.src, c.len};
    want += c.ok;
  }
  EXPECT_EQ(peek_ranges(r, kCount, ok), want);
  for (int i = 0; i < kCount; i++) {
    const auto& c = cases[size_t(i) % (sizeof cases / sizeof cases[0])];
    ASSERT_EQ(ok[i], c.ok ? 1 : 0) << "range " << i;
    if (c.ok) EXPECT_EQ(memcmp(out[i], reinterpret_cast<const void*>(c.src), c.len), 0) << "range " << i;
  }
  EXPECT_EQ(peek_ranges(r, 0, ok), 0);
}

}  // namespace

TEST(Peek, RangesReadAloneThroughTheSystemCall) { ranges_read_alone(); }

TEST(Peek, RangesReadAloneThroughProcSelfMem) {
  // The switch has to come before the ranges, so that the same cases run through the other reader.
  peek_use_mem_fallback();
  ranges_read_alone();
}

// The low bit of the result is set, which rules out zero at the price of a 2 ms step: 1002 ms
// gives 1003, and a sum that wraps to 2 gives 3.
TEST(NowMs, NeverZeroAlsoWhenTheProductWraps) {
  struct {
    int64_t sec;
    long nsec;
    uint32_t want;
  } cases[] = {
      {0, 0, 1},
      {1, 2000000, 1003},
      {536870912, 0, 1},            // 2^29 s x 1000 wraps to exactly 0
      {536870912, 999999999, 999},  // ... plus 999 ms
      {4294967, 296000000, 1},      // 4294967296 ms: wraps through 0 in the sum
      {4294967, 297000000, 1},
      {4294967, 298000000, 3},
  };
  for (const auto& c : cases) EXPECT_EQ(now_ms_at(c.sec, c.nsec), c.want) << c.sec << " s " << c.nsec << " ns";
  uint32_t now = now_ms();
  EXPECT_NE(now, 0u);
  EXPECT_EQ(now & 1, 1u);
}

namespace {

// The stock queue's part in posting: it copies the closure with operation 2 before returning.
struct fake_ui_queue {
  ui_closure held[4];
  int count;
} queue;

void fake_post(ui_closure* c) {
  ui_closure& slot = queue.held[queue.count++];
  // The filler makes sure that the 5 and 7 seen later arrived through the manager's copy.
  memset(slot.captured, 0xee, sizeof slot.captured);
  slot.manager = c->manager;
  slot.invoker = c->invoker;
  ASSERT_EQ(c->manager(slot.captured, c->captured, 2), 0);
}

uint64_t seen[2];
void record_invoke(void* captured) { memcpy(seen, captured, sizeof seen); }

// Must not be inlined: the closure's frame has to be gone before the queue's copy is invoked.
__attribute__((noinline)) void post_from_a_frame_that_ends() { ui_post(fake_post, record_invoke, 5, 7); }

// Overwrites the stack area that the poster's frame used, so a closure still pointing there would
// yield 0xcc bytes. The volatile keeps the writes from being dropped.
__attribute__((noinline)) void scribble_stack() {
  volatile unsigned char junk[4096];
  for (auto& b : junk) b = 0xcc;
}

}  // namespace

TEST(UiPost, ClosureOutlivesThePostersFrame) {
  post_from_a_frame_that_ends();
  scribble_stack();
  ASSERT_EQ(queue.count, 1);
  ui_closure& c = queue.held[0];
  c.invoker(c.captured);
  EXPECT_EQ(seen[0], 5u);
  EXPECT_EQ(seen[1], 7u);

  // every other operation leaves the destination alone
  unsigned char dst[16] = {}, src[16];
  memset(src, 0x77, sizeof src);
  for (int op : {0, 1, 3}) {
    EXPECT_EQ(c.manager(dst, src, op), 0);
    EXPECT_EQ(dst[0], 0) << "op " << op;
  }
}
