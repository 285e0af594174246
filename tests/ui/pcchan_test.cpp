// The MIDI input filter over fake stock objects: which program changes the receive channel
// drops, which settings objects are refused, and which bytes count as activity.
#include "ui/pcchan.h"

#include <gtest/gtest.h>
#include <time.h>

#include <cstring>
#include <initializer_list>

#include "core/builds/layout.h"
#include "ui/sleep.h"

namespace L = stock_layout;

namespace {

constexpr int32_t kOutside = 1, kDin = 0x7ffffff6;
const uintptr_t kVtable = 0x1234560;

alignas(8) uint8_t settings[32];
alignas(8) uint8_t filemgmt[L::filemgmt_size];
bool have_filemgmt = true;

uintptr_t fake_filemgmt() { return have_filemgmt ? uintptr_t(filemgmt) : 0; }

void set_settings(uintptr_t vtable, uint8_t channel, int32_t mode) {
  memset(settings, 0, sizeof settings);
  memcpy(settings, &vtable, sizeof vtable);
  settings[L::midisettings_channel] = channel;
  memcpy(settings + L::midisettings_mode, &mode, sizeof mode);
  uintptr_t s = uintptr_t(settings);
  memcpy(filemgmt + L::filemgmt_midi, &s, sizeof s);
  have_filemgmt = true;
  pcchan_use({fake_filemgmt, kVtable});
}

// The stock message record: up to 8 bytes inline, more behind a pointer, the count at byte 16.
struct message {
  alignas(8) uint8_t record[24] = {};
  uint8_t heap[16] = {};
  message(std::initializer_list<int> b, int count = -1000) {
    int n = 0;
    for (int v : b) heap[n++] = uint8_t(v);
    int32_t c = count == -1000 ? n : count;
    if (c > 8) {
      const uint8_t* p = heap;
      memcpy(record, &p, sizeof p);
    } else {
      memcpy(record, heap, 8);
    }
    memcpy(record + 16, &c, sizeof c);
  }
};

int drops(std::initializer_list<int> b, int32_t port = kOutside) {
  message m(b);
  return pcchan_filter(m.record, port);
}

TEST(MidiFilter, ReceiveChannelDropsOtherProgramChangesOnly) {
  struct row {
    uint8_t channel;
    std::initializer_list<int> bytes;
    int32_t port;
    int dropped;
  } rows[] = {
      {10, {0xc9, 5}, kOutside, 0},  {10, {0xc0, 5}, kOutside, 1}, {10, {0xc0, 5}, kDin, 1},
      {10, {0xb0, 7, 64}, kOutside, 0}, {10, {0x90, 60, 100}, kOutside, 0}, {10, {0xc0}, kOutside, 0},
      {0, {0xc0, 5}, kOutside, 0},   {17, {0xc3, 5}, kOutside, 0}, {1, {0xc0, 5}, kOutside, 0},
      {16, {0xcf, 5}, kOutside, 0},  {16, {0xce, 5}, kOutside, 1},
  };
  for (const row& r : rows) {
    set_settings(kVtable, r.channel, 0);
    EXPECT_EQ(drops(r.bytes, r.port), r.dropped) << int(r.channel) << " " << std::hex << *r.bytes.begin();
  }
}

// A refused object lets every program change through; an unread mode (-1) is refused.
TEST(MidiFilter, BadSettingsObjectsPassEverything) {
  struct row {
    uintptr_t vtable;
    uint8_t channel;
    int32_t mode;
  } rows[] = {{kVtable + 8, 10, 0}, {kVtable, 10, 3}, {kVtable, 10, -1}, {kVtable, 200, 0}};
  for (const row& r : rows) {
    set_settings(r.vtable, r.channel, r.mode);
    EXPECT_EQ(drops({0xc0, 5}), 0) << r.vtable << " " << r.mode;
  }
  set_settings(kVtable, 10, 2);
  have_filemgmt = false;
  EXPECT_EQ(drops({0xc0, 5}), 0);
  have_filemgmt = true;  // a bad lookup is tried again
  EXPECT_EQ(drops({0xc0, 5}), 1);
}

// Stock 1.3.0's settings have no vtable: they are the file management's when they hold its root
// pointer.
TEST(MidiFilter, SettingsWithoutVtableAreKnownByTheRootTheyShare) {
  alignas(8) static uint8_t root[8];
  const uintptr_t mine = uintptr_t(root);
  struct row {
    uintptr_t shared, filemgmt_root;
    int dropped;
  } rows[] = {{mine, mine, 1}, {mine + 8, mine, 0}, {0, 0, 0}, {kVtable, mine, 0}};
  for (const row& r : rows) {
    set_settings(0, 10, 0);
    memcpy(settings + L::midisettings_shared, &r.shared, sizeof r.shared);
    memcpy(filemgmt + L::filemgmt_root, &r.filemgmt_root, sizeof r.filemgmt_root);
    pcchan_use({fake_filemgmt, 0, 1});
    EXPECT_EQ(drops({0xc0, 5}), r.dropped) << std::hex << r.shared << " " << r.filemgmt_root;
  }
}

// Once found, the object is kept; its channel is read on every message.
TEST(MidiFilter, FoundObjectIsCachedAndReadEachTime) {
  set_settings(kVtable, 10, 0);
  EXPECT_EQ(drops({0xc0, 5}), 1);
  settings[L::midisettings_channel] = 1;
  uint64_t bad = kVtable + 8;
  memcpy(settings, &bad, sizeof bad);  // not looked up again
  EXPECT_EQ(drops({0xc0, 5}), 0);
  EXPECT_EQ(drops({0xc1, 5}), 1);
}

TEST(MidiFilter, OnlyChannelMessagesCountAsActivity) {
  set_settings(kVtable, 0, 0);
  struct row {
    std::initializer_list<int> bytes;
    int count;
    bool activity;
  } rows[] = {{{0xf8}, 1, false}, {{0xfe}, 1, false}, {{0x90, 60, 1}, 0, false},
              {{0x90, 60, 1}, -3, false}, {{0xb0, 1, 2}, 3, true}, {{0xef, 0, 64}, 3, true}};
  for (const row& r : rows) {
    uint64_t before = sleep_last_input_ms();
    timespec pause{0, 3'000'000};
    nanosleep(&pause, nullptr);
    message m(r.bytes, r.count);
    EXPECT_EQ(pcchan_filter(m.record, kOutside), 0);
    EXPECT_EQ(sleep_last_input_ms() != before, r.activity) << std::hex << *r.bytes.begin();
  }
}

// A long message is read through its pointer.
TEST(MidiFilter, LongMessagesAreReadBehindTheirPointer) {
  set_settings(kVtable, 10, 0);
  message m({0xc0, 5, 0, 0, 0, 0, 0, 0, 0, 0}, 10);
  EXPECT_EQ(pcchan_filter(m.record, kOutside), 1);
}

}  // namespace
