// The Explode fix over a command tree laid out as the stock lays it out: which remove sets it
// empties, how deep it walks, and the groups it leaves alone.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/builds/layout.h"
#include "log_capture.h"
#include "tracks/newtrack/newtrack.h"

namespace {

namespace L = stock_layout;
constexpr uintptr_t kGroupVt = 0x1000, kEvlistVt = 0x2000, kOtherVt = 0x3000;

// One stock object of 16 words; fields are written at the layout's byte offsets.
struct object {
  alignas(8) unsigned char bytes[128] = {};
  uintptr_t at(size_t offset) const { return *reinterpret_cast<const uintptr_t*>(bytes + offset); }
  void put(size_t offset, uintptr_t value) { *reinterpret_cast<uintptr_t*>(bytes + offset) = value; }
  uintptr_t address() const { return reinterpret_cast<uintptr_t>(bytes); }
};

struct tree {
  std::vector<std::unique_ptr<object>> objects;
  std::vector<std::unique_ptr<std::vector<uintptr_t>>> vectors;

  object& make(uintptr_t vtable) {
    objects.push_back(std::make_unique<object>());
    objects.back()->put(0, vtable);
    return *objects.back();
  }
  // An edit of `list` whose remove set holds `size` events (a made-up root when not empty).
  object& edit(uintptr_t list, uint64_t size) {
    object& e = make(kEvlistVt);
    e.put(L::evlist_command_list, list);
    uintptr_t header = e.address() + L::evlist_command_remove + L::evset_header;
    e.put(L::evlist_command_remove + L::evset_header + L::rb_parent, size ? 0xabc0 + size : 0);
    e.put(L::evlist_command_remove + L::evset_header + L::rb_left, header);
    e.put(L::evlist_command_remove + L::evset_header + L::rb_right, header);
    e.put(L::evlist_command_remove + L::evset_size, size);
    return e;
  }
  // A compound step of these children ({command, control block} each); `extra` bytes break it.
  object& group(std::vector<object*> children, size_t extra = 0) {
    object& g = make(kGroupVt);
    vectors.push_back(std::make_unique<std::vector<uintptr_t>>());
    for (object* c : children) vectors.back()->insert(vectors.back()->end(), {c->address(), 0});
    uintptr_t begin = reinterpret_cast<uintptr_t>(vectors.back()->data());
    g.put(L::group_children, begin);
    g.put(L::group_children + 8, begin + children.size() * L::group_child_size + extra);
    return g;
  }
};

bool emptied(const object& e) {
  uintptr_t header = e.address() + L::evlist_command_remove + L::evset_header;
  return e.at(L::evlist_command_remove + L::evset_header + L::rb_parent) == 0 &&
         e.at(L::evlist_command_remove + L::evset_header + L::rb_left) == header &&
         e.at(L::evlist_command_remove + L::evset_header + L::rb_right) == header &&
         e.at(L::evlist_command_remove + L::evset_size) == 0;
}

std::vector<uintptr_t> freed;
// Two sequences; a track's list in sequence q is 0x100 * q + track.
const newtrack_evfix_stock kStock = {
    0x77, [](uintptr_t, int q) -> uintptr_t { return q < 2 ? uintptr_t(q + 1) : 0; },
    [](uintptr_t q, uintptr_t track, int) -> uintptr_t { return 0x100 * q + track; },
    [](uintptr_t, uintptr_t root) { freed.push_back(root); }, kGroupVt, kEvlistVt};
const uintptr_t kTracks[3] = {0x10, 0x20, 0x30};

newtrack_redo_record record_for(const object& group) {
  newtrack_redo_record r{};
  r.key = group.address();
  r.count = 1;
  r.entry[0].index = 2;  // track 0x30: lists 0x130 and 0x230
  r.explode = 1;
  return r;
}

}  // namespace

TEST(NewtrackEvfix, EmptiesTheNewTracksRemoveSetsTwoLevelsDeep) {
  tree t;
  object& mine = t.edit(0x130, 3);
  object& nested = t.edit(0x230, 2);
  object& too_deep = t.edit(0x130, 5);
  object& foreign = t.edit(0x110, 4);  // another track's list
  object& other = t.make(kOtherVt);
  object& top = t.group({&mine, &t.group({&nested, &t.group({&t.group({&too_deep})})}), &foreign, &other,
                         &t.edit(0x130, 0)});
  newtrack_redo_record r = record_for(top);
  freed.clear();
  EXPECT_EQ(newtrack_evfix(&r, 1, kStock, kTracks, 3), 5);
  EXPECT_TRUE(emptied(mine));
  EXPECT_TRUE(emptied(nested));
  EXPECT_FALSE(emptied(too_deep));
  EXPECT_FALSE(emptied(foreign));
  EXPECT_EQ(freed, (std::vector<uintptr_t>{0xabc3, 0xabc2}));
  EXPECT_EQ(r.children_bytes, 5 * L::group_child_size);
  EXPECT_EQ(r.first_child, mine.address());
  EXPECT_NE(log_text().find("newtrack: first run of Explode group 0x"), std::string::npos);
  EXPECT_NE(log_text().find(": 2 list(s), 5 replaced event(s) out of REMOVE\n"), std::string::npos);

  // a redo of the same step empties what the stock's redo filled again
  mine.put(L::evlist_command_remove + L::evset_size, 1);
  mine.put(L::evlist_command_remove + L::evset_header + L::rb_parent, 0xdef0);
  EXPECT_EQ(newtrack_evfix(&r, 0, kStock, kTracks, 3), 1);
  EXPECT_TRUE(emptied(mine));
  EXPECT_EQ(r.explode, 1);
}

TEST(NewtrackEvfix, LeavesAChangedOrBrokenGroupAlone) {
  tree t;
  object& mine = t.edit(0x130, 3);
  object& top = t.group({&mine, &t.edit(0x230, 1)});
  newtrack_redo_record r = record_for(top);
  ASSERT_EQ(newtrack_evfix(&r, 1, kStock, kTracks, 3), 4);
  top.put(L::group_children + 8, top.at(L::group_children) + L::group_child_size);  // one child fewer
  EXPECT_EQ(newtrack_evfix(&r, 0, kStock, kTracks, 3), -1);
  EXPECT_EQ(r.explode, 0);
  EXPECT_NE(log_text().find("not the same Explode step -- no REMOVE fix\n"), std::string::npos);

  // a vector of part entries is skipped, nested or not; the rest of the walk goes on
  object& kept = t.edit(0x130, 2);
  object& later = t.edit(0x130, 6);
  object& broken = t.group({&t.group({&kept}, 8), &later});
  newtrack_redo_record b = record_for(broken);
  EXPECT_EQ(newtrack_evfix(&b, 1, kStock, kTracks, 3), 6);
  EXPECT_FALSE(emptied(kept));
  object& bad_top = t.group({&t.edit(0x130, 2)}, 4);
  newtrack_redo_record c = record_for(bad_top);
  EXPECT_EQ(newtrack_evfix(&c, 1, kStock, kTracks, 3), -1);

  // more than 65,536 commands is no group of ours
  object& huge = t.make(kGroupVt);
  huge.put(L::group_children, 0x100000);
  huge.put(L::group_children + 8, 0x100000 + 65537 * L::group_child_size);
  newtrack_redo_record h = record_for(huge);
  EXPECT_EQ(newtrack_evfix(&h, 1, kStock, kTracks, 3), -1);
  EXPECT_NE(log_text().find("newtrack: evfix: group 0x"), std::string::npos);
  EXPECT_NE(log_text().find(" has 65537 commands (> 65536) -- no REMOVE fix\n"), std::string::npos);
}
