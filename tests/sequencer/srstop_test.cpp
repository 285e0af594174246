// The Sample Record STOP handler: its twelve words compared before the jump is written (across a
// page end too), and the handler that stops the recording in place of the screen switch.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <vector>

#include "core/a64.h"
#include "core/builds/layout.h"
#include "sequencer/srstop.h"
#include "tests/core/log_capture.h"

namespace {

namespace L = stock_layout;

// Two pages of code; the handler's words start `lead` bytes before the second.
struct code_pages {
  size_t page = size_t(sysconf(_SC_PAGESIZE));
  // Readable and writable but not executable: the words are compared and patched here, never run.
  char* mem = static_cast<char*>(mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ~code_pages() { munmap(mem, 2 * page); }
  // With lead 64 all 48 bytes of the twelve words fit in the first page. With lead 20 words 0 to 4
  // end the first page and word 5 opens the second, so the jump's last word crosses over.
  uint32_t* at(size_t lead) { return reinterpret_cast<uint32_t*>(mem + page - lead); }
};

std::vector<std::pair<uintptr_t, int>> protects;
bool protect_fails;
size_t flushed;
int stops;
uintptr_t stopped;

uint32_t read(uintptr_t at) { return *reinterpret_cast<const uint32_t*>(at); }
// Every request is recorded, even a refused one. Only those asking for write access can fail.
int protect(uintptr_t page, int prot) {
  protects.emplace_back(page, prot);
  return protect_fails && prot & PROT_WRITE ? -1 : 0;
}
void flush(uintptr_t, size_t len) { flushed += len; }
const srstop_io io{read, protect, flush};
void stop(uintptr_t mode) {
  stops++;
  stopped = mode;
}

// The two halves differ, 0x00007f12 and 0x34567890, so a swapped or cut address shows up in the
// patched words. Nothing jumps to it.
constexpr uintptr_t kHandler = 0x0000'7f12'3456'7890;
const uint32_t kStopFn[1] = {A64_PACIASP};
uintptr_t padrec_vtable_word;  // its address is PadRecordMode's identity
const srstop_stock kStock{uintptr_t(&padrec_vtable_word), stop};

std::vector<uint32_t> stock_words() {
  std::vector<uint32_t> w(kSrstopWords);
  // Each filler word gets its own value, such as 0xd503231f for word 3, so a word written to the
  // wrong place cannot pass as the right one.
  for (int i = 0; i < kSrstopWords; i++) w[size_t(i)] = 0xd503201fu + 0x100u * uint32_t(i);
  w[0] = A64_BTI_C;
  return w;
}

void put(uint32_t* code, const std::vector<uint32_t>& words) {
  for (int i = 0; i < kSrstopWords; i++) code[i] = words[size_t(i)];
}

}  // namespace

TEST(Srstop, AnyDifferentWordOrStopPrologueLeavesTheHandlerAlone) {
  code_pages pages;
  const std::vector<uint32_t> words = stock_words();
  uint32_t* code = pages.at(64);
  // The first and last of the words compared, and the first and last of those the jump would
  // overwrite. Flipping one bit is enough to refuse.
  for (int i : {0, 1, 5, 11}) {
    put(code, words);
    code[i] ^= 0x20;
    EXPECT_EQ(srstop_start(uintptr_t(code), words.data(), uintptr_t(kStopFn), kHandler, &kStock, &io), -1);
    EXPECT_EQ(count_of(log_text(), "srstop: word " + std::to_string(i) + " is 0x" + [&] {
                char hex[9];
                snprintf(hex, sizeof hex, "%08x", code[i]);
                return std::string(hex);
              }() + ", not stock -- off\n"), 1) << log_text();
  }
  put(code, words);
  const uint32_t not_pac[1] = {A64_NOP};
  EXPECT_EQ(srstop_start(uintptr_t(code), words.data(), uintptr_t(not_pac), kHandler, &kStock, &io), -1);
  EXPECT_EQ(count_of(log_text(), "srstop: v11 not PACIASP -- off\n"), 1);
  protect_fails = true;
  EXPECT_EQ(srstop_start(uintptr_t(code), words.data(), uintptr_t(kStopFn), kHandler, &kStock, &io), -1);
  EXPECT_EQ(count_of(log_text(), "srstop: mprotect failed -- off\n"), 1);
  // Every refusal must come before the first write, so after all three kinds the words are still
  // the original ones and nothing was flushed.
  for (int i = 0; i < kSrstopWords; i++) EXPECT_EQ(code[i], words[size_t(i)]) << "word " << i;
  EXPECT_EQ(flushed, 0u);
}

TEST(Srstop, WordsOneToFiveJumpToTheHandlerOnBothPages) {
  const std::vector<uint32_t> words = stock_words();
  for (size_t lead : {size_t(64), size_t(20)}) {  // within the first page, across its end
    code_pages pages;
    uint32_t* code = pages.at(lead);
    put(code, words);
    protects.clear();
    flushed = 0;
    ASSERT_EQ(srstop_start(uintptr_t(code), words.data(), uintptr_t(kStopFn), kHandler, &kStock, &io), 0);
    // The load sits in word 1 and reads 12 bytes ahead, which is word 4. The NOP fills word 3, and
    // words 4 and 5 hold the handler's address, low half first. Word 0 stays a BTI C, so an
    // indirect call may still land on it.
    const uint32_t jump[kSrstopJumpWords] = {0x58000070 /* ldr x16, #12 */, 0xd61f0200 /* br x16 */, A64_NOP,
                                             0x34567890, 0x00007f12};
    for (int i = 0; i < kSrstopWords; i++)
      EXPECT_EQ(code[i], i >= 1 && i <= 5 ? jump[i - 1] : words[size_t(i)]) << "lead " << lead << " word " << i;
    const uintptr_t first = uintptr_t(pages.mem), second = first + pages.page;
    std::vector<std::pair<uintptr_t, int>> want;
    // Each page touched becomes writable before any word is written and goes back to read and
    // execute afterwards. Across the page end that means both pages are opened first and then both
    // closed, four calls in this order.
    if (lead == 64)
      want = {{first, PROT_READ | PROT_WRITE | PROT_EXEC}, {first, PROT_READ | PROT_EXEC}};
    else
      want = {{first, PROT_READ | PROT_WRITE | PROT_EXEC}, {second, PROT_READ | PROT_WRITE | PROT_EXEC},
              {first, PROT_READ | PROT_EXEC}, {second, PROT_READ | PROT_EXEC}};
    EXPECT_EQ(protects, want) << "lead " << lead;
    EXPECT_EQ(flushed, 4u * kSrstopJumpWords);
    char line[96];
    snprintf(line, sizeof line, "srstop: installed at 0x%lx (STOP stays on Sample Record)\n", uintptr_t(code));
    EXPECT_EQ(count_of(log_text(), line), 1) << log_text();
  }
}

TEST(Srstop, StopOnSampleRecordStopsTheRecordingAndNothingElse) {
  code_pages pages;
  const std::vector<uint32_t> words = stock_words();
  put(pages.at(64), words);
  // Installing is what hands kStock to the module; the handler is then called directly, not
  // through the patched words.
  ASSERT_EQ(srstop_start(uintptr_t(pages.at(64)), words.data(), uintptr_t(kStopFn), kHandler, &kStock, &io), 0);

  alignas(8) unsigned char screen[16] = {}, object[32] = {};
  // The first word plays an object's vtable pointer. recording carries the address given in
  // kStock, while other carries the address of an unrelated variable and must be rejected.
  uintptr_t recording[2] = {uintptr_t(&padrec_vtable_word), 0}, other[2] = {uintptr_t(&stops), 0};
  auto set = [&](uint32_t mode, uintptr_t padrec) {
    *reinterpret_cast<uint32_t*>(screen + L::modes_current) = mode;
    *reinterpret_cast<uintptr_t*>(object + L::srstop_screen) = uintptr_t(screen);
    *reinterpret_cast<uintptr_t*>(object + L::srstop_padrec) = padrec;
  };
  // stops is the number of stop calls expected, logged the number of new "no PadRecordMode" lines.
  // A release or another screen gives neither; a missing or foreign object gives the log line
  // without a stop.
  struct {
    uint32_t mode;
    uintptr_t padrec;
    uint64_t button;
    int stops;
    int logged;
  } cases[] = {
      {L::srstop_mode_record, uintptr_t(recording), 1, 1, 0},
      {L::srstop_mode_record, uintptr_t(recording), 0, 0, 0},      // the release
      {L::srstop_mode_record, uintptr_t(recording), 0x100, 0, 0},  // bit 0 alone counts
      {L::srstop_mode_sample, uintptr_t(recording), 1, 0, 0},      // another screen
      {L::srstop_mode_record, 0, 1, 0, 1},
      {L::srstop_mode_record, uintptr_t(other), 1, 0, 1},          // not a PadRecordMode
  };
  for (const auto& c : cases) {
    set(c.mode, c.padrec);
    stops = 0;
    std::string before = log_text();
    srstop_stop(uintptr_t(object), c.button);
    EXPECT_EQ(stops, c.stops) << c.mode << " " << c.button;
    if (c.stops) {
      EXPECT_EQ(stopped, c.padrec);
    }
    EXPECT_EQ(count_of(log_text(), "srstop: no PadRecordMode (") - count_of(before, "srstop: no PadRecordMode ("),
              c.logged);
    EXPECT_EQ(*reinterpret_cast<uint32_t*>(object + L::srstop_mode), 0u) << "no switch to 8360";
  }
  // Of the two logged cases only the null one prints as (nil), glibc's form for a null %p; the
  // foreign object prints its address.
  EXPECT_EQ(count_of(log_text(), "srstop: no PadRecordMode ((nil)) -- recording not stopped\n"), 1) << log_text();
}
