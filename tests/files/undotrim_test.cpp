// The free-space trim's arithmetic, and the history's size read from a real block list.
#include "files/undotrim.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "tests/temp_folder.h"

namespace {

TEST(Undotrim, Keep) {
  struct {
    long size, index, keep;
  } cases[] = {{40, 40, 20}, {15, 15, 10}, {10, 10, 10}, {40, 12, 29}, {4, 4, 10}};
  for (auto c : cases) EXPECT_EQ(undotrim_keep(c.size, c.index), c.keep) << c.size << " at " << c.index;
}

struct step {
  char bytes[24];
};
static_assert(sizeof(step) == 24);

TEST(Undotrim, SizeOfARealBlockList) {
  for (int n : {0, 1, 20, 21, 22, 100, 4096}) {
    std::deque<step> d(static_cast<size_t>(n));
    EXPECT_EQ(undotrim_list_size(uintptr_t(&d)), n);
  }
  std::deque<step> d(50);
  for (int i = 0; i < 30; i++) d.pop_front();  // the first block starts part way
  EXPECT_EQ(undotrim_list_size(uintptr_t(&d)), 20);
  std::deque<step> big(4097);
  EXPECT_EQ(undotrim_list_size(uintptr_t(&big)), -1);
  unsigned char junk[80] = {};
  EXPECT_EQ(undotrim_list_size(uintptr_t(junk)), -1);
}

// A stock whose history shrinks by a step a trim and whose level falls by 0.03 a measure.
struct ram_stock {
  static inline long size, index;
  static inline double level;
  static inline int rounds_located;  // the monitor is located for this many rounds
  static inline std::vector<uintptr_t> measured;
  static void trim_to(uintptr_t, long keep) {
    index -= size - keep;
    size = keep;
  }
  static uintptr_t monitor() { return rounds_located-- > 0 ? 0x1000 : 0; }
  static void measure(uintptr_t m) {
    measured.push_back(m);
    level -= 0.03;
  }
  static double read() { return level; }
  static long read_size(uintptr_t) { return size; }
  static long read_index(uintptr_t) { return index; }
  static undotrim_ram_result run(long s, long i, double l, int located) {
    size = s, index = i, level = l, rounds_located = located;
    measured.clear();
    return undotrim_ram_loop({trim_to, monitor, measure, read, read_size, read_index}, 1, 0.70, l, s, i);
  }
};

// From 0.75 the oldest steps go until the level is below 0.70, or the index reaches 1.
TEST(UndotrimRam, StepsGoUntilTheLevelIsBelowTheThresholdOrTheIndexIsOne) {
  undotrim_ram_result r = ram_stock::run(30, 30, 0.75, 100);
  EXPECT_EQ(r.gone, 2);
  EXPECT_EQ(r.size, 28);
  EXPECT_LT(r.level, 0.70);
  r = ram_stock::run(30, 2, 0.99, 100);
  EXPECT_EQ(r.gone, 1);
  EXPECT_EQ(r.index, 1);
}

// The monitor that is no longer located between two rounds ends the trim: the stock is never
// asked to measure a null monitor.
TEST(UndotrimRam, AMonitorLostBetweenRoundsEndsTheTrim) {
  undotrim_ram_result r = ram_stock::run(30, 30, 0.99, 1);
  EXPECT_EQ(r.gone, 1);
  EXPECT_EQ(ram_stock::measured, std::vector<uintptr_t>{0x1000});
}

}  // namespace

// The test setters take their ranges' ends and refuse one past them; a new limit forgets the
// size the last trim left.
TEST(UndotrimLimits, RangesAreKept) {
  struct {
    long value;
    int limit, ram;
  } cases[] = {{0, -1, -1}, {1, 0, 0}, {100, 0, 0}, {101, 0, -1}, {65536, 0, -1}, {65537, -1, -1}};
  for (const auto& c : cases) {
    EXPECT_EQ(undotrim_limit_set(c.value), c.limit) << c.value;
    EXPECT_EQ(undotrim_ramlevel_set(c.value), c.ram) << c.value;
  }
  EXPECT_EQ(undotrim_limit(), 65536);
  EXPECT_EQ(undotrim_ram_percent(), 100);
  EXPECT_EQ(undotrim_last_trimmed(), -1);
}

// A history as the stock keeps it: compound steps of children, some holding sample files.
namespace {

struct fake_string {
  const char* data;
  uint64_t size;
  char local[16];
};
struct fake_sample {
  char head[96];
  fake_string path;
};
struct fake_control {
  const void* vt;
  int32_t uses, weak;
};
struct fake_command {
  const void* vt;
  int32_t kind, refs;
  fake_sample* sample;
  fake_control* control;
};
struct fake_child {
  fake_command* command;
  void* control;
};
struct fake_group {
  const void* vt;
  int32_t kind, refs;
  std::vector<fake_child> children;
};
struct fake_entry {
  void* command;
  void* control;
  int64_t reserved;
};
struct fake_manager {
  int32_t depth = 0, reserved = 0;
  std::deque<fake_entry> history;
  int64_t position = 0;
};
static_assert(offsetof(fake_group, children) == 16 && offsetof(fake_manager, position) == 88);

const char vt_group = 0, vt_file = 0, vt_path = 0, vt_other = 0;

struct history {
  fake_manager m;
  std::deque<fake_group> groups;
  std::deque<fake_command> commands;
  std::deque<fake_sample> samples;
  std::deque<fake_control> controls;
  std::deque<std::string> paths;
  undotrim_classes classes{uintptr_t(&vt_group), uintptr_t(&vt_file), {uintptr_t(&vt_path)}};

  // A step with one child of the class, a sample file's when it names a path.
  void step(const void* vt, const std::string& path = "") {
    fake_group& g = groups.emplace_back();
    g.vt = &vt_group;
    fake_command& c = commands.emplace_back();
    c.vt = vt;
    if (!path.empty()) {
      const std::string& p = paths.emplace_back(path);
      fake_sample& s = samples.emplace_back();
      s.path = {p.c_str(), p.size(), {}};
      c.sample = &s;
      c.control = &controls.emplace_back(fake_control{nullptr, 1, 1});
    }
    g.children.push_back({&c, nullptr});
    m.history.push_back({&g, nullptr, 0});
    m.position = int64_t(m.history.size());
  }
};

void weak_add(uintptr_t control) { reinterpret_cast<fake_control*>(control)->weak++; }

}  // namespace

TEST(UndotrimHistory, KeptStepsAndCollectedFiles) {
  history h;
  for (int i = 0; i < 30; i++) h.step(&vt_file, "/p/f" + std::to_string(i % 25) + ".wav");
  uintptr_t m = uintptr_t(&h.m), offender = 1;
  EXPECT_EQ(undotrim_history_size(m), 30);
  EXPECT_EQ(undotrim_history_index(m), 30);
  EXPECT_EQ(undotrim_history_step(m, 29, h.classes.group), uintptr_t(&h.groups[29]));
  EXPECT_EQ(undotrim_history_step(m, 30, h.classes.group), 0u);
  EXPECT_EQ(undotrim_kept_ok(m, 15, 30, h.classes, &offender), 1);
  EXPECT_EQ(offender, 0u);

  // the first 22 steps' files: each control block once, a weak reference to each
  h.controls[3].weak = 1;
  h.commands[21].control = h.commands[2].control;
  std::vector<undotrim_file> files(kUndotrimFiles);
  ASSERT_EQ(undotrim_collect(m, 22, h.classes, files.data(), kUndotrimFiles, weak_add), 21);
  EXPECT_STREQ(files[0].path, "/p/f0.wav");
  EXPECT_EQ(files[20].control, uintptr_t(h.commands[20].control));
  EXPECT_EQ(h.controls[3].weak, 2);
  EXPECT_EQ(h.controls[2].weak, 2);
  EXPECT_EQ(h.controls[25].weak, 1);  // a step that stays
  EXPECT_EQ(undotrim_collect(m, 22, h.classes, files.data(), 4, weak_add), 4);
}

TEST(UndotrimHistory, WhatStopsFileDeletion) {
  struct {
    const char* what;
    int kind;  // 0 a path command, 1 a compound child, 2 a missing child, 3 a lone command
    bool named;
  } cases[] = {{"path", 0, true}, {"nested", 1, true}, {"missing", 2, false}, {"lone", 3, false}};
  for (const auto& c : cases) {
    history h;
    for (int i = 0; i < 12; i++) h.step(&vt_other);
    if (c.kind == 0) h.commands[8].vt = &vt_path;
    if (c.kind == 1) h.commands[8].vt = &vt_group;
    if (c.kind == 2) h.groups[8].children[0].command = nullptr;
    if (c.kind == 3) h.m.history[8].command = &h.commands[8];
    uintptr_t offender = 0;
    EXPECT_EQ(undotrim_kept_ok(uintptr_t(&h.m), 6, 12, h.classes, &offender), 0) << c.what;
    EXPECT_EQ(offender, c.named ? uintptr_t(h.commands[8].vt) : 0u) << c.what;
    EXPECT_EQ(undotrim_kept_ok(uintptr_t(&h.m), 9, 12, h.classes, &offender), 1) << c.what;
  }
}

using UndotrimFiles = TempFolder;

TEST_F(UndotrimFiles, OnlyAnUnusedRegularFileDirectlyInTheFolderThatThePoolDoesNotNameGoes) {
  mkdir("data");
  mkdir("data/sub");
  write("data/a.wav", "x");
  write("data/sub/b.wav", "x");
  write("outside.wav", "x");
  ASSERT_EQ(symlink(path("outside.wav").c_str(), path("data/link.wav").c_str()), 0);
  std::string folder = path("data");
  struct {
    std::string file;
    int use, pooled, keeps;
  } cases[] = {{"data/a.wav", 0, 0, 0},     {"data/a.wav", 1, 0, 1},    {"outside.wav", 0, 0, 2},
               {"data/sub/b.wav", 0, 0, 2}, {"data/link.wav", 0, 0, 3}, {"data/gone.wav", 0, 0, 3},
               {"data/a.wav", 0, 1, 4},     {"data", 0, 0, 2},          {"data/a.wav", 0, -1, 4}};
  for (const auto& c : cases)
    EXPECT_EQ(undotrim_keeps(folder.c_str(), path(c.file).c_str(), c.use, c.pooled), c.keeps) << c.file;
  EXPECT_EQ(undotrim_keeps((folder + "/").c_str(), path("data/a.wav").c_str(), 0, 0), 2);
}

TEST(UndotrimPool, NamesIgnoringCase) {
  std::vector<std::string> pool = {"/data/T/Kick.wav", "/data/T/a_rather_long_name_past_the_local_buffer.wav"};
  uintptr_t p = uintptr_t(&pool);
  EXPECT_EQ(undotrim_pooled(p, "/data/t/KICK.WAV"), 1);
  EXPECT_EQ(undotrim_pooled(p, "/data/T/a_rather_long_name_past_the_local_buffer.wav"), 1);
  EXPECT_EQ(undotrim_pooled(p, "/data/T/Kick.wav2"), 0);
  EXPECT_EQ(undotrim_pooled(p, "/data/T/Kic"), 0);
  std::vector<std::string> none;
  EXPECT_EQ(undotrim_pooled(uintptr_t(&none), "/data/T/Kick.wav"), 0);
}

// A pool that cannot be read might name the file: it is kept, never taken for an empty pool.
TEST(UndotrimPool, AnUnreadablePoolKeepsTheFile) {
  EXPECT_EQ(undotrim_pooled(8, "/data/T/Kick.wav"), -1);
  uintptr_t backwards[2] = {16, 8};
  EXPECT_EQ(undotrim_pooled(uintptr_t(backwards), "/data/T/Kick.wav"), -1);
  // an entry of the path's length whose text does not read
  struct {
    uintptr_t text;
    uint64_t length;
    char local[16];
  } entry = {8, strlen("/data/T/Kick.wav"), {}};
  uintptr_t pool[2] = {uintptr_t(&entry), uintptr_t(&entry) + sizeof entry};
  EXPECT_EQ(undotrim_pooled(uintptr_t(pool), "/data/T/Kick.wav"), -1);
  EXPECT_EQ(undotrim_pooled(uintptr_t(pool), "/data/T/a.wav"), 0) << "an entry of another length cannot name it";
}
