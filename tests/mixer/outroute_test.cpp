// Output routes of mixer strips over stock objects laid out as the stock build lays them out.
#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "core/padroute.h"
#include "mixer/outroute.h"
#include "stock_world.h"

using namespace stock_world;

namespace {

// Checks how a strip's output route becomes a list of choices, a label, a position in that list
// and a written route record. use_neighbours sets the USB pair count, rebuilds the fake submixes
// and hands outroute both through function pointers, so it must run before a test asks for options
// or labels. The tests then set a strip's route with fake_world::route_to and compare what
// outroute derives from it. Submixes and the pair count are shared globals; the deque matters
// because growing it leaves the strips already handed out at their addresses.
std::deque<block> submixes;
int submix_count() { return int(submixes.size()); }
uintptr_t submix(int j) { return fake_world::strip_of(submixes[size_t(j)].at()); }
int pairs;
int usb_outs() { return pairs; }

void use_neighbours(int usb_pairs, int submix_strips) {
  pairs = usb_pairs;
  submixes.clear();
  for (int j = 0; j < submix_strips; j++)
    fake_world::route_to(fake_world::strip_of(submixes.emplace_back().at()), 2, 0, 3);
  // The null first entry is the route writer, so outroute_write does nothing until a test installs
  // one.
  outroute_use({nullptr, submix, submix_count, usb_outs});
}

std::string name_of(uintptr_t strip, int track = 0) {
  // Starts as "x" so that an expected empty label proves outroute_name cleared the buffer.
  char buf[32] = "x";
  outroute_name(strip, track, buf, sizeof buf);
  return buf;
}

}  // namespace

// Kind 0 gets its track and Master, kind 1 the submixes, Master and USB, kind 2 Master and USB, or
// nothing with no USB pairs. USB routes start at index 2 and stay below the pair count: 4 pairs
// give 2 and 3, first as mono left (1) and right (2), then as stereo (3), while 2 pairs give none.
TEST(Outroute, OptionsOfEachKind) {
  struct {
    int kind, pairs, submixes;
    const char* list;  // type.index.channels, in order
  } cases[] = {
      {0, 0, 0, "0.0.3 2.0.3"},
      {1, 0, 2, "1.0.3 1.1.3 2.0.3"},
      {2, 0, 2, ""},
      {2, 2, 2, "2.0.3"},
      {1, 4, 1, "1.0.3 2.0.3 2.2.1 2.2.2 2.3.1 2.3.2 2.2.3 2.3.3"},
      {0, 4, 0, "0.0.3 2.0.3"},
      {2, 3, 3, "2.0.3 2.2.1 2.2.2 2.2.3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.list);
    use_neighbours(c.pairs, c.submixes);
    outroute_option options[34];
    int n = outroute_options(c.kind, options, 34);
    std::string list;
    for (int i = 0; i < n; i++)
      list += (i ? " " : "") + std::to_string(options[i].type) + "." + std::to_string(options[i].index) + "." +
              std::to_string(options[i].channels);
    EXPECT_EQ(list, c.list);
    if (n > 1) {
      EXPECT_EQ(outroute_options(c.kind, options, 1), 1) << "never more than max";
    }
  }
}

// For a USB route index i, left is output 2i-1 and right 2i, so index 3 reads USB 5 and USB 6.
// Without a USB pair at that index the label counts from 2i+1, giving Out 7/8. A trailing plus
// means another strip sends to a shared channel.
TEST(Outroute, LabelsOfRoutes) {
  padroute_use({fake_load, uintptr_t(drum_vtable)});
  fake_world w;
  block own;
  uintptr_t strip = fake_world::strip_of(own.at());
  struct {
    int pairs, type, index;
    int64_t mode;
    int track;
    const char* label;
  } cases[] = {
      {4, 2, 3, 1, 0, "USB 5+"},  // a submix sends to the same left channel
      {4, 2, 3, 2, 0, "USB 6+"},
      {4, 2, 2, 3, 0, "U3/4+"},   // a drum track's strip sends to pair 2 left
      {0, 2, 3, 3, 0, "Out 7/8"},
      {3, 2, 3, 3, 0, "Out 7/8"},  // pair 3 is no USB pair with three outputs
      {0, 0, 0, 3, 4, "Track 4"},
      {0, 0, 0, 3, 0, "Track"},
      {0, 1, 1, 3, 0, "Sub 2"},
      {0, 1, 8, 3, 0, ""},
      {0, 2, 0, 3, 0, "Master"},
      {0, 2, 8, 3, 0, ""},
      {0, 0, 1, 3, 0, ""},
  };
  use_neighbours(4, 1);
  fake_world::route_to(submix(0), 2, 3, 3);
  uintptr_t drum = w.add_track(true, 2, 2, 1);
  // The neighbours passed to outroute hold submixes only; the drum track becomes known through
  // this load, and the U3/4+ case depends on it.
  padroute_on_load(w.app.at(), 0, 0, 0, 0, 0, 0, 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Set directly, because use_neighbours would rebuild the submixes and lose the route to index
    // 3 given above.
    pairs = c.pairs;
    fake_world::route_to(strip, c.type, c.index, c.mode);
    EXPECT_EQ(name_of(strip, c.track), c.label);
  }
  // the strip itself never counts as another
  pairs = 4;
  uintptr_t drum_strip = fake_world::strip_of(*reinterpret_cast<uintptr_t*>(drum + L::track_program));
  EXPECT_EQ(name_of(drum_strip), "USB 3");
  // With the submix back on Master nothing else uses index 3, so the plus disappears.
  fake_world::route_to(submix(0), 2, 0, 3);
  fake_world::route_to(strip, 2, 3, 1);
  EXPECT_EQ(name_of(strip), "USB 5");
}

// The zone is the option's position divided by the last position. Kind 1 has nine options here, so
// Master at 2 gives 2/8 = 0.25 and the last gives 1. Eighths are exact in a float, which allows
// the plain equality check. A route that isn't offered, such as stereo index 1, gives -1 for both.
TEST(Outroute, WhereTheRouteStands) {
  block own;
  uintptr_t strip = fake_world::strip_of(own.at());
  use_neighbours(4, 2);  // kind 1: Sub 1, Sub 2, Master, 4 mono, 2 stereo
  struct {
    int kind, type, index;
    int64_t mode;
    int at;
    float zone;
  } cases[] = {
      {1, 1, 0, 3, 0, 0.0f},       {1, 2, 0, 3, 2, 0.25f},     {1, 2, 3, 2, 6, 0.75f},
      {1, 2, 3, 3, 8, 1.0f},       {1, 2, 1, 3, -1, -1.0f},    {0, 0, 0, 3, 0, 0.0f},
      {1, 2, 2, 3, 7, 0.875f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.at);
    fake_world::route_to(strip, c.type, c.index, c.mode);
    outroute_option options[34];
    int n = outroute_options(c.kind, options, 34);
    EXPECT_EQ(outroute_index(options, n, strip), c.at);
    EXPECT_EQ(outroute_zone(c.kind, strip), c.zone);
  }
  use_neighbours(0, 0);
  fake_world::route_to(strip, 2, 0, 3);
  // The last position is 0 here, so the division has to be avoided.
  EXPECT_EQ(outroute_zone(1, strip), 0.0f) << "a list of one";
  EXPECT_EQ(outroute_zone(2, strip), -1.0f) << "an empty list";
  EXPECT_EQ(outroute_zone(1, 0), -1.0f) << "no strip";
}

TEST(Outroute, WritingAMonoRouteHalvesItsGain) {
  block rec;
  uintptr_t route = rec.at();
  outroute_option right{2, 3, 2};
  use_neighbours(4, 0);
  EXPECT_EQ(outroute_write(route, &right), 0) << "no route writer yet";
  EXPECT_EQ(*reinterpret_cast<int32_t*>(route + L::route_index), 0);

  // Stands in for the stock writer, which sets up a full stereo route whatever was there before.
  // Returning 7 shows that outroute_write passes the writer's result on.
  outroute_use({[](uintptr_t r, int type, int index) {
                  put(reinterpret_cast<void*>(r), L::route_type, int32_t(type));
                  put(reinterpret_cast<void*>(r), L::route_index, int32_t(index));
                  put(reinterpret_cast<void*>(r), L::route_mode, int64_t(3));
                  put(reinterpret_cast<void*>(r), L::route_source_left, int32_t(0));
                  put(reinterpret_cast<void*>(r), L::route_source_right, int32_t(1));
                  put(reinterpret_cast<void*>(r), L::route_gain, 1.0f);
                  return 7;
                },
                nullptr, nullptr, usb_outs});
  EXPECT_EQ(outroute_write(route, &right), 7);
  auto i32 = [&](size_t off) { return *reinterpret_cast<int32_t*>(route + off); };
  EXPECT_EQ(i32(L::route_type), 2);
  EXPECT_EQ(i32(L::route_index), 3);
  // The mono step runs after the writer and replaces its stereo values: mode 2, both sources on
  // channel 1, and gain 1.0 halved to 0.5.
  EXPECT_EQ(*reinterpret_cast<int64_t*>(route + L::route_mode), 2);
  EXPECT_EQ(i32(L::route_source_left), 1);
  EXPECT_EQ(i32(L::route_source_right), 1);
  EXPECT_EQ(*reinterpret_cast<float*>(route + L::route_gain), 0.5f);
  outroute_option stereo{2, 2, 3};
  // A stereo option keeps what the writer set, so the halved gain from the mono write does not
  // carry over.
  outroute_write(route, &stereo);
  EXPECT_EQ(*reinterpret_cast<int64_t*>(route + L::route_mode), 3);
  EXPECT_EQ(*reinterpret_cast<float*>(route + L::route_gain), 1.0f);
}
