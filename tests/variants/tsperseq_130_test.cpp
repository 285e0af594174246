// Stock 1.3.0's time signature per sequence: the denominator codes, the first time signature of
// a sentinel list, the load that gives every sequence its own back, and the copy wrap.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/builds/layout.h"
#include "tests/fake_object.h"
#include "variants/tsperseq_130.h"

namespace L = stock_layout;

namespace {

struct entry {
  int numerator, beat;
};

// A sequence with its sentinel list and its property, whose setter notes each call.
struct sequence {
  fake_object<L::seq130_tsprop + 8> object;
  fake_object<16> head;
  fake_object<L::tsnode_beat + 4> nodes[4];
  fake_object<16> property;
  std::vector<std::string>* sets;
  void lay(const std::vector<entry>& entries, std::vector<std::string>* log) {
    sets = log;
    object.put(L::seq130_tslist, head.at());
    object.put(L::seq130_tsprop, property.at());
    uintptr_t* link = reinterpret_cast<uintptr_t*>(head.bytes + L::tsnode_next);
    for (size_t i = 0; i < entries.size(); i++) {
      *link = nodes[i].at();
      nodes[i].put<int32_t>(L::tsnode_numerator, entries[i].numerator);
      nodes[i].put<int32_t>(L::tsnode_beat, entries[i].beat);
      link = reinterpret_cast<uintptr_t*>(nodes[i].bytes + L::tsnode_next);
    }
    *link = head.at();
  }
};

std::vector<std::string> sets;
uintptr_t vtable[4];

void setter(uintptr_t property, int bar, int numerator, int code) {
  sets.push_back(std::to_string(property & 0xfff) + " bar " + std::to_string(bar) + " " + std::to_string(numerator) +
                 "/" + std::to_string(code));
}

struct TsPerSeq130 : testing::Test {
  sequence q[3];
  void SetUp() override {
    sets.clear();
    vtable[L::tsprop_set_slot] = uintptr_t(setter);
    for (auto& s : q) s.property.put(0, uintptr_t(vtable));
  }
  std::string set_of(int i, int numerator, int code) {
    return std::to_string(q[i].property.at() & 0xfff) + " bar 0 " + std::to_string(numerator) + "/" + std::to_string(code);
  }
};

}  // namespace

TEST(TsPerSeq130Codes, BeatLengthsGiveTheirCodes) {
  const int beats[] = {3840, 1920, 960, 480, 240, 120, 60};
  for (int code = 0; code < 7; code++) EXPECT_EQ(tsperseq_code(beats[code]), code);
  for (int beat : {0, -960, 30, 500, 7680}) EXPECT_EQ(tsperseq_code(beat), -1) << beat;
}

TEST_F(TsPerSeq130, TheFirstTimeSignatureOfAList) {
  struct {
    std::vector<entry> entries;
    int result, numerator, code;
  } cases[] = {{{{3, 960}}, 1, 3, 2},           {{{7, 480}, {4, 960}, {5, 960}}, 1, 7, 3},
               {{}, 0, -9, -9},                 {{{5, 500}}, 0, -9, -9},
               {{{0, 960}}, 0, 0, 2},           {{{-2, 60}}, 0, -2, 6}};
  for (const auto& c : cases) {
    q[0].lay(c.entries, &sets);
    int numerator = -9, code = -9;
    EXPECT_EQ(tsperseq_copy_bar1(q[0].object.at(), &numerator, &code, 1), c.result);
    EXPECT_EQ(numerator, c.numerator);
    EXPECT_EQ(code, c.code);
  }
  int numerator = -9, code = -9;
  q[1].object.put(L::seq130_tslist, uintptr_t(0));
  EXPECT_EQ(tsperseq_copy_bar1(q[1].object.at(), &numerator, &code, 1), 0) << "no list";
  EXPECT_EQ(tsperseq_copy_bar1(0, &numerator, &code, 1), 0) << "no sequence";
}

// Sequences 1 and 3 take their own first time signature; an empty list, a beat length out of the
// table, a missing sequence and any beyond the count are passed over.
TEST_F(TsPerSeq130, ALoadGivesEverySequenceItsOwn) {
  q[0].lay({{3, 960}, {4, 960}}, &sets);
  q[1].lay({{5, 500}}, &sets);
  q[2].lay({{7, 240}}, &sets);
  uintptr_t array[5] = {q[0].object.at(), q[1].object.at(), 0, q[2].object.at(), q[0].object.at()};
  fake_object<L::project130_sequence_count + 8> project;
  project.put(L::project130_sequences, uintptr_t(array));
  project.put<int32_t>(L::project130_sequence_count, 4);
  tsperseq_on_load(project.at());
  EXPECT_EQ(sets, (std::vector<std::string>{set_of(0, 3, 2), set_of(2, 7, 4)}));
}

namespace {
std::vector<uintptr_t> copies;  // the copy destination the veneer saw in each stock copy
uintptr_t fake_copy(uintptr_t, uintptr_t) {
  copies.push_back(uintptr_t(*tsperseq_copy_destination()));
  return 0x77;
}
}  // namespace

TEST_F(TsPerSeq130, PerSeqCopiesBarOneOnly) {
  volatile int32_t setting = 1;
  tsperseq_130_use(&setting, fake_copy);
  q[0].lay({{4, 960}}, &sets);
  q[1].lay({{3, 960}, {7, 480}, {5, 960}}, &sets);
  copies.clear();
  EXPECT_EQ(tsperseq_on_copy(q[0].object.at(), q[1].object.at()), 0x77u);
  EXPECT_EQ(copies, std::vector<uintptr_t>{q[0].object.at()}) << "the destination keeps its list";
  EXPECT_EQ(uintptr_t(*tsperseq_copy_destination()), 0u);
  EXPECT_EQ(sets, std::vector<std::string>{set_of(0, 3, 2)});

  q[0].lay({{3, 960}}, &sets);  // already the source's: no setter
  sets.clear();
  tsperseq_on_copy(q[0].object.at(), q[1].object.at());
  EXPECT_TRUE(sets.empty());

  // All, the same sequence, one list for both, or a source without a time signature: the stock
  // copy alone
  struct {
    int setting, to, from;
    bool shared;
  } stock[] = {{0, 0, 1, false}, {1, 1, 1, false}, {1, 0, 1, true}, {1, 0, 2, false}};
  q[2].lay({}, &sets);
  for (const auto& c : stock) {
    setting = c.setting;
    q[0].lay({{4, 960}}, &sets);
    if (c.shared) q[0].object.put(L::seq130_tslist, q[1].head.at());
    copies.clear();
    sets.clear();
    EXPECT_EQ(tsperseq_on_copy(q[c.to].object.at(), q[c.from].object.at()), 0x77u);
    EXPECT_EQ(copies, std::vector<uintptr_t>{0});
    EXPECT_TRUE(sets.empty());
  }
  tsperseq_130_use(nullptr, nullptr);
}
