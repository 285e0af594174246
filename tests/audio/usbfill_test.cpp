// The gadget's buffer sizing and counters, and the 16-output switch and widening, over a fake
// ALSA and a gadget object laid out as the stock's.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "audio/alsa.h"
#include "audio/usb16.h"
#include "audio/usbfill.h"
#include "core/builds/layout.h"
#include "core/peek.h"
#include "core/uipost.h"
#include "tests/core/log_capture.h"

namespace L = stock_layout;

namespace {

// Results show up in two places: fields in byte blocks laid out by the stock_layout offsets, and
// the text of the log. An snd_pcm_t* here is really a fake_pcm*, which the fake ALSA functions
// cast back, and lookup hands those functions out by name. The code under test keeps state between
// calls, so order matters: usbfill_open_begin comes before usbfill_open_end, and hooks are
// installed before the calls that need them and taken out at the end. Route writes are captured as
// closures, and the test runs them itself.
struct fake_pcm {
  std::string name = "hw:UAC2Gadget";
  int capture = 0;
  bool takes_512 = true;
  unsigned long asked = 0;  // what reached the real set_buffer_size_near
};

extern "C" {
int f_stream(snd_pcm_t* p) { return reinterpret_cast<fake_pcm*>(p)->capture; }
const char* f_name(snd_pcm_t* p) { return reinterpret_cast<fake_pcm*>(p)->name.c_str(); }
// Accepts 512 alone, and only while takes_512 is set. Other sizes give -22, which is -EINVAL on
// Linux and turns up in the log as "test -22".
int f_test(snd_pcm_t* p, snd_pcm_hw_params_t*, unsigned long n) {
  return n == 512 && reinterpret_cast<fake_pcm*>(p)->takes_512 ? 0 : -22;
}
int f_near(snd_pcm_t* p, snd_pcm_hw_params_t*, unsigned long* n) { return reinterpret_cast<fake_pcm*>(p)->asked = *n, 0; }
}

void* lookup(const char* name) {
  static const std::map<std::string, void*> table = {{"snd_pcm_stream", (void*)f_stream},
                                                     {"snd_pcm_name", (void*)f_name},
                                                     {"snd_pcm_hw_params_test_buffer_size", (void*)f_test},
                                                     {"snd_pcm_hw_params_set_buffer_size_near", (void*)f_near}};
  auto it = table.find(name);
  // An unknown name gives null, so a function the code looks up has to be in the table to be
  // found.
  return it == table.end() ? nullptr : it->second;
}

// A stock gadget object.
struct gadget {
  // Offsets into this block are arbitrary byte positions, so set and get go through memcpy and
  // need no typed pointer. A fresh object is all zeros: null pointers, state 0 and level 0.
  alignas(8) unsigned char bytes[L::gadget_size] = {};
  template <typename T>
  void set(size_t at, T v) { memcpy(bytes + at, &v, sizeof v); }
  template <typename T>
  T get(size_t at) const {
    T v;
    memcpy(&v, bytes + at, sizeof v);
    return v;
  }
};

class UsbFillTest : public testing::Test {
 protected:
  void SetUp() override {
    usbfill_reset_for_tests();
    alsa_fake_lookup(lookup);
  }
  void TearDown() override { alsa_fake_lookup(nullptr); }
  // Returns the size that reached the fake's set_buffer_size_near, not the value left in size. The
  // field keeps its last value, so a call that never got there would return the previous answer.
  unsigned long ask(fake_pcm* pcm, unsigned long size) {
    usbfill_buffer_size_near(reinterpret_cast<snd_pcm_t*>(pcm), nullptr, &size);
    return pcm->asked;
  }
};

TEST_F(UsbFillTest, OnlyTheGadgetPlaybacks384BecomesA512AskInsideItsOpen) {
  fake_pcm play, capture, other, refuses;
  capture.capture = 1;
  // Has the gadget's full name as a prefix, yet must keep 384: the name is compared whole.
  other.name = "hw:UAC2Gadget,0";
  refuses.takes_512 = false;
  EXPECT_EQ(ask(&play, 384), 384u);  // outside the gadget's open
  usbfill_open_begin();
  EXPECT_EQ(ask(&play, 384), 512u);
  EXPECT_EQ(ask(&play, 400), 400u);
  EXPECT_EQ(ask(&capture, 384), 384u);
  EXPECT_EQ(ask(&other, 384), 384u);
  EXPECT_EQ(ask(&refuses, 384), 384u);
  std::string log = log_text();
  EXPECT_NE(log.find("usbfill: gadget playback buffer: stock asks 384, test 0 -> ask 512\n"), std::string::npos);
  EXPECT_NE(log.find("usbfill: gadget playback buffer: stock asks 384, test -22 -> keep 384\n"), std::string::npos);

  // the 512 ask left the gadget without playback: every later open asks 384
  gadget g;
  // The playback pointer in g is still null, which is how a failed open is told. Together with the
  // 512 ask made since usbfill_open_begin, it turns the larger ask off for later opens.
  usbfill_open_end(g.bytes);
  EXPECT_NE(log_text().find("usbfill: gadget playback open failed after a 512 ask -- next opens ask 384\n"),
            std::string::npos);
  usbfill_open_begin();
  EXPECT_EQ(ask(&play, 384), 384u);
  usbfill_open_end(g.bytes);
}

TEST_F(UsbFillTest, PlaybackFillTargetAfterOpen) {
  struct row {
    uint64_t buffer, period;
    uint32_t target, want;
    // The changed rows fit max(target, min(2 * period, buffer - period)). For 300/128 that is
    // min(256, 172) = 172, for 1000/128 it is min(256, 872) = 256, and for 512/128 the target of
    // 300 already exceeds 256, so the log reads "300 -> 300". A kept row leaves the field alone
    // and logs "-- kept" instead.
    bool kept;
  } rows[] = {
      {300, 128, 128, 172, false}, {1000, 128, 128, 256, false}, {512, 128, 300, 300, false},
      {128, 64, 100, 100, true},   {512, 1024, 100, 100, true},  {70000, 128, 100, 100, true},
  };
  for (const row& r : rows) {
    gadget g;
    // Needs only to be non-null, so that the open counts as successful and the fill target is
    // looked at.
    g.set<void*>(L::gadget_playback, &g);
    g.set(L::gadget_play_buffer, r.buffer);
    g.set(L::gadget_play_period, r.period);
    g.set(L::gadget_playback_target, r.target);
    usbfill_open_begin();
    usbfill_open_end(g.bytes);
    EXPECT_EQ(g.get<uint32_t>(L::gadget_playback_target), r.want) << r.buffer;
    std::string tail = r.kept ? "fill=" + std::to_string(r.target) + " -- kept\n"
                              : "fill " + std::to_string(r.target) + " -> " + std::to_string(r.want) + "\n";
    // The log gathers the lines of earlier rows, so the period is part of the search: two rows
    // share buffer=512.
    EXPECT_NE(log_text().find("buffer=" + std::to_string(r.buffer) + " period=" + std::to_string(r.period) + " " + tail),
              std::string::npos)
        << tail;
  }
}

TEST_F(UsbFillTest, StopsGapsAndPausesAreCounted) {
  gadget g;
  g.set<void*>(L::gadget_capture_active, &g);
  g.set<void*>(L::gadget_playback_active, &g);
  // Each state stands for one call of usbfill_count. The state is written first because the count
  // reads it from the object; 2 is running, and the other values used here are not.
  auto run = [&](int capture, const std::vector<int>& states) {
    for (int s : states) {
      g.set<int32_t>(capture ? L::gadget_capture_state : L::gadget_playback_state, s);
      usbfill_count(g.bytes, capture);
    }
  };
  g.set<int64_t>(L::gadget_capture_level, 40);
  run(1, {2, 1, 1, 1, 2, 2});      // a stop, then 3 blocks of zeros
  g.set<int64_t>(L::gadget_capture_level, 12);
  // The lower level arrives with a running call, and the report must show 12, not the 40 seen
  // before.
  run(1, {2});
  run(0, {1, 2, 0});               // not running before the first run: no stop; then a stop
  // With the 0 that ended the previous run this makes 401 calls not running. Such a long stretch
  // is reported as one pause and adds nothing to the blocks not written, while the 3 calls on the
  // capture side count as blocks.
  run(0, std::vector<int>(400, 0));
  run(0, {2});                     // 401 calls not running: a pause
  usbfill_stats_log();
  EXPECT_NE(log_text().find("usbfill: stock gadget: capture 1 stops, 3 blocks of zeros, 0 pauses | playback 1 stops, "
                            "0 blocks not written, 1 pauses | lowest capture level 12\n"),
            std::string::npos)
      << log_text();
  // nothing changed: no line; the lowest level starts over
  size_t lines = log_text().size();
  usbfill_stats_log();
  EXPECT_EQ(log_text().size(), lines);
}

TEST(Usb16, SwitchAndGadgetChannels) {
  // The environment wins when it starts with 1 or 0, whatever the setting and channel count are:
  // "1x" with 2 channels is on. Unset, empty or other text falls back to the setting, which also
  // needs enough channels: 18 will do, 16 will not.
  struct row {
    const char* env;
    int setting, channels;
    bool on;
  } rows[] = {
      {nullptr, 1, 18, true}, {nullptr, 1, 16, false}, {nullptr, 0, 18, false}, {"1", 0, 16, true},
      {"0", 1, 18, false},    {"1x", 0, 2, true},      {"", 1, 18, true},       {"yes", 0, 18, false},
  };
  for (const row& r : rows) EXPECT_EQ(usb16_switch(r.env, r.setting, r.channels), r.on) << (r.env ? r.env : "unset");

  std::string path = testing::TempDir() + "/p_chmask";
  for (auto [text, channels] : {std::pair{"0x3ffff\n", 18}, {"0xffff", 16}, {"3", 2}, {"-1", 0}, {"0", 0}, {"junk", 0}}) {
    // The temporary stream closes at the end of this statement, so the text is on disk before it
    // is read back. Opening truncates the file, so nothing of a longer earlier text remains.
    std::ofstream(path) << text;
    // The count is the number of set bits in the mask: 0x3ffff has 18. Negative, zero and
    // unreadable text all give 0, as does a file that does not exist.
    EXPECT_EQ(usb16_gadget_channels(path.c_str()), channels) << text;
  }
  EXPECT_EQ(usb16_gadget_channels("/nonexistent/p_chmask"), 0);
}

TEST(Usb16, GadgetConfigurationTakesTheGadgetsCount) {
  // Only a stock playback count of 2 is replaced, and only by a plausible channel count: 28 and 1
  // leave it at 2. A count of 4 stays even with 18 channels.
  for (auto [cfg_out, channels, want] : {std::tuple{2u, 18, 18u}, {2u, 28, 2u}, {2u, 1, 2u}, {4u, 18, 4u}}) {
    uint32_t cfg[2] = {cfg_out, 2};
    usb16_gadget_config(cfg, channels);
    EXPECT_EQ(cfg[0], want) << channels;
  }
  EXPECT_NE(log_text().find("usb16: gadget ctor: playback count 2 -> 18\n"), std::string::npos);
  EXPECT_NE(log_text().find("usb16: gadget ctor: p_chmask ch=18 cfg out=4 -- stock kept\n"), std::string::npos);
}

// The stock set as new[] makes it: the element count, then the entries.
struct stock_set {
  // Points at the first entry, not at the start of the allocation: the element count sits in the 8
  // bytes before it.
  void* array;
  uint32_t count;
};
int resizes = 0;
void fake_resize(void* set, int frames) {
  auto* s = static_cast<stock_set*>(set);
  resizes++;
  for (uint32_t i = 0; i < s->count; i++) {
    char* e = static_cast<char*>(s->array) + i * L::outbuf_size;
    uint32_t f = uint32_t(frames);
    memcpy(e + L::outbuf_frames, &f, 4);
    void* storage = e;  // any non-null storage
    memcpy(e + L::outbuf_storage, &storage, 8);
  }
}

TEST(Usb16, TheOutputSetGrowsFrom2To10Once) {
  // One 8-byte word for the element count, then room for two entries. The vector owns this memory,
  // so growing the set must not free the old array.
  std::vector<uint64_t> block(1 + 2 * L::outbuf_size / 8, 0);
  block[0] = 2;
  char* array = reinterpret_cast<char*>(&block[1]);
  uint32_t two = 2, frames = 128;
  for (int i = 0; i < 2; i++) {
    memcpy(array + i * L::outbuf_size + L::outbuf_channels, &two, 4);
    memcpy(array + i * L::outbuf_size + L::outbuf_frames, &frames, 4);
  }
  // Both sets share one array whose header says 2. The first claims 3 entries, and that mismatch
  // must be refused before anything is resized.
  stock_set odd{array, 3}, set{array, 2};
  usb16_use(false, fake_resize);
  usb16_global_ob(&set);
  EXPECT_EQ(usb16_outs(), 0);  // switch off
  usb16_use(true, fake_resize);
  usb16_global_ob(&odd);
  EXPECT_EQ(usb16_outs(), 0);
  EXPECT_NE(log_text().find("count=3 header=2 -- unexpected, stock kept\n"), std::string::npos);
  usb16_global_ob(&set);
  EXPECT_EQ(usb16_outs(), 10);
  ASSERT_EQ(set.count, 10u);
  EXPECT_NE(set.array, array);
  uint64_t cookie;
  memcpy(&cookie, static_cast<char*>(set.array) - 8, 8);
  EXPECT_EQ(cookie, 10u);
  for (uint32_t i = 0; i < 10; i++) {
    const char* e = static_cast<const char*>(set.array) + i * L::outbuf_size;
    uint32_t ch, f;
    memcpy(&ch, e + L::outbuf_channels, 4);
    memcpy(&f, e + L::outbuf_frames, 4);
    EXPECT_EQ(ch, 2u);
    EXPECT_EQ(f, 128u);
    // The two entries carried over keep their flag at 0, while the eight added ones are marked
    // empty.
    EXPECT_EQ(uint8_t(e[L::outbuf_empty]), i < 2 ? 0 : 1);
  }
  usb16_global_ob(&set);  // once only
  // Still 1 after the refused set and the repeated call: a set that has grown is not resized
  // again.
  EXPECT_EQ(resizes, 1);
  ::operator delete[](static_cast<char*>(set.array) - 8);
  usb16_use(false, nullptr);
}

// The developer route: arguments out of range are refused before anything is posted; a good one
// reaches the UI thread packed in one word and writes the pair, mode, map and gain on the
// target's cell; a target the project lacks is named.
std::vector<ui_closure> posted;
void capture_post(ui_closure* c) { posted.push_back(*c); }
unsigned char submix_block[L::program_strip + L::strip_route + L::route_size];
// Only submix 3 exists, so a route to another index finds no target.
uintptr_t fake_submix(int index) { return index == 3 ? uintptr_t(submix_block) : 0; }
void write_route(uintptr_t cell, const void* record) { memcpy(reinterpret_cast<void*>(cell), record, L::route_size); }

template <typename T>
T at(const unsigned char* p, size_t offset) {
  T v;
  memcpy(&v, p + offset, sizeof v);
  return v;
}

TEST(Usb16, DebugRouteChecksPacksAndWritesTheRoute) {
  uipost_use(reinterpret_cast<uintptr_t>(capture_post));
  uipost_open();
  usb16_route_use(write_route, fake_submix);
  // Each row breaks one argument by a single step past its range, on either side where both are
  // tried, and keeps the others valid.
  struct bad {
    int kind, index, pad, pair, mode;
  } rows[] = {{3, 0, 0, 0, 0}, {-1, 0, 0, 0, 0}, {0, 16, 0, 0, 0}, {2, 0, 128, 0, 0},
              {0, 0, 0, 2, 0}, {0, 0, 0, -1, 0}, {1, 0, 0, 1, 3}, {1, 0, 0, 1, -1}};
  for (const bad& b : rows) usb16_debug_route(b.kind, b.index, b.pad, b.pair, b.mode);
  EXPECT_TRUE(posted.empty());
  EXPECT_EQ(count_of(log_text(), "usb16: usbout: bad args (kind 0-2, track/submix 0-15, pad 0-127, sub 0-1, mode 0-2)\n"),
            int(std::size(rows)));

  // the claim of the UI thread goes ahead, with nothing captured
  auto run_routes = [] {
    std::vector<uint64_t> words;
    // A zero first word marks the claim, which is neither run nor recorded. A route with all
    // arguments 0 would pack to zero as well, so the routes here have at least one that is not.
    for (ui_closure& c : posted)
      if (uint64_t w = at<uint64_t>(c.captured, 0)) words.push_back(w), c.invoker(c.captured);
    posted.clear();
    return words;
  };
  // The fill shows that the checked fields were really written. It also makes the old pair in the
  // first log line predictable: 0xeeeeeeee read as int32_t is -286331154.
  memset(submix_block, 0xee, sizeof submix_block);
  const unsigned char* cell = submix_block + L::program_strip + L::strip_route;
  struct good {
    int mode;
    int64_t channels;
    int32_t left, right;
    float gain;
  } cases[] = {{0, 3, 0, 1, 1.0f}, {2, 2, 1, 1, 0.5f}, {1, 1, 0, 0, 0.5f}};
  // Mode 0 takes both channels at full gain, with bits 3 and map 0,1. Modes 1 and 2 feed one
  // source channel to both sides at half gain, with bits 1 and map 0,0 or bits 2 and map 1,1.
  for (const good& g : cases) {
    usb16_debug_route(1, 3, 0, 1, g.mode);
    ASSERT_EQ(run_routes().size(), 1u);
    EXPECT_EQ(at<int32_t>(cell, L::route_type), 2);
    EXPECT_EQ(at<int32_t>(cell, L::route_index), 1);
    EXPECT_EQ(at<int64_t>(cell, L::route_mode), g.channels) << g.mode;
    EXPECT_EQ(at<int32_t>(cell, L::route_source_left), g.left) << g.mode;
    EXPECT_EQ(at<int32_t>(cell, L::route_source_right), g.right) << g.mode;
    EXPECT_EQ(at<float>(cell, L::route_gain), g.gain) << g.mode;
  }
  // These arguments are in range, so all three are posted. That the target is lacking shows only
  // when the closure runs.
  usb16_debug_route(2, 15, 127, 1, 2);
  usb16_debug_route(0, 4, 0, 0, 0);
  usb16_debug_route(1, 2, 0, 0, 0);
  std::vector<uint64_t> words = run_routes();
  ASSERT_EQ(words.size(), 3u);
  EXPECT_EQ(words[0], 0x7f'0202'010fULL);  // pad, kind, mode, pair, index
  std::string log = log_text();
  EXPECT_NE(log.find("usb16: usbout: kind 1 3 pad 0 (-286331154,-286331154) -> (2,1) mode 0, now value (2,1) bm=3 "
                     "map=0,1 audio (2,1)\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("usb16: usbout: kind 1 3 pad 0 (2,1) -> (2,1) mode 1, now value (2,1) bm=1 map=0,0 audio (2,1)\n"),
            std::string::npos)
      << log;
  for (const char* none : {"(kind 2, 15, pad 127)", "(kind 0, 4, pad 0)", "(kind 1, 2, pad 0)"})
    EXPECT_NE(log.find(std::string("usb16: usbout: no target ") + none + "\n"), std::string::npos) << none;
  usb16_route_use(nullptr, nullptr);
}

}  // namespace
