// The limit routine on a page of code of its own: a word already changed, a word that is not
// the stock's, and a stock word that is changed and then runs.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "log_capture.h"
#include "tracks/tracklimit.h"

namespace {

constexpr uint32_t kLdrW0 = 0xb9400000;    // ldr w0, [x0]
constexpr uint32_t kMovW0_16 = 0x52800200;  // mov w0, #16
constexpr uint32_t kLdrW1 = 0xb9400001;    // ldr w1, [x0]: another register
constexpr uint32_t kRet = 0xd65f03c0;

// "r-xp" or the like: the protection of the mapping that holds addr.
std::string protection(uintptr_t addr) {
  FILE* maps = fopen("/proc/self/maps", "r");
  char line[512], perms[8] = "";
  while (maps && fgets(line, sizeof line, maps)) {
    unsigned long lo, hi;
    if (sscanf(line, "%lx-%lx %7s", &lo, &hi, perms) == 3 && addr >= lo && addr < hi) break;
    perms[0] = 0;
  }
  if (maps) fclose(maps);
  return perms;
}

struct CodePage {
  CodePage(uint32_t first) {
    page = static_cast<uint32_t*>(mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    page[0] = first;
    page[1] = kRet;
    mprotect(page, 4096, PROT_READ | PROT_EXEC);
    __builtin___clear_cache(reinterpret_cast<char*>(page), reinterpret_cast<char*>(page + 2));
  }
  ~CodePage() { munmap(page, 4096); }
  uintptr_t site() const { return reinterpret_cast<uintptr_t>(page); }
  int run(const int* field) const { return reinterpret_cast<int (*)(const int*)>(page)(field); }
  uint32_t* page;
};

}  // namespace

TEST(TrackLimit, ChangesOnlyTheStockWordAndLogsEachCase) {
  int field = 8;
  CodePage stock(kLdrW0), done(kMovW0_16), other(kLdrW1);
  EXPECT_EQ(stock.run(&field), 8);

  EXPECT_EQ(tracklimit_patch_word(done.site(), kLdrW0, kMovW0_16, "load limit"), 0);
  EXPECT_EQ(tracklimit_patch_word(other.site(), kLdrW0, kMovW0_16, "canAdd limit"), -1);
  EXPECT_EQ(other.page[0], kLdrW1);
  EXPECT_EQ(tracklimit_patch_word(stock.site(), kLdrW0, kMovW0_16, "limit"), 0);
  EXPECT_EQ(stock.page[0], kMovW0_16);
  EXPECT_EQ(stock.run(&field), 16) << "the changed word runs";
  EXPECT_EQ(protection(stock.site()).substr(0, 3), "r-x") << "the page is read and execute again";

  std::string log = log_text();
  EXPECT_NE(log.find("tracklimit: load limit already patched\n"), std::string::npos) << log;
  EXPECT_NE(log.find("tracklimit: canAdd limit word 0xb9400001 != stock 0xb9400000, not patched\n"), std::string::npos)
      << log;
  EXPECT_NE(log.find("tracklimit: limit patched 0xb9400000 -> 0x52800200\n"), std::string::npos) << log;
}

TEST(TrackLimit, PageThatCannotBeMadeWritableStaysStock) {
  // a page of a file opened read-only cannot take PROT_WRITE on a shared mapping
  char path[] = "/tmp/limitXXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  uint32_t words[1024] = {kLdrW0, kRet};
  ASSERT_EQ(write(fd, words, sizeof words), ssize_t(sizeof words));
  close(fd);
  fd = open(path, O_RDONLY);
  void* page = mmap(nullptr, 4096, PROT_READ | PROT_EXEC, MAP_SHARED, fd, 0);
  ASSERT_NE(page, MAP_FAILED);
  EXPECT_EQ(tracklimit_patch_word(reinterpret_cast<uintptr_t>(page), kLdrW0, kMovW0_16, "limit"), -1);
  EXPECT_EQ(*static_cast<uint32_t*>(page), kLdrW0);
  EXPECT_NE(log_text().find("tracklimit: limit mprotect failed\n"), std::string::npos);
  munmap(page, 4096);
  close(fd);
}
