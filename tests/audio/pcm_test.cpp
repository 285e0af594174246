// The interposers' statistics, load counters and tick fan-out over a fake next layer and an
// injected clock.
#include <gtest/gtest.h>

#include <cerrno>
#include <set>

#include "audio/pcm.h"
#include "audio/tuner/tuner_tap.h"
#include "tests/audio/fake_alsa.h"
#include "tests/audio/race.h"

namespace {

constexpr uint64_t kMs = 1000000;
// In calling order, as the tests compare whole vectors. The number after tseq follows the write's
// result: 128 frames here, 0 when the write fails.
const std::vector<std::string> kAllTicks = {"tseq 128", "trksel", "padled", "tvloop"};

struct PcmTest : testing::Test {
  fake_stream out;
  // 128 stereo frames, left and right alternating, silent until a test fills in samples.
  int32_t block[256] = {};
  // Time of the previous write_after, 0 for none. GoogleTest builds a new fixture per test, but a
  // loop over cases shares one, so loops that measure load set this back to 0 themselves.
  uint64_t last_write = 0;
  audio_load_counters* load = audio_load();

  void SetUp() override { fake_alsa_reset(); }

  // One period: the stock code computes for `busy` after its wait, then writes; the write
  // comes `period` after the previous one.
  long write_after(uint64_t busy, uint64_t period = 2902494, fake_stream* s = nullptr) {
    // The default period is 128 frames at 44100 Hz: 128 / 44100 s = 2902494 ns.
    s = s ? s : &out;
    uint64_t at = last_write ? last_write + period : fake_now_ns + period;
    // The wait returns `busy` before the write, so the distance between the two stamps is the
    // load. With busy above the period the clock steps back: 4.4 ms in a 2.9 ms period puts the
    // wait about 1.5 ms before the previous write.
    fake_now_ns = at - busy;
    pcm_wait(as_pcm(s), 1000);
    fake_now_ns = at;
    last_write = at;
    return pcm_writei(as_pcm(s), block, 128);
  }
};

TEST_F(PcmTest, BusyRunsAndBlocks) {
  // From the third write in a row at 2 ms or more, each counts as a block; one at 4.4 ms counts at
  // once. In {2, 2, 3, 2.5} the third and fourth count, so blocks is 2, the worst 3 ms and the run
  // 4. A run that never gets to a block leaves longest_run at 0.
  struct {
    const char* name;
    std::vector<double> busy_ms;
    uint32_t blocks;
    double worst_ms;
    int longest_run;
  } cases[] = {
      {"two at 2 ms", {2, 2}, 0, 0, 0},
      {"third at 2 ms is a block", {2, 2, 2}, 1, 2, 3},
      {"just under 2 ms breaks the run", {1.999999, 2, 2}, 0, 0, 0},
      {"a run restarts after a light write", {2, 2, 1, 2, 2}, 0, 0, 0},
      {"4.4 ms alone", {4.4}, 1, 4.4, 1},
      {"just under 4.4 ms", {4.399999}, 0, 0, 0},
      {"fourth of a run", {2, 2, 3, 2.5}, 2, 3, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake_alsa_reset();
    last_write = 0;
    write_after(0);  // a thread's first write measures nothing
    EXPECT_EQ(load->busy_total.load(), 0u);
    uint64_t total = 0;
    for (double ms : c.busy_ms) {
      // Adding 0.5 rounds to the nearest nanosecond; plain truncation could turn a case on the
      // limit into one just under it.
      write_after(uint64_t(ms * kMs + 0.5));
      total += uint64_t(ms * kMs + 0.5);
    }
    EXPECT_EQ(load->blocks.load(), c.blocks);
    EXPECT_EQ(load->worst_block_busy.load(), uint64_t(c.worst_ms * kMs + 0.5));
    EXPECT_EQ(load->longest_block_run.load(), c.longest_run);
    EXPECT_EQ(load->busy_total.load(), total);
    EXPECT_EQ(load->period_total.load(), 2902494u * c.busy_ms.size());
  }
}

// The bucket is busy / 500000 ns, capped at 11: 5499999 gives 10, while 6000000 would give 12 and
// lands in 11. The 10 ms period leaves room for the longest case of 9 ms.
TEST_F(PcmTest, HistogramBucketsWhileMetering) {
  struct {
    uint64_t busy;
    int bucket;
  } cases[] = {{1, 0},  {499999, 0}, {500000, 1}, {5499999, 10}, {5500000, 11}, {5999999, 11}, {6000000, 11},
               {9 * kMs, 11}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.busy);
    fake_alsa_reset();
    last_write = 0;
    load->metering = 1;
    write_after(0);
    write_after(c.busy, 10 * kMs);
    for (int b = 0; b < 12; b++) EXPECT_EQ(load->busy_histogram[b].load(), b == c.bucket ? 1u : 0u) << b;
    EXPECT_EQ(load->metered_busy_max.load(), c.busy);
  }
}

TEST_F(PcmTest, NoLoadMeasuredAfterASecondWithoutWrites) {
  write_after(0);
  write_after(kMs, kMs * 1000);  // exactly one second later
  EXPECT_EQ(load->busy_total.load(), 0u);
  // The late write still serves as the start of the next period, so measuring resumes here and the
  // total is 1 ms, not 2.
  write_after(kMs);
  EXPECT_EQ(load->busy_total.load(), kMs);
}

TEST_F(PcmTest, FailedWriteCountsAnXrunAndStillRunsTheTicks) {
  fake_register(&out);
  out.result = -EPIPE;
  EXPECT_EQ(write_after(0), -EPIPE);
  EXPECT_EQ(load->xruns.load(), 1u);
  EXPECT_EQ(load->last_xrun_time.load(), fake_now_ns);
  EXPECT_EQ(pcm_stat_slots()[0].pcm.load(), as_pcm(&out));
  EXPECT_EQ(pcm_stat_slots()[0].xruns.load(), 1u);
  std::vector<std::string> ticks = kAllTicks;
  ticks[0] = "tseq 0";
  EXPECT_EQ(neighbours.ticks, ticks);
}

// A gadget loses its ticks only when it is known from hw_params and runs at 44100 Hz; failing
// either, it is treated like other streams. Both write calls must agree.
TEST_F(PcmTest, TicksRunForEveryStreamButTheGadgets) {
  struct {
    const char* name;
    const char* pcm_name;
    unsigned rate;
    bool registered, ticks;
  } cases[] = {
      {"main playback", "i2s", 44100, true, true},
      {"gadget with the USB role", "hw:UAC2Gadget", 44100, true, false},
      {"gadget at 48 kHz has no role", "hw:UAC2Gadget", 48000, true, true},
      {"never through hw_params", "hw:UAC2Gadget", 44100, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake_alsa_reset();
    fake_stream s;
    s.name = c.pcm_name;
    s.rate = c.rate;
    if (c.registered) fake_register(&s);
    write_after(0, 0, &s);
    EXPECT_EQ(neighbours.ticks, c.ticks ? kAllTicks : std::vector<std::string>{});
    // Cleared so that the second check sees the ticks of pcm_writen alone.
    neighbours.ticks.clear();
    int16_t planar[2][128] = {};
    void* bufs[2] = {planar[0], planar[1]};
    pcm_writen(as_pcm(&s), bufs, 128);
    EXPECT_EQ(neighbours.ticks, c.ticks ? kAllTicks : std::vector<std::string>{});
  }
}

TEST_F(PcmTest, OnlyTheInterleavedWriteMixesAndTapsWhatItWrites) {
  fake_register(&out);
  tuner_tap_set(kTapMainPlayback);
  int32_t mixed[256];
  for (int i = 0; i < 256; i++) mixed[i] = 1 << 30;  // 0.5 full scale in both channels
  // The neighbour answers with another buffer. The next layer must get that pointer instead of
  // block, and the tap must hear the mix: 2^30 / 2^31 = 0.5.
  neighbours.inject_answer = mixed;
  pcm_writei(as_pcm(&out), block, 128);
  EXPECT_EQ(neighbours.inject_calls, 1);
  EXPECT_EQ(out.written, mixed);
  tuner_tap_ring* ring = tuner_tap_state();
  EXPECT_EQ(ring->counter.load(), 128u);
  EXPECT_FLOAT_EQ(ring->ring[0], 0.5f);
  EXPECT_FLOAT_EQ(ring->ring[127], 0.5f);

  void* bufs[2] = {block, block};
  pcm_writen(as_pcm(&out), bufs, 128);
  EXPECT_EQ(neighbours.inject_calls, 1);
  EXPECT_EQ(out.written, static_cast<void*>(bufs));
  // The tap setting is global and would carry over into later tests. A failed EXPECT does not
  // leave the test, so this line still runs.
  tuner_tap_set(kTapOff);
}

TEST_F(PcmTest, MeteringKeepsPeaksGapsAndQueues) {
  fake_register(&out);
  out.delay = 200;
  out.result = -EPIPE;
  // Peaks are kept in millionths of full scale: 2^29 / 2^31 = 0.25, read back as 250000.
  for (int i = 0; i < 128; i++) block[2 * i] = 1 << 29;  // 0.25 full scale on the left
  write_after(0);
  write_after(kMs, 3 * kMs);
  pcm_stat_slot& slot = pcm_stat_slots()[0];
  EXPECT_EQ(slot.xruns.load(), 2u);  // counted with or without metering
  EXPECT_EQ(slot.peak.load(), 0);
  EXPECT_EQ(slot.worst_gap.load(), 0u);
  EXPECT_EQ(slot.min_queue.load(), kNoQueue);
  EXPECT_EQ(out.delay_calls, 0);

  load->metering = 1;
  load->queue_getter = fake_delay;
  // The stream still fails with -EPIPE, yet its peak, gap and queue are metered.
  write_after(kMs, 4 * kMs);  // the first metered write has no previous stamp
  write_after(kMs, 5 * kMs);
  EXPECT_EQ(slot.peak.load(), 250000);
  EXPECT_EQ(slot.worst_gap.load(), 5 * kMs);
  EXPECT_EQ(load->worst_gap.load(), 5 * kMs);
  EXPECT_EQ(slot.min_queue.load(), 200);
  EXPECT_EQ(out.delay_calls, 2);
}

TEST_F(PcmTest, LoudStreamStampedAtMostEvery100Ms) {
  fake_register(&out);
  for (int i = 0; i < 128; i++) block[2 * i + 1] = 1 << 28;  // sound on the right channel only
  write_after(0);
  uint64_t first = fake_now_ns;
  EXPECT_EQ(load->loud_stream[1].load(), as_pcm(&out));
  EXPECT_EQ(load->loud_time[1].load(), first);
  // 99 ms after the first stamp nothing moves; 1 ms later the distance is exactly 100 ms and the
  // stamp is renewed.
  write_after(0, 99 * kMs);
  EXPECT_EQ(load->loud_time[1].load(), first);
  write_after(0, kMs);
  EXPECT_EQ(load->loud_time[1].load(), fake_now_ns);
  EXPECT_EQ(load->loud_stream[0].load(), nullptr);
}

TEST_F(PcmTest, ASeventhStreamCountsOnlyInTheTotal) {
  fake_stream streams[7];
  for (auto& s : streams) {
    // A failed write is enough to claim a slot, without registration. Slots fill in order of first
    // use, and the stream that finds none left still adds to load->xruns.
    s.result = -EPIPE;
    write_after(0, 0, &s);
  }
  EXPECT_EQ(load->xruns.load(), 7u);
  for (int i = 0; i < kPcmStatSlots; i++) EXPECT_EQ(pcm_stat_slots()[i].pcm.load(), as_pcm(&streams[i]));
  for (int i = 0; i < kPcmStatSlots; i++) EXPECT_EQ(pcm_stat_slots()[i].xruns.load(), 1u);
}

TEST_F(PcmTest, FailedReadCountsAnXrunAndFeedsNothing) {
  fake_stream in;
  in.capture = 1;
  fake_register(&in);
  tuner_tap_set(kTapMainCapture);
  in.result = -EPIPE;
  EXPECT_EQ(pcm_readi(as_pcm(&in), block, 128), -EPIPE);
  EXPECT_EQ(pcm_stat_slots()[0].xruns.load(), 1u);
  EXPECT_EQ(tuner_tap_state()->counter.load(), 0u);
  // A result of 0 makes the fake succeed and return the frames asked for.
  in.result = 0;
  EXPECT_EQ(pcm_readi(as_pcm(&in), block, 128), 128);
  EXPECT_EQ(tuner_tap_state()->counter.load(), 128u);
  tuner_tap_set(kTapOff);
}

}  // namespace

TEST_F(PcmTest, NewStreamsMeetingAFreeSlotAtOnceEachGetTheirOwn) {
  fake_stream streams[kPcmStatSlots];
  for (auto& s : streams) {
    s.capture = 1;
    s.result = -EPIPE;
  }
  pcm_stat_slot* slots = pcm_stat_slots();
  int failed = race_rounds(
      kPcmStatSlots, 300,
      [&] {
        for (int i = 0; i < kPcmStatSlots; i++) {
          slots[i].pcm.store(nullptr);
          slots[i].xruns.store(0);
        }
      },
      [&](int t) { pcm_readi(as_pcm(&streams[t]), block, 128); },
      [&] {
        // With as many streams as slots, each slot must end with one xrun and its own stream. Two
        // streams in one slot would leave it at 2 and another at 0; one stream in two slots
        // collapses in the set. Either way the set comes out too small.
        std::set<snd_pcm_t*> held;
        for (int i = 0; i < kPcmStatSlots; i++)
          if (slots[i].xruns.load() == 1) held.insert(slots[i].pcm.load());
        return held.size() == size_t(kPcmStatSlots);
      });
  EXPECT_EQ(failed, 0) << "rounds in which two streams shared a slot";
}
