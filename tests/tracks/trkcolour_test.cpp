// Track colours: the palette, scaling, the next colour of a new track, and writes over stock
// objects laid out in memory as the stock build lays them out.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <vector>

#include "core/builds/layout.h"
#include "core/padroute.h"
#include "tracks/trkcolour.h"

namespace {

namespace L = stock_layout;

// Only its address is used: each program starts with it and load() gives the same address to
// padroute, which is how the fake programs pass for drum programs.
const uintptr_t drum_vtable[2] = {};

template <typename T>
void put(uintptr_t object, size_t offset, T v) {
  memcpy(reinterpret_cast<void*>(object + offset), &v, sizeof v);
}

struct block {
  alignas(8) unsigned char bytes[128] = {};
  uintptr_t at() { return uintptr_t(bytes); }
};

struct fake_project {
  block app, project;
  // Deques, as adding at the end leaves the earlier blocks where they are; the track list and the
  // track blocks hold their addresses.
  std::deque<block> tracks, programs;
  std::vector<uintptr_t> list;

  fake_project() { put(app.at(), L::app_project, project.at()); }
  uintptr_t add(uint32_t colour, int type = 0) {
    block& p = programs.emplace_back();
    put(p.at(), 0, uintptr_t(drum_vtable));
    block& t = tracks.emplace_back();
    put(t.at(), L::track_program, p.at());
    put(t.at(), L::track_type, int32_t(type));
    put(t.at(), L::track_colour + L::value_cell_value, colour);
    list.push_back(t.at());
    // Begin and end are written again on every add, because push_back may have moved the list's
    // storage.
    put(project.at(), L::project_tracks, uintptr_t(list.data()));
    put(project.at(), L::project_tracks + 8, uintptr_t(list.data() + list.size()));
    return t.at();
  }
  void load() {
    padroute_use({[](uintptr_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t) {},
                  uintptr_t(drum_vtable)});
    padroute_on_load(app.at(), 0, 0, 0, 0, 0, 0, 0);
  }
};

int writes;
// Counts as well as stores, so a test can tell a skipped write from one that stored the same
// colour.
void count_and_set(uintptr_t cell, int32_t value) {
  writes++;
  put(cell, L::value_cell_value, value);
}

}  // namespace

TEST(TrackColour, PaletteNamesAndIndices) {
  EXPECT_STREQ(track_colour_name(0), "Fire");
  EXPECT_STREQ(track_colour_name(23), "Coral");
  EXPECT_STREQ(track_colour_name(24), "Custom");
  EXPECT_STREQ(track_colour_name(-1), "Custom");
  EXPECT_EQ(track_colour_index(0xa2a9ad), 16);
  EXPECT_EQ(track_colour_index(0x123456), -1);
  EXPECT_EQ(track_colour_rgb(21), 0xff00ffu);
  EXPECT_EQ(track_colour_rgb(24), 0u);
  for (uint8_t i : track_colour_order) EXPECT_TRUE(i != 1 && i != 16) << "Orange and Grey are never picked";
}

TEST(TrackColour, ScaleTruncatesAndClamps) {
  // Each channel is cut to a whole number: 255 * 0.5 = 127.5 gives 127, and 136 * 0.5 gives 68.
  // Above 255 it is clamped, as with 162 * 2 = 324 in the next case.
  EXPECT_EQ(colour_scale(0xff8800, 0.5f), (127u << 16) | (68u << 8) | 0u);
  EXPECT_EQ(colour_scale(0xa2a9ad, 2.0f), 0xffffffu);
  EXPECT_EQ(colour_scale(0x123456, 0.0f), 0u);
  EXPECT_EQ(colour_scale(0x123456, -1.0f), 0u);
}

TEST(TrackColour, NextUnusedFollowsTheOrderThenStepsOn) {
  EXPECT_EQ(track_colour_next_of(nullptr, 0, 0), 0xff0000u) << "no drum tracks: Fire";
  uint32_t taken[22];
  for (int i = 0; i < 16; i++) taken[i] = track_colour_rgb(track_colour_order[i]);
  EXPECT_EQ(track_colour_next_of(taken, 16, 0), 0xff00ffu) << "Fuschia after the first 16";
  uint32_t gap[] = {0xff0000, 0xff8800};  // Fire and a later one
  EXPECT_EQ(track_colour_next_of(gap, 2, 0), 0x00aaffu) << "Sky, the second of the order";
  // With these 22 colours taken the last argument decides: the result is the entry after that
  // colour, or the first one when the colour is last or not in the order.
  for (int i = 0; i < 22; i++) taken[i] = track_colour_rgb(track_colour_order[i]);
  EXPECT_EQ(track_colour_next_of(taken, 22, 0x00ff33), 0xff0000u) << "after the last entry wraps";
  EXPECT_EQ(track_colour_next_of(taken, 22, 0xff8800), 0x5200ffu) << "the entry after Apricot";
  EXPECT_EQ(track_colour_next_of(taken, 22, 0xa2a9ad), 0xff0000u) << "a colour not in the order";
}

TEST(TrackColour, SetWritesOnlyProjectTracksThatAreNoBus) {
  fake_project w;
  uintptr_t plain = w.add(0xff0000), bus = w.add(0x00ff00, 8);
  block stranger;
  w.load();
  // With no setter in place a write is refused with 0, even for a track of the loaded project.
  trkcolour_use(nullptr);
  EXPECT_EQ(track_colour_set(plain, 0x00aaff), 0) << "before init";
  trkcolour_use(count_and_set);
  writes = 0;
  EXPECT_EQ(track_colour(plain), 0xff0000u);
  EXPECT_EQ(track_colour(0), 0u);
  EXPECT_EQ(track_colour_set(plain, 0x00aaff), 1);
  EXPECT_EQ(track_colour(plain), 0x00aaffu);
  // Still returns 1: the track has the wanted colour, only the write is left out.
  EXPECT_EQ(track_colour_set(plain, 0x00aaff), 1);
  EXPECT_EQ(writes, 1) << "the same colour is not written again";
  EXPECT_EQ(track_colour_set(bus, 0x00aaff), 0);
  EXPECT_EQ(track_colour(bus), 0x00ff00u);
  EXPECT_EQ(track_colour_set(stranger.at(), 0x00aaff), 0);
  EXPECT_EQ(track_colour_set(0, 0x00aaff), 0);
  EXPECT_EQ(writes, 1);
  EXPECT_EQ(track_colour_next_unused(0), 0xff0000u) << "Sky and green taken: Fire";
  track_colour_set(plain, 0xff0000);
  EXPECT_EQ(track_colour_next_unused(0), 0x00aaffu) << "Fire taken: Sky";
}
