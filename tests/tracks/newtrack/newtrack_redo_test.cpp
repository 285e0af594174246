// The redo records: what an outermost group made, filed in a ring of eight, and the check that
// a redo finds the same tracks.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "log_capture.h"
#include "tracks/newtrack/newtrack.h"

namespace {

// Track address to colour. The maps are global because the captureless lambdas handed to the
// module cannot reach fixture members.
std::map<uintptr_t, uint32_t> colours;
std::map<uintptr_t, std::string> names;

class NewtrackRedo : public testing::Test {
 protected:
  void SetUp() override {
    // The module reads colours and names through these two callbacks. The name reader answers 0
    // for an address missing from the map and leaves the buffer untouched; otherwise it writes the
    // name and answers 1.
    newtrack_redo_use({[](uintptr_t t) { return colours[t]; },
                       [](uintptr_t t, char* out, size_t size) {
                         if (!names.count(t)) return 0;
                         snprintf(out, size, "%s", names[t].c_str());
                         return 1;
                       }});
    // Records live in the module, not in the fixture, so an earlier test's groups would otherwise
    // still be found and the slot numbers would not start at 0.
    newtrack_redo_forget_all();
    // Track 0x10 gets colour 1 and "Track 1", up to 0x50 with colour 5 and "Track 5". Running this
    // before each test also restores a name that a test erased.
    for (uintptr_t t = 0x10; t <= 0x50; t += 0x10) {
      colours[t] = uint32_t(t >> 4);
      names[t] = "Track " + std::to_string(t >> 4);
    }
  }
  // The track list in order; a record keeps positions in it, so 0x40 is index 3 and 0x50 is index
  // 4.
  const uintptr_t five[5] = {0x10, 0x20, 0x30, 0x40, 0x50};
};

}  // namespace

TEST_F(NewtrackRedo, FilesWhatTheGroupMade) {
  // Both arrays are noted for the same track, each with a bit in a different word. The single
  // entry must hold both: {1, 0} and {0, 4} give {1, 4}.
  uint64_t a[2] = {1, 0}, b[2] = {0, 4};
  newtrack_redo_begin();
  newtrack_redo_note(0x40, a);
  newtrack_redo_note(0x50, nullptr);
  newtrack_redo_note(0x40, b);
  newtrack_redo_note(0x99, nullptr);  // no longer a drum track when the group closes
  newtrack_redo_select(0x50);
  names.erase(0x50);                  // a name that cannot be read
  // The result is the slot, 0 for the first filing. Three different tracks were noted, but 0x99 is
  // not in the list, so two entries remain.
  ASSERT_EQ(newtrack_redo_file(0x1000, five, 5), 0);
  newtrack_redo_record* r = newtrack_redo_find(0x1000);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->tracks, 5);
  ASSERT_EQ(r->count, 2);
  EXPECT_EQ(r->entry[0].index, 3);
  EXPECT_EQ(r->entry[0].colour, 4u);
  EXPECT_EQ(r->entry[0].pads[0], 1u);
  EXPECT_EQ(r->entry[0].pads[1], 4u);
  EXPECT_STREQ(r->entry[0].name, "Track 4");
  EXPECT_EQ(r->entry[1].index, 4);
  // An unreadable name does not cost the track its entry; it is filed with "?" in place of the
  // name.
  EXPECT_STREQ(r->entry[1].name, "?");
  EXPECT_EQ(r->current, 4);
  EXPECT_EQ(r->explode, 0);
  EXPECT_NE(log_text().find("newtrack: redo fix for group 0x1000: 2 new track(s) of 5\n"), std::string::npos);

  // the inputs went with the filing: a group that made nothing files nothing
  EXPECT_EQ(newtrack_redo_file(0x2000, five, 5), -1);
  // With a track noted, the group is not empty, so the -1 that follows can only come from the zero
  // key.
  newtrack_redo_note(0x30, nullptr);
  EXPECT_EQ(newtrack_redo_file(0, five, 5), -1) << "no group key";
  EXPECT_EQ(newtrack_redo_find(0x2000), nullptr);
  EXPECT_EQ(newtrack_redo_find(0), nullptr);
}

TEST_F(NewtrackRedo, SixteenTracksAtMostAndEachOnce) {
  uintptr_t tracks[17];
  for (int i = 0; i < 17; i++) {
    tracks[i] = 0x100 + uintptr_t(i);
    // Noting each track twice shows that a repeat takes no second entry: 17 different tracks come
    // in, and the record stops at 16, indexes 0 to 15.
    newtrack_redo_note(tracks[i], nullptr);
    newtrack_redo_note(tracks[i], nullptr);
  }
  newtrack_redo_evfix();
  ASSERT_GE(newtrack_redo_file(0x1000, tracks, 17), 0);
  EXPECT_EQ(newtrack_redo_find(0x1000)->count, 16);
  EXPECT_EQ(newtrack_redo_find(0x1000)->entry[15].index, 15);
  EXPECT_EQ(newtrack_redo_find(0x1000)->explode, 1);
  EXPECT_EQ(newtrack_redo_find(0x1000)->current, -1);
}

TEST_F(NewtrackRedo, EightSlotsInTurnAndAGroupKeepsItsSlot) {
  auto file = [&](uintptr_t key) {
    // Filing uses up the notes, and a group without any is refused with -1, so each call has to
    // note a track first.
    newtrack_redo_note(0x50, nullptr);
    return newtrack_redo_file(key, five, 5);
  };
  EXPECT_EQ(file(0xA00), 0);
  EXPECT_EQ(file(0xB00), 1);
  EXPECT_EQ(file(0xA00), 0) << "filed again in its own slot";
  EXPECT_EQ(file(0xC00), 2) << "the next slot did not move";
  // The five keys 0xD00, 0xE00, 0xF00, 0x1000 and 0x1100 fill the ring, so the next new key has to
  // displace the oldest record.
  for (uintptr_t key = 0xD00; key <= 0x1100; key += 0x100) file(key);  // slots 3 to 7
  EXPECT_EQ(file(0x1200), 0) << "the ninth group replaces the first";
  EXPECT_EQ(newtrack_redo_find(0xA00), nullptr);
  EXPECT_NE(newtrack_redo_find(0xB00), nullptr);
  EXPECT_NE(newtrack_redo_find(0x1200), nullptr);

  newtrack_redo_forget_all();
  EXPECT_EQ(newtrack_redo_find(0x1200), nullptr);
}

TEST_F(NewtrackRedo, RedoNeedsTheSameTracks) {
  newtrack_redo_note(0x40, nullptr);
  newtrack_redo_note(0x50, nullptr);
  newtrack_redo_file(0x1000, five, 5);
  EXPECT_TRUE(newtrack_redo_same_tracks(newtrack_redo_find(0x1000), five, 5));

  // undone, a track made by hand in its place: the name at index 4 differs
  const uintptr_t other[5] = {0x10, 0x20, 0x30, 0x40, 0x60};
  names[0x60] = "Kick";
  newtrack_redo_record* r = newtrack_redo_find(0x1000);
  // Both lists have five tracks, so the count cannot tell them apart. The kept entry at index 4
  // says "Track 5" while the list now has "Kick" there.
  EXPECT_FALSE(newtrack_redo_same_tracks(r, other, 5));
  EXPECT_EQ(newtrack_redo_find(0x1000), nullptr) << "the record is dropped";
  EXPECT_NE(log_text().find("newtrack: redo of group 0x1000: not the same tracks (5, kept 5) -- no fix\n"),
            std::string::npos);

  // another count
  newtrack_redo_note(0x40, nullptr);
  newtrack_redo_file(0x2000, five, 5);
  // The first four tracks are unchanged and the entry for 0x40 still matches at index 3, so only
  // the count, 4 against 5, can refuse this redo.
  EXPECT_FALSE(newtrack_redo_same_tracks(newtrack_redo_find(0x2000), five, 4));
  EXPECT_NE(log_text().find("newtrack: redo of group 0x2000: not the same tracks (4, kept 5) -- no fix\n"),
            std::string::npos);
}
