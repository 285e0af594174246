// The saved pool list without the samples the next purge deletes: compaction in place, one
// release per dropped entry, candidates kept for a used sample's name or file.
#include "files/savelist.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/core/log_capture.h"

namespace {

// Runs the pool list filter over a fake pool and checks what remains, what is released and what is
// logged. A test fills samples, and the fakes build the list and the used and unused sets from it
// when savelist_list calls them. Entries and set nodes carry addresses into samples as integers,
// so that vector must not change between the call and the last look at the result. Each entry's
// control value encodes its place in the pool, which lets released show exactly which references
// were dropped.
struct sample {
  std::string name, file;
  bool used;
};

// A set is handed over as the address of its first node, with no callback for stepping through it.
// The walk has to read these fields from memory, so their order and size matter.
struct node {
  node* next;
  const sample* s;
};

std::vector<sample> samples;
// Owns the range that savelist_list returns, so it has to outlive the call and is refilled by the
// next one.
std::vector<savelist_entry> storage;  // what the fake pool list hands out
std::vector<node*> sets_made;
std::map<uint64_t, int> released;
int sets_freed;

// Goes through the pool backwards and puts each node in front, so the finished set is in pool
// order. The condition i-- > 0 also ends at once for an empty pool. The nodes are on the heap and
// belong to whoever calls set_free.
savelist_set make_set(bool used) {
  savelist_set set{0, 0};
  for (size_t i = samples.size(); i-- > 0;)
    if (samples[i].used == used) {
      node* n = new node{reinterpret_cast<node*>(set.first), &samples[i]};
      set.first = reinterpret_cast<uint64_t>(n);
      set.count++;
    }
  return set;
}

// Clears the counters but not samples. The lambdas read samples when they are called, so a test
// may fill it afterwards.
void use_fakes() {
  released.clear();
  sets_freed = 0;
  savelist_stock s{};
  s.list = [](void*) {
    storage.clear();
    for (size_t i = 0; i < samples.size(); i++)
      storage.push_back({reinterpret_cast<uint64_t>(&samples[i]), 0x1000 + i});
    // The pointers are taken after the last push_back, since growth can move the storage.
    return savelist_vec{storage.data(), storage.data() + storage.size(), storage.data() + storage.size()};
  };
  s.purge = [](uint64_t) { return make_set(false); };
  s.used = [](uint64_t) { return make_set(true); };
  s.set_free = [](savelist_set* set) {
    for (node* n = reinterpret_cast<node*>(set->first); n;) {
      // next is read before the node is deleted.
      node* next = n->next;
      delete n;
      n = next;
    }
    *set = {0, 0};
    sets_freed++;
  };
  s.release = [](uint64_t control) { released[control]++; };
  // which picks the text: 0 is the name, anything else the file.
  s.text = [](uint64_t p, int which, char* out, size_t size) {
    const sample* s = reinterpret_cast<const sample*>(p);
    snprintf(out, size, "%s", which ? s->file.c_str() : s->name.c_str());
  };
  savelist_use(s);
}

std::vector<std::string> listed(const savelist_vec& v) {
  std::vector<std::string> out;
  for (const savelist_entry* e = v.begin; e != v.end; e++) out.push_back(reinterpret_cast<const sample*>(e->sample)->name);
  return out;
}

}  // namespace

TEST(Savelist, UnusedSamplesLeaveTheListUnlessAUsedOneSharesTheirNameOrFile) {
  use_fakes();
  // Old (control 0x1001) and Gone (0x1005) share nothing with a used sample and go. snare matches
  // Snare by name, and Take matches Kick by file.
  samples = {{"Kick", "/s/Kick.wav", true},       {"Old", "/s/Old.wav", false},
             {"snare", "/t/Other.wav", false},    {"Snare", "/s/Snare.wav", true},
             {"Take", "/S/KICK.WAV", false},      {"Gone", "/s/Gone.wav", false},
             {"Hat", "/s/Hat.wav", true}};
  savelist_vec v = savelist_list(nullptr, 1);
  EXPECT_EQ(v.begin, storage.data()) << "compacted in place";
  EXPECT_EQ(listed(v), (std::vector<std::string>{"Kick", "snare", "Snare", "Take", "Hat"}))
      << "a candidate sharing a used sample's name or file stays, case aside; the order is kept";
  EXPECT_EQ(released, (std::map<uint64_t, int>{{0x1001, 1}, {0x1005, 1}})) << "each dropped entry once, no moved one";
  // Take was entry 4 and moves to 3 once Old is gone. Control 0x1004 has to move with it.
  EXPECT_EQ(v.begin[3].control, 0x1004u) << "a moved entry keeps its own reference";
  // One for the purge set and one for the used set.
  EXPECT_EQ(sets_freed, 2);
  std::string log = log_text();
  EXPECT_EQ(count_of(log, "savelist: not in the xpj: 'Old' (unused, the next purge deletes it)\n"), 1) << log;
  EXPECT_EQ(count_of(log, "savelist: 2 unused sample(s) left out, 2 kept (name/file of a used one)\n"), 1) << log;
}

TEST(Savelist, TwentyUnusedAreAllLeftOutAndTheFirstEightNamed) {
  use_fakes();
  samples = {{"Used", "/s/Used.wav", true}};
  for (int i = 1; i <= 20; i++) samples.push_back({"U" + std::to_string(i), "/s/U" + std::to_string(i) + ".wav", false});
  savelist_vec v = savelist_list(nullptr, 1);
  EXPECT_EQ(listed(v), std::vector<std::string>{"Used"});
  EXPECT_EQ(released.size(), 20u);
  std::vector<std::string> named = log_lines("savelist: not in the xpj: ");
  ASSERT_EQ(named.size(), 8u);
  // Holds because make_set keeps pool order, so the eighth name logged is U8.
  EXPECT_NE(named[7].find("'U8'"), std::string::npos) << named[7];
  EXPECT_EQ(log_lines("savelist: 20 unused sample(s) left out, 0 kept").size(), 1u) << log_text();
}

TEST(Savelist, NothingToLeaveOutChangesNothingAndLogsNothing) {
  struct {
    std::vector<sample> pool;
    uint64_t writer;
    int sets_freed;
  } cases[] = {
      {{{"Kick", "/s/Kick.wav", true}, {"Snare", "/s/Snare.wav", true}}, 1, 1},  // no candidates: that set freed
      {{{"Kick", "/s/Kick.wav", false}}, 0, 0},                                 // no writer's object
      {{}, 1, 0},                                                               // an empty pool
  };
  for (auto& c : cases) {
    use_fakes();
    samples = c.pool;
    savelist_vec v = savelist_list(nullptr, c.writer);
    // With no writer the unused Kick stays in the list too.
    EXPECT_EQ(v.end - v.begin, ptrdiff_t(c.pool.size()));
    EXPECT_TRUE(released.empty());
    EXPECT_EQ(sets_freed, c.sets_freed);
  }
  EXPECT_TRUE(log_lines("savelist:").empty()) << log_text();
}

TEST(Savelist, ALoopedSetEndsTheWalk) {
  use_fakes();
  samples = {{"Kick", "/s/Kick.wav", false}};
  // Static, so the lambdas can use it without a capture. Its next is set below to its own address.
  static node loop{nullptr, nullptr};
  loop = {&loop, &samples[0]};
  savelist_stock s{};
  s.list = [](void*) {
    storage = {{reinterpret_cast<uint64_t>(&samples[0]), 7}};
    return savelist_vec{storage.data(), storage.data() + 1, storage.data() + 1};
  };
  // the set says it never ends: only the walk's own bound stops it
  s.purge = [](uint64_t) { return savelist_set{reinterpret_cast<uint64_t>(&loop), UINT64_MAX}; };
  s.used = [](uint64_t) { return savelist_set{0, 0}; };
  // Must do nothing here: the node is not on the heap, and the usual fake would follow the loop
  // and delete it.
  s.set_free = [](savelist_set*) {};
  s.release = [](uint64_t control) { released[control]++; };
  s.text = [](uint64_t, int, char* out, size_t) { out[0] = 0; };
  savelist_use(s);
  savelist_vec v = savelist_list(nullptr, 1);
  EXPECT_EQ(v.end, v.begin);
  // The walk meets the same sample again and again, yet its entry is released once.
  EXPECT_EQ(released[7], 1);
}
