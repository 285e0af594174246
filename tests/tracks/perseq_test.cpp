// Mute commands bound to the sequence they were made in: the stock may merge two commands into
// one undo step only when they belong to the same sequence (and, for the program's volume, follow
// the same curve).
#include <gtest/gtest.h>

#include "core/builds/layout.h"
#include "tracks/trkmute.h"

namespace {

namespace L = stock_layout;

int merges;

struct command {
  alignas(8) unsigned char bytes[256] = {};
  uintptr_t at() { return uintptr_t(bytes); }
};

}  // namespace

TEST(PerSequenceMutes, OnlyCommandsOfOneSequenceMerge) {
  static trkmute_perseq_stock stock{};
  stock.stpc_merge = [](uintptr_t, uintptr_t) { return uint64_t(++merges); };
  stock.sppc_merge = stock.stpc_merge;
  trkmute_perseq_use(&stock);
  const trkmute_perseq_hooks& hooks = trkmute_perseq_hook_set();
  struct {
    const char* what;
    size_t field;
    unsigned char first, second;
    bool program;
    bool merged;
  } cases[] = {
      {"track mutes of one sequence", L::stpc_bound, 3, 3, false, true},
      {"track mutes of two sequences", L::stpc_bound, 3, 4, false, false},
      {"program mutes of two sequences", L::sppc_bound, 1, 2, true, false},
      {"program volumes on and off the curve", L::sppc_curve, 1, 0, true, false},
      {"program mutes of one sequence", L::sppc_bound, 2, 2, true, true},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    command a, b;
    a.bytes[k.field] = k.first;
    b.bytes[k.field] = k.second;
    merges = 0;
    uint64_t r = k.program ? hooks.sppc_merge(a.at(), b.at()) : hooks.stpc_merge(a.at(), b.at());
    EXPECT_EQ(r != 0, k.merged);
    EXPECT_EQ(merges, k.merged ? 1 : 0);
  }
}
