// Flip mode over stand-in hook literals: recording during the constructor, the list file poll.
#include "core/flip.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/gate.h"
#include "log_capture.h"

static const char HOLLOW[] = "/tmp/brakmod.hollow";

static bool logged(const std::string& s) { return log_text().find(s) != std::string::npos; }

// Null and "" differ: null removes the file and no literal is hollowed, while "" leaves an empty
// file, which hollows all of them.
static void write_list(const char* text) {
  if (!text) {
    unlink(HOLLOW);
    return;
  }
  FILE* f = fopen(HOLLOW, "w");
  ASSERT_NE(f, nullptr);
  fputs(text, f);
  fclose(f);
}

struct Flip : testing::Test {
  // The index makes each value unique, so a write to the wrong literal shows: literal 2 is 0xa002
  // when active and 0x5002 when stock.
  static constexpr uint64_t ACTIVE = 0xa000, STOCK = 0x5000;  // + the literal's index
  size_t page = size_t(sysconf(_SC_PAGESIZE));
  uint64_t* lit = nullptr;  // stand-in hook literals, two pages

  void SetUp() override {
    setenv("BRAKMOD_FLIP", "1", 1);
    gate_read_env();
    lit = (uint64_t*)mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(lit, MAP_FAILED);
  }
  // An installer of `module` records literal i.
  void record(const char* module, uint64_t* at, uint64_t active, uint64_t stock) {
    *at = active;
    // The order is an installer's: ask for the module, record, then reset the live state before
    // the next module has its turn.
    ASSERT_EQ(module_enabled(module), 1);
    flip_record(uintptr_t(at), stock, module);
    hook_live_reset();
  }
  void record(const char* module, int i) { record(module, &lit[i], ACTIVE + i, STOCK + i); }
  // flip_poll changes the word through a recorded address, so the volatile read makes the compiler
  // load it again.
  uint64_t value(int i) { return *(volatile uint64_t*)&lit[i]; }
};

// This test leaves out the fixture and so never sets BRAKMOD_FLIP. The answer is the number 0, not
// the character '0' of an idle poll.
TEST(FlipOff, PollAnswersZero) { EXPECT_EQ(flip_poll(), 0); }

TEST_F(Flip, RecordsDuringConstructorAndCountsPerModule) {
  record("alpha", 0);
  record("beta", 1);
  record("alpha", 2);
  record("trkmute", 3);  // stays live in flip mode: never recorded
  ASSERT_EQ(module_enabled("gamma"), 1);
  // lit is page aligned, so this address is 36 bytes in and leaves 4 modulo 8. The refused literal
  // is missing from the total of 3 below.
  flip_record(uintptr_t(&lit[4]) + 4, 2, "gamma");  // not 8-aligned
  hook_live_reset();
  EXPECT_TRUE(logged("gamma: flip not possible -- stays active\n"));
  EXPECT_EQ(flip_poll(), 'x');  // constructor still running

  flip_ctor_done();
  EXPECT_TRUE(logged("init: FLIP: 3 literals recorded\nflip: mod alpha 2\nflip: mod beta 1\n"));
  EXPECT_EQ(flip_state(), 1);
  EXPECT_EQ(flip_active_value(uintptr_t(&lit[1])), ACTIVE + 1);
  EXPECT_EQ(flip_active_value(uintptr_t(&lit[3])), 0u);

  record("alpha", 5);  // after the constructor: not recorded
  write_list("");
  EXPECT_EQ(flip_poll(), 'x');
  EXPECT_TRUE(logged("flip: hollow=all (3 literals, 3 changed, 0 not written)\n"));
  // Hollowing everything reaches recorded literals only: lit[5] keeps 0xa005 and lit[3] keeps
  // 0xa003.
  EXPECT_EQ(value(5), ACTIVE + 5);
  EXPECT_EQ(value(3), ACTIVE + 3);
}

TEST_F(Flip, PollSwitchesLiteralsByListFile) {
  record("alpha", 0);
  record("beta", 1);
  record("alpha", 2);
  flip_ctor_done();
  struct {
    const char* file;  // null: no file
    int status;
    const char* hollow;  // per literal: 1 carries its stock value
    const char* line;    // what the poll logs, or null for nothing
  } steps[] = {
      {nullptr, '0', "000", nullptr},  // as at start: nothing to do
      {"", 'x', "111", "flip: hollow=all (3 literals, 3 changed, 0 not written)\n"},
      {" \n\t,\r\n", '1', "111", nullptr},  // only separators: the same empty list
      {"beta,alph\r\n", 'x', "010",
       "flip: no flip literal for module 'alph' -- ignored\n"
       "flip: hollow=beta alph (1 literals, 2 changed, 0 not written)\n"},
      {"beta,alph\r\n", 'm', "010", nullptr},
      {"\talpha  beta", 'x', "111", "flip: hollow= alpha  beta (3 literals, 2 changed, 0 not written)\n"},
      {nullptr, 'x', "000", "flip: hollow=none (0 literals, 3 changed, 0 not written)\n"},
      {nullptr, '0', "000", nullptr},
  };
  // The rows must run in order, because "changed" counts against the row before. Going from "111"
  // to "010" restores literals 0 and 2, hence 2 changed. An unchanged poll answers '0' for none
  // hollow, '1' for all and 'm' for a mix.
  for (auto& s : steps) {
    SCOPED_TRACE(s.file ? s.file : "(no file)");
    std::string before = log_text();
    write_list(s.file);
    EXPECT_EQ(flip_poll(), s.status);
    for (int i = 0; i < 3; i++) EXPECT_EQ(value(i), (s.hollow[i] == '1' ? STOCK : ACTIVE) + i) << i;
    std::string added = log_text().substr(before.size());
    EXPECT_EQ(added, s.line ? s.line : "");
  }
}

// The switch file is a control channel in /tmp: a FIFO never blocks the poll, and a file that
// others could write counts as no file.
TEST_F(Flip, APlantedSwitchFileIsRefused) {
  record("alpha", 0);
  flip_ctor_done();
  struct {
    const char* name;
    void (*plant)();
    const char* line;
  } cases[] = {
      {"fifo", [] { mkfifo(HOLLOW, 0600); }, "flip: /tmp/brakmod.hollow refused (errno 22) -- ignored\n"},
      {"shared", [] { close(open(HOLLOW, O_WRONLY | O_CREAT, 0600)), chmod(HOLLOW, 0666); },
       "flip: /tmp/brakmod.hollow refused (errno 1) -- ignored\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A leftover path would spoil the next case: opening the old FIFO for writing blocks until a
    // reader comes.
    unlink(HOLLOW);
    c.plant();
    EXPECT_EQ(flip_poll(), '0');
    EXPECT_EQ(value(0), ACTIVE);
    EXPECT_TRUE(logged(c.line));
  }
  unlink(HOLLOW);
}

TEST_F(Flip, LongListIsCut) {
  record("beta", 0);
  flip_ctor_done();
  // The list is 5 + 1100 = 1105 bytes, so the cut falls inside the run of z and "beta" still takes
  // effect.
  std::string list = "beta " + std::string(1100, 'z');
  write_list(list.c_str());
  EXPECT_EQ(flip_poll(), 'x');
  EXPECT_TRUE(logged("flip: list cut at 1023 bytes\n"));
  EXPECT_EQ(value(0), STOCK);
}

TEST_F(Flip, PageThatStaysReadOnlyIsNotWritten) {
  // a read-only shared file mapping cannot be made writable
  int fd = open("/tmp/literals", O_RDWR | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  uint64_t held = ACTIVE + 9;
  ASSERT_EQ(pwrite(fd, &held, 8, 0), 8);
  ASSERT_EQ(ftruncate(fd, off_t(page)), 0);
  close(fd);
  // The read-only descriptor matters: a shared mapping made from a writable one could be given
  // write access later.
  fd = open("/tmp/literals", O_RDONLY);
  auto* ro = (uint64_t*)mmap(nullptr, page, PROT_READ, MAP_SHARED, fd, 0);
  close(fd);
  ASSERT_NE(ro, MAP_FAILED);

  record("alpha", 0);
  // record() cannot be used here, since it stores the active value through the pointer and would
  // fault on this page.
  ASSERT_EQ(module_enabled("alpha"), 1);
  flip_record(uintptr_t(ro), STOCK + 9, "alpha");
  hook_live_reset();
  flip_ctor_done();
  write_list("alpha");
  EXPECT_EQ(flip_poll(), 'x');
  // The failed literal is in neither of the first two counts, although alpha recorded two.
  EXPECT_TRUE(logged("flip: hollow=alpha (1 literals, 1 changed, 1 not written)\n"));
  EXPECT_EQ(value(0), STOCK);
  EXPECT_EQ(*ro, ACTIVE + 9);
}

TEST_F(Flip, TableHoldsAtMost1024Literals) {
  auto* many = (uint64_t*)mmap(nullptr, 3 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(many, MAP_FAILED);
  // 1025 literals take 8200 bytes, just over two 4 KiB pages. The last one finds the table full.
  for (int i = 0; i < 1025; i++) record("alpha", &many[i], 1, 2);
  EXPECT_TRUE(logged("alpha: flip not possible -- stays active\n"));
  flip_ctor_done();
  EXPECT_TRUE(logged("init: FLIP: 1024 literals recorded\n"));
}

TEST_F(Flip, LateInstallSwitchesFlipOffForGood) {
  record("alpha", 0);
  flip_late_install();  // during the constructor: nothing happens
  EXPECT_EQ(flip_state(), 0);
  flip_ctor_done();
  flip_late_install();
  flip_late_install();
  EXPECT_EQ(flip_state(), -1);
  std::string log = log_text();
  const std::string line = "flip: a hook installs after the ctor -- flip off\n";
  EXPECT_NE(log.find(line), std::string::npos);
  EXPECT_EQ(log.find(line), log.rfind(line));  // once
  write_list("");
  EXPECT_EQ(flip_poll(), 'x');
  EXPECT_EQ(value(0), ACTIVE);
}
