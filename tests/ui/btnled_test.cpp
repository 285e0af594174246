// The surface lights' write path and senders, over a recording raw MIDI write.
#include "ui/btnled.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/settings.h"

namespace {

constexpr int kPadLevelRow = SROW_padlevel;  // 0..3: 25 %, 50 %, 75 %, 100 %

// Made-up addresses: the recorder stores and compares the handles but never dereferences them.
snd_rawmidi_t* const kControl = reinterpret_cast<snd_rawmidi_t*>(0x1000);
snd_rawmidi_t* const kMidiOut = reinterpret_cast<snd_rawmidi_t*>(0x2000);

struct sent {
  snd_rawmidi_t* handle;
  std::vector<uint8_t> bytes;
};
// Shared by the whole file, so a test clears it before the step whose output it counts by index.
std::vector<sent> writes;

// Reports the full length as written, as a raw MIDI write that took everything would.
ssize_t record(snd_rawmidi_t* handle, const void* buffer, size_t length) {
  const auto* b = static_cast<const uint8_t*>(buffer);
  writes.push_back({handle, std::vector<uint8_t>(b, b + length)});
  return ssize_t(length);
}

// The light's number is byte 7 and its colour bytes 8 to 10; the closing 0xf7 makes the message
// whole.
std::vector<uint8_t> pad(int light, int r, int g, int b) {
  return {0xf0, 0x47, 0x7f, 0x5c, 0x65, 0x00, 0x04, uint8_t(light), uint8_t(r), uint8_t(g), uint8_t(b), 0xf7};
}
std::vector<uint8_t> cat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The recorder goes in before the init, and the list is cleared last, so nothing sent during
// set-up counts. Each test starts at 100 %.
struct Lights : testing::Test {
  void SetUp() override {
    btnled_use_next(record);
    btnled_init();
    brightness(3);
    writes.clear();
  }
  // Changes the setting alone; lights already lit are resent by btnled_pad_refresh.
  void brightness(int row_value) { settings_set_value(kPadLevelRow, row_value); }
  ssize_t write(snd_rawmidi_t* h, const std::vector<uint8_t>& bytes) { return btnled_write(h, bytes.data(), bytes.size()); }
  // the control port is learnt from the stock's first light SysEx
  void learn() {
    // This also leaves light 0 known as 10, 20, 30, which is why later refreshes and wake-ups send
    // light 0 first.
    write(kControl, pad(0, 10, 20, 30));
    writes.clear();
  }
};

}  // namespace

// The percentage rounds down, 127 at 25 % giving 31, but a lit value that would reach 0 becomes 1:
// 3 at 25 % is 0.75, so 1.
TEST(LightScale, NeverDarkensALitValue) {
  struct {
    int v, p, want;
  } cases[] = {{3, 25, 1}, {0, 25, 0}, {127, 25, 31}, {4, 25, 1}, {8, 25, 2}, {127, 100, 127}, {1, 50, 1},
               {100, 75, 75}};
  for (const auto& c : cases) EXPECT_EQ(btnled_scale(c.v, c.p), c.want) << c.v << " at " << c.p;
}

TEST_F(Lights, PadColoursFollowTheBrightnessOnTheControlPortOnly) {
  brightness(0);
  // No learn() beforehand: the message that makes the port known is itself already scaled.
  write(kControl, pad(2, 3, 0, 127));
  write(kMidiOut, pad(2, 3, 0, 127));  // a second handle is never changed
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0].handle, kControl);
  EXPECT_EQ(writes[0].bytes, pad(2, 1, 0, 31));
  EXPECT_EQ(writes[1].handle, kMidiOut);
  EXPECT_EQ(writes[1].bytes, pad(2, 3, 0, 127));
}

TEST_F(Lights, ButtonLightsPassUntilAPortIsKnown) {
  btnled_override(1);
  // The swap is on, yet 0x07 stays 0x07, because no light SysEx has shown which handle is the
  // control port.
  write(kControl, {0xb0, 0x07, 0x7f});
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].bytes, std::vector<uint8_t>({0xb0, 0x07, 0x7f}));
}

TEST_F(Lights, OneBufferWithAColourAndSampleIsRewrittenInBothPlacesAndSentOnce) {
  learn();
  brightness(0);
  btnled_override(1);
  writes.clear();
  auto in = cat({0xb0, 0x06, 0x7f}, pad(5, 3, 0, 8));
  write(kControl, in);
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].bytes, cat({0xb0, 0x07, 0x7f}, pad(5, 1, 0, 2)));
}

TEST_F(Lights, TheSwapExchangesSampleAndSeqAndComesBack) {
  learn();
  write(kControl, {0xb0, 0x06, 0x10, 0x07, 0x20});  // running status
  // The remembered values change places: 0x06 gets the 0x20 meant for 0x07, and 0x07 gets 0x10.
  btnled_override(1);
  write(kControl, {0xb0, 0x07, 0x7f});
  btnled_override(1);  // unchanged: nothing sent
  // Restores what the stock last asked for, not what was sent: the 0x7f written to 0x07 went out
  // on 0x06 but returns on 0x07.
  btnled_override(0);
  ASSERT_EQ(writes.size(), 4u);
  EXPECT_EQ(writes[1].bytes, std::vector<uint8_t>({0xb0, 0x06, 0x20, 0xb0, 0x07, 0x10}));
  EXPECT_EQ(writes[2].bytes, std::vector<uint8_t>({0xb0, 0x06, 0x7f}));
  EXPECT_EQ(writes[3].bytes, std::vector<uint8_t>({0xb0, 0x06, 0x10, 0xb0, 0x07, 0x7f}));
}

TEST_F(Lights, SleepBlanksListedButtonsAndPadsAndWakingRestoresThem) {
  learn();
  // Button 43 is on the sleep list and 12 is not, so 12 stays lit throughout.
  write(kControl, {0xb0, 43, 0x7f, 0xb0, 12, 0x7f});
  writes.clear();
  btnled_sleep(1);
  // light 0 (the only colour seen) dark, then the listed button with a known value
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0].bytes, pad(0, 0, 0, 0));
  EXPECT_EQ(writes[1].bytes, std::vector<uint8_t>({0xb0, 43, 0}));
  writes.clear();
  // Asleep, the listed button and the pad go out as 0 in place, keeping the buffer's length, while
  // their real values are remembered for waking.
  write(kControl, cat({0xb0, 12, 0x7f, 0xb0, 43, 0x7f}, pad(1, 9, 9, 9)));
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].bytes, cat({0xb0, 12, 0x7f, 0xb0, 43, 0}, pad(1, 0, 0, 0)));
  btnled_pad_refresh();  // nothing while asleep
  EXPECT_EQ(writes.size(), 1u);
  writes.clear();
  btnled_sleep(0);
  ASSERT_EQ(writes.size(), 3u);
  EXPECT_EQ(writes[0].bytes, pad(0, 10, 20, 30));
  EXPECT_EQ(writes[1].bytes, pad(1, 9, 9, 9));
  EXPECT_EQ(writes[2].bytes, std::vector<uint8_t>({0xb0, 43, 0x7f}));
}

TEST_F(Lights, RefreshAndFaderLevelResendAtTheBrightness) {
  learn();
  write(kControl, pad(16, 40, 40, 40));
  writes.clear();
  brightness(1);
  btnled_pad_refresh();
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0].bytes, pad(0, 5, 10, 15));
  EXPECT_EQ(writes[1].bytes, pad(16, 20, 20, 20));
  writes.clear();
  // Levels are held to 127, so 200 becomes 127, sent as 63 at 50 %, and the 127 that follows is no
  // change.
  btnled_fader_led(200);
  btnled_fader_led(127);  // unchanged
  write(kControl, pad(16, 1, 2, 3));  // the stock's fader colour gives way to the level
  // A negative level hands the light back to the stock's last colour: 1, 2, 3 at 50 % gives 1, 1,
  // 1, the first lifted from 0.
  btnled_fader_led(-5);
  ASSERT_EQ(writes.size(), 3u);
  EXPECT_EQ(writes[0].bytes, pad(16, 63, 63, 63));
  EXPECT_EQ(writes[1].bytes, pad(16, 63, 63, 63));
  EXPECT_EQ(writes[2].bytes, pad(16, 1, 1, 1));
}

TEST_F(Lights, OnlyWholeSysexMessagesCount) {
  learn();
  brightness(0);
  auto cut = pad(3, 100, 100, 100);
  cut.pop_back();
  write(kControl, cut);
  // 0x80 is no 7-bit data byte, so this message is neither scaled nor remembered, although it has
  // the right length and ending.
  write(kControl, {0xf0, 0x47, 0x7f, 0x5c, 0x65, 0x00, 0x04, 3, 0x80, 1, 1, 0xf7});
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0].bytes, cut);
  EXPECT_EQ(writes[1].bytes[8], 0x80);
  writes.clear();
  btnled_pad_refresh();
  EXPECT_EQ(writes.size(), 1u);  // light 0 only: light 3 was never seen whole
}

TEST_F(Lights, ALongBufferPassesUnchangedButIsLearnt) {
  learn();
  brightness(0);
  std::vector<uint8_t> big(5000, 0xfe);
  auto p = pad(4, 100, 0, 0);
  // The colour lies deep in the buffer, so remembering it takes a scan of the whole length; the
  // refresh then sends 100 as 25.
  std::copy(p.begin(), p.end(), big.begin() + 4000);
  write(kControl, big);
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].bytes, big);
  writes.clear();
  btnled_pad_refresh();
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[1].bytes, pad(4, 25, 0, 0));
}

TEST_F(Lights, WithoutTheRealFunctionAWriteFails) {
  btnled_use_next(nullptr);
  EXPECT_EQ(write(kControl, pad(0, 1, 1, 1)), -1);
}

// Positions run from the controller number to its value, without the status byte: 4-6 spans the
// 0xf8 at 5. The last 0xb0 has no data and reports nothing.
TEST(LightScan, ControllersOfChannelOneWithTheirPositions) {
  // SysEx skipped, a real-time byte inside a message, running status, other channels ignored
  const std::vector<uint8_t> in = {0xf0, 0x06, 0x10, 0xb0, 0x06, 0xf8, 0x7f, 0x07, 0x01, 0xb1, 0x06, 0x05,
                                   0x90, 0x10, 0x20, 0xb0, 0x2b, 0x00, 0xb0};
  std::vector<std::string> seen;
  // The callback captures nothing, so the list reaches it through the user pointer.
  int count = btnled_scan(
      in.data(), in.size(),
      [](size_t first, size_t last, int k, int v, void* user) {
        static_cast<std::vector<std::string>*>(user)->push_back(std::to_string(first) + "-" + std::to_string(last) +
                                                                " " + std::to_string(k) + "=" + std::to_string(v));
      },
      &seen);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(seen, std::vector<std::string>({"4-6 6=127", "7-8 7=1", "16-17 43=0"}));
}

TEST(LightNames, KnownButtonsByNameOthersByNumber) {
  // Exactly room for "BUTTON 0x02", 11 characters and the terminator.
  char own[12];
  EXPECT_STREQ(surface_button_name(35, own), "PAD BANK");
  EXPECT_STREQ(surface_button_name(111, own), "ENCODER PUSH");
  EXPECT_STREQ(surface_button_name(2, own), "BUTTON 0x02");
  int n = 0;
  // The table ends at a null name, and its numbers must rise strictly, which also rules out
  // duplicates.
  for (const surface_button* b = surface_buttons; b->name; b++, n++) {
    if (n) {
      EXPECT_LT(b[-1].number, b->number);
    }
  }
  EXPECT_EQ(n, 24);
}
