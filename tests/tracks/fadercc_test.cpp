// The fader's controller changes: the pending word, what a fader move queues, the port cache
// on an injected clock, and the flush that sends the latest value once.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/builds/layout.h"
#include "core/settings.h"
#include "sequencer/faderstep.h"
#include "tracks/fadercc.h"

namespace L = stock_layout;

namespace {

constexpr int kCcRow = SROW_fadercc, kChannelRow = SROW_faderch, kMidiRow = SROW_fadermidi;

struct sent_message {
  int port;
  std::vector<uint8_t> bytes;
};

uint32_t clock_now;
int32_t port_now;
int port_reads, menu_acts_now, led_now;
std::vector<sent_message> sent;

struct FaderCc : testing::Test {
  static void SetUpTestSuite() { settings_load(); }
  void SetUp() override {
    clock_now = 1001;
    port_now = 3;
    port_reads = 0;
    menu_acts_now = 1;
    led_now = -2;
    sent.clear();
    fadercc_use({[] { return clock_now; },
                 [] {
                   port_reads++;
                   return port_now;
                 },
                 [] { return menu_acts_now; }, [](int level) { led_now = level; },
                 [](void*, const void* message, int32_t port) {
                   const auto* m = static_cast<const uint8_t*>(message);
                   int32_t count;
                   memcpy(&count, m + L::midi_count, sizeof count);
                   sent.push_back({port, std::vector<uint8_t>(m + L::midi_storage, m + L::midi_storage + count)});
                 }});
    fadercc_reset();
    fadercc_set_flush(1);
    settings_set_value(kMidiRow, 1);
    settings_set_value(kChannelRow, 2);  // channel 3
    settings_set_value(kCcRow, 7);
  }
  void TearDown() override { settings_set_value(kMidiRow, 0); }
};

TEST(FaderCcWord, PortStatusControllerValue) {
  EXPECT_EQ(fadercc_word(3, 3, 7, 100), 0x8000000003b20764ull);
  EXPECT_EQ(fadercc_word(0x7fffffef, 16, 127, 127), 0x807fffffefbf7f7full);
  EXPECT_EQ(fadercc_word(0, 1, 0, 0), 0x8000000000b00000ull);
}

TEST(FaderCcWord, PortsBelowTheInternalRangeOnly) {
  EXPECT_EQ(fadercc_port_ok(0), 1);
  EXPECT_EQ(fadercc_port_ok(0x7fffffef), 1);
  EXPECT_EQ(fadercc_port_ok(0x7ffffff0), 0);
  EXPECT_EQ(fadercc_port_ok(0x7fffffff), 0);
  EXPECT_EQ(fadercc_port_ok(-1), 0);
}

// A sweep between two flushes sends the latest value once; the same value again sends nothing.
TEST_F(FaderCc, SweepSendsTheLatestValueOncePerFlush) {
  for (int v = 0; v <= 127; v++) EXPECT_EQ(fadercc_cc(v), 1);
  fadercc_flush_pending(nullptr);
  fadercc_flush_pending(nullptr);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].port, 3);
  EXPECT_EQ(sent[0].bytes, (std::vector<uint8_t>{0xb2, 7, 127}));
  EXPECT_EQ(led_now, 127);
  EXPECT_EQ(fadercc_last(), 127);

  EXPECT_EQ(fadercc_cc(127), 1);  // unchanged: consumed, nothing queued
  fadercc_flush_pending(nullptr);
  EXPECT_EQ(sent.size(), 1u);
  settings_set_value(kCcRow, 8);  // a new controller sends the same value again
  EXPECT_EQ(fadercc_cc(127), 1);
  fadercc_flush_pending(nullptr);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].bytes, (std::vector<uint8_t>{0xb2, 8, 127}));
}

// The port is read again only once 250 ms have passed, across the clock's wrap too.
TEST_F(FaderCc, PortCachedFor250Ms) {
  clock_now = 0xffffff01;
  fadercc_cc(1);
  port_now = 5;
  clock_now += 249;
  fadercc_cc(2);
  EXPECT_EQ(port_reads, 1);
  fadercc_flush_pending(nullptr);
  clock_now += 1;
  fadercc_cc(3);
  EXPECT_EQ(port_reads, 2);
  fadercc_flush_pending(nullptr);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].port, 3);
  EXPECT_EQ(sent[1].port, 5);
}

// Consumed but nothing sent on an internal or unreadable port, and nothing kept as sent.
TEST_F(FaderCc, InternalPortConsumesAndSendsNothing) {
  for (int32_t port : {0x7ffffff0, 0x7ffffff6, kFaderccNoPort}) {
    fadercc_reset();
    port_now = port;
    EXPECT_EQ(fadercc_cc(40), 1);
    fadercc_flush_pending(nullptr);
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(fadercc_last(), -1);
  }
}

TEST_F(FaderCc, NotConsumedWhenOffOrTheMenuDoesNotAct) {
  settings_set_value(kMidiRow, 0);
  EXPECT_EQ(fadercc_cc(10), 0);
  EXPECT_EQ(fadercc_led_ok(), 0);
  settings_set_value(kMidiRow, 1);
  EXPECT_EQ(fadercc_led_ok(), 1);
  menu_acts_now = 0;
  EXPECT_EQ(fadercc_cc(10), 0);
  EXPECT_EQ(led_now, -1);  // the stock's LED
  EXPECT_EQ(fadercc_led_ok(), 0);
  fadercc_set_flush(0);
  menu_acts_now = 1;
  EXPECT_EQ(fadercc_cc(10), 0);
  fadercc_flush_pending(nullptr);
  EXPECT_TRUE(sent.empty());
}

// The developer command's sends: refused out of range, else queued like a fader move.
TEST_F(FaderCc, SendChecksItsArguments) {
  const struct {
    int32_t port;
    int channel, controller, value;
    bool sent;
  } cases[] = {{1, 1, 0, 0, true},    {1, 16, 127, 127, true}, {1, 0, 7, 1, false},          {1, 17, 7, 1, false},
               {1, 1, 128, 1, false}, {1, 1, 7, 128, false},   {0x7ffffff0, 1, 7, 1, false}, {1, 1, -1, 1, false}};
  for (const auto& c : cases) {
    sent.clear();
    fadercc_send(c.port, c.channel, c.controller, c.value);
    fadercc_flush_pending(nullptr);
    EXPECT_EQ(!sent.empty(), c.sent) << c.port << " " << c.channel << " " << c.controller << " " << c.value;
  }
  fadercc_set_flush(0);
  fadercc_send(1, 1, 7, 1);
  fadercc_flush_pending(nullptr);
  EXPECT_TRUE(sent.empty());
}

// The responder, its owner and its menu must all carry the active bit.
TEST(FaderStep, MenuActsOnlyWhenAllThreeAreActive) {
  alignas(8) uint8_t responder[L::fader_size] = {}, owner[16] = {}, menu[L::fmenu_size] = {};
  auto put32 = [](uint8_t* at, uint32_t v) { memcpy(at, &v, 4); };
  auto put_ptr = [](uint8_t* at, const void* p) { memcpy(at, &p, sizeof p); };
  put_ptr(responder + L::fader_owner, owner);
  put_ptr(responder + L::fader_menu, menu);
  put32(menu + L::fmenu_mapping, 6);
  const struct {
    uint32_t r, o, m;
    int acts;
  } cases[] = {{0x1000000, 0x1000000, 0x1000000, 1}, {0x1000001, 0x3000000, 0x1000000, 1},
               {0, 0x1000000, 0x1000000, 0},         {0x1000000, 0, 0x1000000, 0},
               {0x1000000, 0x1000000, 0, 0},         {0x1000000, 0x1000000, 0xffffffff, 0}};
  for (const auto& c : cases) {
    put32(responder + L::fader_flags, c.r);
    put32(owner + L::fowner_flags, c.o);
    put32(menu + L::fmenu_flags, c.m);
    EXPECT_EQ(faderstep_menu_acts_at(uintptr_t(responder)), c.acts) << std::hex << c.r << " " << c.o << " " << c.m;
  }
  EXPECT_EQ(faderstep_menu_acts_at(0), 0);
  put32(menu + L::fmenu_flags, 0x1000000);
  EXPECT_EQ(faderstep_menu_mapping_at(uintptr_t(responder)), 6);
  put_ptr(responder + L::fader_owner, nullptr);
  EXPECT_EQ(faderstep_menu_acts_at(uintptr_t(responder)), 0);
}

}  // namespace
