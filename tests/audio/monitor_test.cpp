// The monitor's once-a-second cycle over injected /proc files, clock, counters and neighbours;
// the switch files and the spike log are real files in the test's private /tmp.
#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <map>
#include <string>

#include "audio/monfiles.h"
#include "audio/monitor.h"
#include "audio/pcm.h"
#include "core/builds/build.h"
#include "tests/audio/fake_alsa.h"
#include "tests/core/log_capture.h"
#include "ui/text.h"

// The font lies at offset 0 from the "stock base" the test passes: the font file's bytes.
const stock_build this_build{};

namespace {

constexpr uint64_t kMs = 1000000, kSecond = 1000 * kMs;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

struct world {
  int mode = 1, looper = 0, loads = 0;
  std::string mount;
  std::map<std::string, std::string> proc;
  uint64_t now = 100 * kSecond;
  std::vector<uint32_t> bar;
  int shows = 0, hides = 0;
};
world w;

long fake_proc(const char* path, char* buffer, size_t size) {
  auto it = w.proc.find(path);
  if (it == w.proc.end()) return -1;
  size_t n = std::min(size, it->second.size());
  memcpy(buffer, it->second.data(), n);
  return long(n);
}
int fake_update(int id, const uint32_t* pixels, int show) {
  EXPECT_EQ(id, 0);
  if (show) {
    w.bar.assign(pixels, pixels + kBarWidth * kBarHeight);
    w.shows++;
  } else {
    w.hides++;
  }
  return 0;
}
int fake_mount(char* buffer, size_t size) {
  if (w.mount.empty()) return 0;
  snprintf(buffer, size, "%s", w.mount.c_str());
  return 1;
}

const monitor_env kEnv = {
    .settings_monitor = [] { return w.mode; },
    .flip_poll = [] { return 0; },
    .sample_record_active = [] { return 0; },
    .looper_active = [] { return w.looper; },
    .padroute_loads = [] { return w.loads; },
    .sd_mount = fake_mount,
    .overlay_update = fake_update,
    .read_proc = fake_proc,
    .now_ns = [] { return w.now; },
    .ram_warn_80 = 0,
};

// Text is anti-aliased: a colour shows as its shades over the black background.
uint32_t channel(uint32_t p, int shift) { return p >> shift & 0xff; }
bool is_orange(uint32_t p) {  // a shade of 0xffbb00
  uint32_t r = channel(p, 16), g = channel(p, 8);
  return r > 0x80 && channel(p, 0) == 0 && g * 100 >= r * 65 && g * 100 <= r * 80;
}

std::vector<unsigned char> font_bytes() {
  std::ifstream in(FONT_FILE, std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

struct MonitorTest : testing::Test {
  const monitor_env* env = &kEnv;
  monitor_state s;
  audio_load_counters* load = audio_load();
  fake_stream mic, codec;

  void SetUp() override {
    static std::vector<unsigned char> font = font_bytes();
    static FT_Library library;  // a call into FreeType keeps it in the process, where the renderer looks
    if (!library) {
      ASSERT_EQ(FT_Init_FreeType(&library), 0);
    }
    ASSERT_EQ(text_init(uintptr_t(font.data())), 0);
    fake_alsa_reset();
    monitor_reset_for_tests();
    w = {};
    w.proc["/proc/stat"] = "cpu  100 0 100 800 0 0 0 0 0 0\ncpu0 50 0 50 400 0 0 0 0\ncpu1 50 0 50 400 0 0 0 0\n";
    w.proc["/proc/meminfo"] = "MemTotal:  2097152 kB\nMemFree: 100 kB\nMemAvailable:  1048576 kB\n";
    mic.name = "mic";
    mic.capture = 1;
    codec.name = "i2s_out";
    env = &kEnv;
    monitor_start_state(&s, env);
  }

  // One second at this audio load (percent of the period spent computing).
  void cycle(int dsp = 10) {
    load->busy_total = uint64_t(dsp);
    load->period_total = 100;
    w.now += kSecond;
    monitor_cycle(&s, env);
  }

  void xrun_at(uint64_t t) {
    load->xruns.fetch_add(1);
    load->last_xrun_time = t;
  }
  void loud(int direction, fake_stream* st, uint64_t t) {
    load->loud_stream[direction] = as_pcm(st);
    load->loud_time[direction] = t;
  }
};

TEST_F(MonitorTest, WarnOnlyOpensAfterThreeHotSecondsAndStaysFourMore) {
  struct {
    int hot;
    std::vector<int> shown;  // monitor_shown after each of 10 cycles
  } cases[] = {
      {2, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {3, {0, 0, 1, 1, 1, 1, 1, 0, 0, 0}},
      {4, {0, 0, 1, 1, 1, 1, 1, 1, 0, 0}},
  };
  for (const auto& c : cases) {
    SetUp();
    w.mode = 2;
    for (int i = 0; i < 10; i++) {
      cycle(i < c.hot ? 75 : 10);
      EXPECT_EQ(monitor_shown(), c.shown[size_t(i)]) << c.hot << " hot seconds, cycle " << i + 1;
    }
  }
  EXPECT_TRUE(contains(log_text(), "monitor: mode 2\n"));
  EXPECT_TRUE(contains(log_text(), "monitor: bar on (dsp=75% ram=1024/2048M xrun=0)\n")) << log_text();
  EXPECT_TRUE(contains(log_text(), "monitor: bar off\n"));
}

// Stock 1.3.0's rule: Warn Only also opens while 80 % of RAM is used, from a total of 1 MB.
TEST_F(MonitorTest, WarnOnlyOpensOnNearlyFullRamWhereTheBuildSaysSo) {
  monitor_env ram_rule = kEnv;
  ram_rule.ram_warn_80 = 1;
  struct {
    const char* meminfo;
    const monitor_env* env;
    int shown;
  } cases[] = {
      {"MemTotal: 1024000 kB\nMemAvailable: 204800 kB\n", &ram_rule, 1},  // 800 of 1000 MB
      {"MemTotal: 1024000 kB\nMemAvailable: 215040 kB\n", &ram_rule, 0},  // 790 of 1000 MB
      {"MemTotal: 1000 kB\nMemAvailable: 0 kB\n", &ram_rule, 0},          // under 1 MB
      {"MemTotal: 1024000 kB\nMemAvailable: 0 kB\n", &kEnv, 0},           // the current build's rule
  };
  for (const auto& c : cases) {
    SetUp();
    w.mode = 2;
    w.proc["/proc/meminfo"] = c.meminfo;
    env = c.env;
    cycle();
    EXPECT_EQ(monitor_shown(), c.shown) << c.meminfo;
  }
  // like the hot rule's, the window stays for four more seconds once RAM is freed
  SetUp();
  w.mode = 2;
  env = &ram_rule;
  w.proc["/proc/meminfo"] = "MemTotal: 1024000 kB\nMemAvailable: 204800 kB\n";
  cycle();
  w.proc["/proc/meminfo"] = "MemTotal: 1024000 kB\nMemAvailable: 512000 kB\n";
  for (int i = 0; i < 4; i++) cycle();
  EXPECT_EQ(monitor_shown(), 1);
  cycle();
  EXPECT_EQ(monitor_shown(), 0);
}

TEST_F(MonitorTest, XrunsAreReportedOnTheStreamThatCarriedSound) {
  w.mode = 2;
  // silence: reported, no bar even in Warn Only
  xrun_at(w.now + 10 * kMs);
  cycle();
  EXPECT_TRUE(contains(log_text(), "monitor: xrun in silence (0 -> 1), no bar\n")) << log_text();
  EXPECT_EQ(monitor_shown(), 0);

  // the capture 200 ms before, while the looper plays: "in", and the bar with XRUN for 3 s
  w.looper = 1;
  uint64_t x = w.now + 500 * kMs;
  loud(0, &mic, x - 200 * kMs);
  xrun_at(x);
  cycle();
  EXPECT_TRUE(contains(log_text(), "monitor: xrun with sound on in mic (-200 ms from the xrun)\n")) << log_text();
  EXPECT_EQ(monitor_shown(), 1);
  uint32_t xrun_pixels = 0;
  for (int y = 0; y < kBarHeight; y++)
    for (int x = 4; x < 30; x++) xrun_pixels += channel(w.bar[size_t(y * kBarWidth + x)], 16) < 0x40;
  EXPECT_GT(xrun_pixels, 10u) << "XRUN drawn in black at x 4";
  cycle();
  cycle();
  EXPECT_EQ(monitor_shown(), 1);
  cycle();
  EXPECT_EQ(monitor_shown(), 0) << "3 s after the report";

  // playback loud after the xrun counts, and wins over capture
  loud(1, &codec, w.now + 2 * kSecond);
  xrun_at(w.now + 2 * kSecond - 30 * kMs);
  cycle();
  EXPECT_TRUE(contains(log_text(), "monitor: xrun with sound on out i2s_out (+30 ms from the xrun)\n")) << log_text();
  // sound older than 0.5 s is silence
  w.looper = 0;
  xrun_at(w.now + 3 * kSecond);
  cycle();
  EXPECT_TRUE(contains(log_text(), "monitor: xrun in silence (3 -> 4), no bar\n")) << log_text();
}

TEST_F(MonitorTest, BarColoursFollowTheMode) {
  struct {
    int mode;
    bool forced;
    int dsp;
    uint32_t background, orange;  // orange: a colour that must appear (0: none)
  } cases[] = {
      {1, false, 10, 0x000000, 0},
      {1, false, 80, 0x000000, 0xffbb00},  // a hot audio load in orange
      {0, true, 10, 0x000000, 0},          // forced by the switch file: On's colours
      {2, true, 90, 0x000000, 0xffbb00},
  };
  for (const auto& c : cases) {
    SetUp();
    w.mode = c.mode;
    if (c.forced) std::ofstream("/tmp/brakmod.mon") << "";
    cycle(c.dsp);
    unlink("/tmp/brakmod.mon");
    ASSERT_EQ(monitor_shown(), 1) << c.mode;
    EXPECT_EQ(w.bar[0], c.background);
    EXPECT_EQ(w.bar[kBarWidth * kBarHeight - 1], c.background);
    int lit = 0, orange = 0;
    for (uint32_t p : w.bar) {
      lit += channel(p, 16) > 0xd0 && channel(p, 8) > 0xd0 && channel(p, 0) > 0xd0;
      orange += is_orange(p);
    }
    EXPECT_GT(lit, 50) << "white values";
    EXPECT_EQ(orange > 0, c.orange != 0) << c.mode << " " << c.dsp;
  }
  // Warn Only: black text on orange
  SetUp();
  w.mode = 2;
  for (int i = 0; i < 3; i++) cycle(90);
  ASSERT_EQ(monitor_shown(), 1);
  int black = 0;
  for (uint32_t p : w.bar) black += channel(p, 16) < 0x40;
  EXPECT_EQ(w.bar[0], 0xff7f00u);
  EXPECT_GT(black, 50);
}

TEST_F(MonitorTest, SwitchFileShowsAndHidesTheBar) {
  w.mode = 0;
  cycle();
  EXPECT_EQ(monitor_shown(), 0);
  std::ofstream("/tmp/brakmod.mon") << "";
  cycle();
  EXPECT_EQ(monitor_shown(), 1);
  unlink("/tmp/brakmod.mon");
  ASSERT_EQ(symlink("/etc/hostname", "/tmp/brakmod.mon"), 0);
  cycle();
  EXPECT_EQ(monitor_shown(), 0) << "a planted link is no switch";
  EXPECT_EQ(w.hides, 1);
  unlink("/tmp/brakmod.mon");
}

TEST_F(MonitorTest, MonLineEveryFifthCycle) {
  w.proc["/proc/self/status"] = "VmRSS:\t  40960 kB\n";
  for (int i = 0; i < 5; i++) cycle(20);
  EXPECT_TRUE(contains(log_text(), "mon: cpu=0 cores=[0,0] ram=1024/2048M rss=40M dsp=20% peak=0.00ms xruns=0 data=")) << log_text();
  EXPECT_TRUE(contains(log_text(), " sd=-1M\n"));
  // CPU from two samples; fewer than two lines leave the cores empty
  w.proc["/proc/stat"] = "cpu  150 0 150 900 0 0 0 0\n";
  for (int i = 0; i < 5; i++) cycle(20);
  EXPECT_TRUE(contains(log_text(), "mon: cpu=0 cores=[] ")) << log_text();
}

TEST_F(MonitorTest, CpuPercentOverTheLastSecond) {
  for (int i = 0; i < 4; i++) cycle(20);
  // busy +100 of +200 on the aggregate line; cpu0 +50 of +50, cpu1 +50 of +150
  w.proc["/proc/stat"] = "cpu  150 0 150 900 0 0 0 0 0 0\ncpu0 100 0 50 400 0 0 0 0\ncpu1 50 0 100 500 0 0 0 0\n";
  cycle(20);
  EXPECT_TRUE(contains(log_text(), "mon: cpu=50 cores=[100,33] ")) << log_text();
}

TEST_F(MonitorTest, BurnFilesInRangeOnlyAndAlwaysDeleted) {
  struct {
    const char* text;
    int us, count;  // 0: nothing set
  } cases[] = {{"0 5", 0, 0}, {"25000 5", 0, 0}, {"300 1001", 0, 0}, {"300", 0, 0}, {"300 5\n", 300, 5}, {"20000 1000", 20000, 1000},
               // numbers past int never wrap into range
               {"4294987296 1000", 0, 0}, {"300 4294967301", 0, 0}, {"99999999999999999999999 5", 0, 0},
               {"-4294967000 5", 0, 0}};
  std::ofstream("/tmp/brakmod.lvl") << "";
  for (const auto& c : cases) {
    load->burn_us = 0;
    load->burn_count = 0;
    std::ofstream("/tmp/brakmod.burn") << c.text;
    cycle();
    EXPECT_EQ(load->burn_us.load(), c.us) << c.text;
    EXPECT_EQ(load->burn_count.load(), c.count) << c.text;
    EXPECT_NE(access("/tmp/brakmod.burn", F_OK), 0) << c.text << " deleted";
  }
  EXPECT_TRUE(contains(log_text(), "monitor: burn 300 us x 5 writes\n"));
  ASSERT_EQ(symlink("/etc/hostname", "/tmp/brakmod.burn"), 0);
  cycle();
  EXPECT_NE(access("/tmp/brakmod.burn", F_OK), 0) << "a link is removed, never followed";
  EXPECT_EQ(access("/etc/hostname", F_OK), 0);
  unlink("/tmp/brakmod.lvl");
}

TEST_F(MonitorTest, LevelLineWhileMetering) {
  fake_register(&codec);
  std::ofstream("/tmp/brakmod.lvl") << "";
  pcm_stat_slot* slot = &pcm_stat_slots()[0];
  slot->pcm = as_pcm(&codec);
  slot->peak = 500000;  // -6.0 dB
  slot->worst_gap = 3 * kMs;
  slot->min_queue = 256;
  load->metered_busy_max = 1500000;
  load->busy_histogram[3] = 7;
  cycle();
  EXPECT_EQ(load->metering.load(), 1);
  EXPECT_TRUE(contains(log_text(), "monitor: level busy=1.50ms gap=0.00ms run=0 xr=0 hist=0,0,0,7,0,0,0,0,0,0,0,0 "
                                   "out:i2s_out=-6.0 gap:i2s_out=3.00 q:i2s_out=256\n"))
      << log_text();
  EXPECT_EQ(slot->min_queue.load(), kNoQueue);
  unlink("/tmp/brakmod.lvl");
  cycle();
  EXPECT_EQ(load->metering.load(), 0);
}

// A spike right after the first project load is not reported; the next one is, and goes to the
// card's spike log when the launcher is there.
TEST_F(MonitorTest, SpikesAfterTheFirstLoadGoToTheCard) {
  w.mount = "/tmp/card";
  mkdir("/tmp/card", 0755);
  mkdir("/tmp/card/autorun", 0755);
  std::ofstream("/tmp/card/autorun/bkn-run.sh") << "#!/bin/sh\n";
  w.loads = 1;
  load->blocks = 1;
  cycle();
  EXPECT_FALSE(contains(log_text(), "monitor: spike"));
  load->blocks = 2;
  load->worst_block_busy = 5 * kMs;
  load->longest_block_run = 3;
  cycle();
  EXPECT_TRUE(contains(log_text(), "monitor: spike busy=5.00ms run=3 blocks=2 xruns=0\n")) << log_text();
  std::string spikes = read_file("/tmp/card/autorun/logs/spikes.log");
  EXPECT_TRUE(contains(spikes, " Brakken 0.5.2 spike busy=5.00ms run=3 blocks=2 xruns=0\n")) << spikes;
  EXPECT_EQ(spikes.size(), spikes.find('\n') + 1);
}

TEST(MonitorFiles, ALargeSpikeLogKeepsTheLinesOfItsLast16K) {
  mkdir("/tmp/sd", 0755);
  mkdir("/tmp/sd/autorun", 0755);
  mkdir("/tmp/sd/autorun/logs", 0755);
  std::string old;
  for (int i = 0; old.size() < 40000; i++) old += "line " + std::to_string(i) + " spike busy=9.99ms run=1 blocks=1\n";
  old.resize(40000);
  old.back() = '\n';
  std::ofstream("/tmp/sd/autorun/logs/spikes.log") << old;
  monfile_spike("/tmp/sd", "2026-01-02 03:04:05", "no launcher, no line");
  EXPECT_EQ(read_file("/tmp/sd/autorun/logs/spikes.log"), old) << "only with the launcher script";

  std::ofstream("/tmp/sd/autorun/bkn-run.sh") << "";
  monfile_spike("/tmp/sd", "2026-01-02 03:04:05", "spike new");
  std::string now = read_file("/tmp/sd/autorun/logs/spikes.log");
  std::string tail = old.substr(old.size() - 16384);
  tail = tail.substr(tail.find('\n') + 1);
  EXPECT_EQ(now, tail + "2026-01-02 03:04:05 Brakken 0.5.2 spike new\n");
  EXPECT_NE(access("/tmp/sd/autorun/logs/spikes.log.new", F_OK), 0);
  // small logs grow
  monfile_spike("/tmp/sd", "2026-01-02 03:04:06", "spike two");
  EXPECT_EQ(read_file("/tmp/sd/autorun/logs/spikes.log"), now + "2026-01-02 03:04:06 Brakken 0.5.2 spike two\n");
}

// A log whose last 16K hold no line feed, or only the one that ends them, keeps those bytes,
// ended as a line: the trim never empties the file.
TEST(MonitorFiles, ASpikeLogWithoutAWholeLineInItsLast16KKeepsThem) {
  mkdir("/tmp/sd", 0755);
  mkdir("/tmp/sd/autorun", 0755);
  mkdir("/tmp/sd/autorun/logs", 0755);
  std::ofstream("/tmp/sd/autorun/bkn-run.sh") << "";
  std::string no_feed;
  for (int i = 0; no_feed.size() < 40000; i++) no_feed += "x" + std::to_string(i);
  std::string last_byte_feed = "short line\n" + std::string(40000, 'y') + "\n";
  struct {
    const char* name;
    std::string old, kept;
  } cases[] = {
      {"no line feed", no_feed, no_feed.substr(no_feed.size() - 16384) + "\n"},
      {"one long last line", last_byte_feed, last_byte_feed.substr(last_byte_feed.size() - 16384)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream("/tmp/sd/autorun/logs/spikes.log", std::ios::trunc) << c.old;
    monfile_spike("/tmp/sd", "2026-01-02 03:04:05", "spike new");
    EXPECT_EQ(read_file("/tmp/sd/autorun/logs/spikes.log"), c.kept + "2026-01-02 03:04:05 Brakken 0.5.2 spike new\n");
  }
}

TEST_F(MonitorTest, XrunTotalAndTime) {
  uint64_t ms = 1;
  EXPECT_EQ(monitor_xruns(&ms), 0u);
  EXPECT_EQ(ms, 0u);
  xrun_at(12345 * kMs);
  EXPECT_EQ(monitor_xruns(&ms), 1u);
  EXPECT_EQ(ms, 12345u);
}

}  // namespace
