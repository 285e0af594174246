// Looper take playback over a scripted To Seq and a fake stock Looper: take lengths, the take
// ring's sizing and release, the recorded pass played back in step with the loop's pulses, and
// every way playback stops.
#include "audio/looper.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/builds/layout.h"
#include "tests/core/log_capture.h"

namespace L = stock_layout;

namespace {

constexpr long kBlock = 128;
constexpr double kRate = 44100;

struct fake_looper {
  uint64_t id;
  float rate;
  int32_t takes;
  void* take_buffers[2];
  int64_t record_position;
};
static_assert(offsetof(fake_looper, rate) == L::looper_rate && offsetof(fake_looper, takes) == L::looper_takes &&
              offsetof(fake_looper, take_buffers) == L::looper_take_buffers &&
              offsetof(fake_looper, record_position) == L::looper_record_position);

struct fake_voice {
  const void* sample;
  int64_t start;
  int32_t fade, stop;
};
struct fake_instr {
  uint64_t unused[5];
  const void* sample;
  fake_voice* voices;
  int32_t count;
};
static_assert(offsetof(fake_instr, sample) == L::instr_sample_ref && offsetof(fake_instr, voices) == L::instr_voices &&
              offsetof(fake_instr, count) == L::instr_voice_count && sizeof(fake_voice) == L::voice_size &&
              offsetof(fake_voice, fade) == L::voice_fade && offsetof(fake_voice, stop) == L::voice_stop);

// To Seq as a script: what it reports about the take, and the stock as the hooks see it.
struct script {
  fake_looper looper{1, float(kRate), 0, {}, 0};
  bool recording = false;  // the stock Looper pushes its input
  int armed = 0;           // To Seq records a take
  bool take_known = true;  // tseq_take answers
  long ticks = 15360;
  double bpm = 120;
  bool label = false;
  bool toseq = true, looper_on = true;
  uint32_t ms = 1;
  fake_instr* instr = nullptr;
  int probe_calls = 0, armed_from_call = -1;  // armed from that probe call on
};
script sc;

float input_at(long k) { return 0.5f * float(std::sin(double(k) * 0.01)); }

int64_t tick_to_frame(int64_t tick) { return int64_t(double(tick) * 60.0 * kRate / (sc.bpm * 960.0)); }

long stock_push(void*, const stock_audio_block*, int64_t, int64_t count) { return count; }
long stock_pulse(void*, int64_t, int64_t position) { return long(position); }

// The stock render: while recording, the Looper pushes its input block (wrapped) and moves on.
long stock_render(void* looper, void* block, int64_t, long frames) {
  auto* l = static_cast<fake_looper*>(looper);
  if (sc.recording) {
    looper_push(looper, static_cast<stock_audio_block*>(block), 0, frames);
    l->record_position += frames;
  }
  return frames;
}

int take(void** looper, long* ticks, double* bpm) {
  if (!sc.armed || !sc.take_known) return 0;
  *looper = &sc.looper;
  *ticks = sc.ticks;
  *bpm = sc.bpm;
  return 1;
}
int loop_now(void** looper, long* ticks, double* bpm) {
  *looper = &sc.looper;
  *ticks = sc.ticks;
  *bpm = sc.bpm;
  return 1;
}
long probe(long* start, long* length, int* armed) {
  sc.probe_calls++;
  *start = 0;
  *length = sc.ticks;
  *armed = sc.armed_from_call >= 0 ? sc.probe_calls >= sc.armed_from_call : sc.armed;
  return sc.armed ? 0 : -1;
}

looper_env env = {
    .render = stock_render,
    .push = stock_push,
    .pulse = stock_pulse,
    .tick_to_frame = tick_to_frame,
    .tseq_take = take,
    .tseq_loop_now = loop_now,
    .tseq_probe_t = probe,
    .tseq_rec = [] { return static_cast<void*>(&sc.looper); },
    .tseq_label_shown = [] { return int(sc.label); },
    .tseq_pad_gain = [] { return 0.5f; },
    .tseq_pad_instr = [](uintptr_t*) { return uintptr_t(sc.instr); },
    .toseq_on = [] { return int(sc.toseq); },
    .looper_on = [] { return int(sc.looper_on); },
    .playhead = [] { return int64_t(0); },
    .playback_buffer = [] { return uint32_t(384); },
    .xruns = nullptr,
    .now_ms = [] { return sc.ms; },
};

class Looper : public ::testing::Test {
 public:
  void SetUp() override {
    looper_reset_for_tests();
    sc = script{};
    looper_use(&env, 0);
  }
  void TearDown() override { looper_reset_for_tests(); }

  // Length in frames of the scripted loop.
  long loop() const { return long(tick_to_frame(sc.ticks)); }

  // One block at the Looper's position: pulses at the loop points it reaches, the block, the
  // render into the output ring and a worker cycle (blocks stand in for the 20 ms).
  void block(bool pulses = true) {
    float left[kBlock], right[kBlock];
    for (long i = 0; i < kBlock; i++) left[i] = right[i] = input_at(sc.looper.record_position + i);
    float* buffers[2] = {left, right};
    stock_audio_block in{2, int32_t(kBlock), 0, buffers};
    long lp = loop();
    for (int64_t t = (position + lp - 1) / lp * lp; pulses && t < position + kBlock; t += lp) looper_pulse(&sc.looper, 0, t);
    looper_ar(&sc.looper, &in, position, kBlock);
    looper_render(0x20000);
    const float* ring = looper_ring();
    looper_dbg_out(ring + (position % kLooperOutFrames) * 2, 14, 2, kBlock);  // the block as it goes out
    for (long i = 0; i < kBlock; i++) out.push_back(ring[((position + i) % kLooperOutFrames) * 2]);
    position += kBlock;
    sc.ms += 3;
    looper_cycle();
  }
  void blocks(long n, bool pulses = true) {
    for (long i = 0; i < n; i++) block(pulses);
  }
  // The take starts now and its first pass lasts one loop.
  void record_one_pass() {
    sc.armed = 1;
    sc.recording = true;
    sc.looper.record_position = 0;
    sc.looper.takes++;
    long lp = loop();
    while (sc.looper.record_position < lp) block();
    sc.recording = false;
  }

  int64_t position = 0;
  std::vector<float> out;  // the output ring's left channel, frame by frame
};

TEST_F(Looper, TakeLengths) {
  struct row {
    long ticks;
    double bpm;
    float rate;
    long length;
  } rows[] = {
      {15360, 120, 44100, 352800},       // four bars at 120
      {960, 300, 44100, 8820},           // one beat at 300
      {21168000, 11025, 44100, 5292000},  // exactly two minutes: played
      {21168004, 11025, 44100, -1},       // one frame more: not
      {0, 120, 44100, -1},
      {960, 0, 44100, -1},
      {960, 120, 7999, -1},
      {960, 120, 192001, -1},
  };
  for (const row& r : rows) EXPECT_EQ(looper_take_length(r.ticks, r.bpm, r.rate), r.length) << r.ticks << " " << r.bpm;
}

TEST_F(Looper, RingIsSizedKeptAndReplaced) {
  EXPECT_EQ(looper_ring_prepare(&sc.looper, 15360, 120), 1);
  EXPECT_EQ(looper_view_now().ring_frames, 352802);
  EXPECT_NE(log_text().find("looper: ring 352802 frames (2.8 MB, L=352800)\n"), std::string::npos);
  EXPECT_EQ(looper_ring_prepare(&sc.looper, 960, 300), 1);
  EXPECT_EQ(looper_view_now().ring_frames, 26146) << "the smallest ring";

  // at 2756.25 bpm a tick is a frame: a ready ring of 400,000 frames
  ASSERT_EQ(looper_ring_prepare(&sc.looper, 399998, 2756.25), 1);
  ASSERT_EQ(looper_view_now().ring_frames, 400000);
  const float* ring = looper_take_frames();
  EXPECT_EQ(looper_ring_prepare(&sc.looper, 299998, 2756.25), 1);
  EXPECT_EQ(looper_take_frames(), ring) << "kept for a take needing 300,000 frames";
  EXPECT_EQ(looper_ring_prepare(&sc.looper, 150000, 2756.25), 1);
  EXPECT_EQ(looper_view_now().ring_frames, 150002) << "replaced: 400,000 > 2 x 150,002";

  // refused without both settings, for a take over two minutes, or with a bad rate
  sc.looper_on = false;
  EXPECT_EQ(looper_ring_prepare(&sc.looper, 15360, 120), 0);
  sc.looper_on = true;
  EXPECT_EQ(looper_ring_prepare(&sc.looper, 21168004, 11025), 0);
  sc.looper.rate = 0;
  EXPECT_EQ(looper_ring_prepare(&sc.looper, 15360, 120), 0);
  EXPECT_EQ(looper_view_now().ring_frames, 150002);
}

TEST_F(Looper, IdleRingIsReleasedAfterFiveSecondsUnlessARecordingStarts) {
  ASSERT_EQ(looper_ring_prepare(&sc.looper, 960, 300), 1);
  for (; sc.ms < 4980; sc.ms += 20) looper_cycle();
  EXPECT_EQ(looper_view_now().ring_state, 1) << "not yet";
  sc.ms += 20;
  looper_cycle();
  sc.ms += 20;
  looper_cycle();
  EXPECT_EQ(looper_view_now().ring_state, 0);
  EXPECT_EQ(looper_view_now().ring_frames, 0);

  // a recording that starts during the release check keeps the ring
  ASSERT_EQ(looper_ring_prepare(&sc.looper, 960, 300), 1);
  sc.armed_from_call = 1 << 30;
  for (int i = 0; i < 260; i++, sc.ms += 20) {
    sc.armed_from_call = sc.probe_calls + 2;  // the cycle's first look sees none, the check sees one
    looper_cycle();
  }
  EXPECT_EQ(looper_view_now().ring_state, 1);

  // while To Seq's label shows with both settings on, the ring follows the loop and stays
  sc.armed_from_call = -1;
  sc.label = true;
  for (int i = 0; i < 300; i++, sc.ms += 20) looper_cycle();
  EXPECT_EQ(looper_view_now().ring_state, 1);
  EXPECT_EQ(looper_view_now().ring_frames, 352802) << "sized for the loop";
}

// Four bars at 120 bpm: the first pass is recorded, then played back where the loop's pulses
// place it, and To Seq's note leads to the hand-off.
TEST_F(Looper, FourBarTakePlaysInStepWithTheLoop) {
  ASSERT_EQ(looper_ring_prepare(&sc.looper, sc.ticks, sc.bpm), 1);
  const long lp = loop();
  ASSERT_EQ(lp, 352800);
  record_one_pass();
  EXPECT_EQ(looper_view_now().generation, 1);
  EXPECT_EQ(looper_view_now().ring_state, 2);
  blocks(2);
  ASSERT_EQ(looper_view_now().mode, 2) << "the first pass ended";
  blocks(lp / kBlock);
  EXPECT_EQ(looper_active(), 1);
  EXPECT_FLOAT_EQ(looper_gain(), 0.5f);
  // the frame played at o is the take's frame o - t + R (R = 384 + 12 of the playback buffer)
  long o = lp + 100000;
  ASSERT_LT(size_t(o), out.size());
  for (long k = o; k < o + 50; k++) EXPECT_NEAR(out[size_t(k)], input_at((k - lp + 396) % lp), 1e-5) << k;
  long shift = 0, d = 0, r = 0;
  ASSERT_EQ(looper_take_shift(&sc.looper, &shift, &d, &r), 1);
  EXPECT_EQ(shift, -463);
  EXPECT_EQ(r, 463);
  EXPECT_EQ(looper_take_shift(&out, &shift, &d, &r), 0) << "another Looper";

  // To Seq adds the take's note: the next loop point is the hand-off, with no crossfade at once
  EXPECT_EQ(looper_note_added(1), 1);
  blocks(lp / kBlock + 2);
  looper_view v = looper_view_now();
  EXPECT_EQ(v.mode, 0);
  EXPECT_EQ(v.reason, 1);
  EXPECT_EQ(v.ring_state, 1) << "the ring is ready for the next take";
  EXPECT_EQ(looper_note_added(1), 1) << "ended by the hand-off";
  EXPECT_EQ(looper_note_added(0), 0);
  EXPECT_EQ(looper_active(), 0);
  EXPECT_EQ(out.back(), 0.0f);
}

TEST_F(Looper, HandOffFadesTheTakesVoices) {
  sc.ticks = 960;
  sc.bpm = 300;
  fake_voice voices[3] = {{"take", 0, 0, 0}, {"take", 500, 0, 0}, {"other", 0, 0, 0}};
  fake_instr instr{{}, "take", voices, 3};
  sc.instr = &instr;
  if (FILE* f = fopen("/tmp/looper.xf", "w")) {
    fputs("256\n", f);
    fclose(f);
  }
  looper_use(&env, 1);  // the crossfade file is read with verbose logging
  ASSERT_EQ(looper_ring_prepare(&sc.looper, sc.ticks, sc.bpm), 1);
  record_one_pass();
  blocks(2 * loop() / kBlock);
  ASSERT_EQ(looper_view_now().mode, 2);
  looper_note_added(1);
  blocks(loop() / kBlock + 4);
  EXPECT_EQ(voices[0].fade, 256) << "the voice that plays the take from its start";
  EXPECT_EQ(voices[1].fade, 0);
  EXPECT_EQ(voices[2].fade, 0);
  EXPECT_EQ(looper_view_now().reason, 1);
  remove("/tmp/looper.xf");

  // the verbose log: the crossfade, the phase, the end of the take and the blocks around each change
  if (FILE* f = fopen("/tmp/looper.dump", "w")) fclose(f);
  looper_cycle();
  std::string log = log_text();
  for (const char* line : {"looper: crossfade 256 frames\n", "looper: take 1 L=8820 (ticks=960 bpm=300.000 rate=44100)",
                           "looper: take 1 phase T=0 T_s=0 seqpos0=0 D=0 R=396 (alsa buffer 384) voice 0 s=-463\n",
                           "looper: take 1 playback off reason=1 handoff=1 ", "looper: dbg ev=1 blk 0 fr 0: [+0 d2=",
                           "looper: dbg ev=4 blk ", "looper: dbg ev=8 blk ", "looper: dump "})
    EXPECT_NE(log.find(line), std::string::npos) << line << log;
  long frames = long(position);
  EXPECT_EQ(read_file("/tmp/looper-out.f32").size(), size_t(frames) * 4) << "every sample captured";
  EXPECT_NE(access("/tmp/looper.dump", F_OK), 0) << "the request is taken";
}

TEST_F(Looper, StopReasons) {
  sc.ticks = 960;
  sc.bpm = 300;  // 8,820 frames
  struct row {
    const char* what;
    int reason;
    void (*act)(Looper&);
  } rows[] = {
      {"To Seq stops recording during the first pass", 2,
       [](Looper& t) {
         sc.armed = 1;
         sc.recording = true;
         sc.looper.record_position = 0;
         t.blocks(40);
         sc.armed = 0;
         t.blocks(4);
       }},
      {"no hand-off within four pulses", 3,
       [](Looper& t) {
         t.record_one_pass();
         t.blocks(7 * t.loop() / kBlock);
       }},
      {"no pulse for a take length and two blocks", 4,
       [](Looper& t) {
         t.record_one_pass();
         t.blocks(t.loop() / kBlock);
         t.blocks(t.loop() / kBlock + 4, false);
       }},
      {"a take over two minutes", 5,
       [](Looper& t) {
         sc.ticks = 21168004;
         sc.bpm = 11025;
         sc.armed = 1;
         sc.recording = true;
         sc.looper.record_position = 0;
         t.blocks(4);
       }},
      {"a length never known", 5,
       [](Looper& t) {
         sc.take_known = false;
         sc.armed = 1;
         sc.recording = true;
         sc.looper.record_position = 0;
         t.blocks(22051 / kBlock + 2);
       }},
      {"a new take begins", 6,
       [](Looper& t) {
         t.record_one_pass();
         t.blocks(t.loop() / kBlock);
         sc.recording = true;
         sc.looper.record_position = 0;
         t.blocks(4);
       }},
  };
  for (const row& r : rows) {
    SetUp();
    sc.ticks = 960;
    sc.bpm = 300;
    ASSERT_EQ(looper_ring_prepare(&sc.looper, sc.ticks, sc.bpm), 1) << r.what;
    r.act(*this);
    blocks(3);  // a fade-out ends
    looper_view v = looper_view_now();
    EXPECT_EQ(v.reason, r.reason) << r.what;
    EXPECT_EQ(v.mode, 0) << r.what;
    EXPECT_EQ(v.ring_state, 1) << r.what << ": the ring is ready again";
    EXPECT_EQ(looper_active(), 0) << r.what;
    out.clear();
    position = 0;
  }
  EXPECT_NE(log_text().find("L=5292001 (ticks=21168004 bpm=11025.000 rate=44100) ring=2 gain=0.500 -- over 2 min: no "
                            "playback\n"),
            std::string::npos);
}

// What the stock hands the hooks is never trusted: odd pushes and blocks are dropped and counted.
TEST_F(Looper, HooksDropWhatDoesNotFit) {
  static float left[8] = {1, 1, 1, 1, 1, 1, 1, 1};
  static float* mono[1] = {left};
  static stock_audio_block in{1, 8, 0, mono};
  static int64_t start, count;
  looper_env e = env;
  // inside the stock render of an 8-frame block, the Looper pushes twice
  e.render = [](void* looper, void*, int64_t, long frames) -> long {
    looper_push(looper, &in, start, count);
    looper_push(looper, &in, start, count);
    return frames;
  };
  struct row {
    int64_t start, count;
    bool taken;
  } rows[] = {{-1, 4, false}, {0, 0, false}, {4, 5, false}, {0, 8, true}};
  for (const row& r : rows) {
    looper_reset_for_tests();
    looper_use(&e, 0);
    start = r.start;
    count = r.count;
    looper_ar(&sc.looper, &in, 0, 8);
    EXPECT_EQ(looper_view_now().extra_push, r.taken ? 1u : 0u) << r.start << "+" << r.count;
  }
  // a block over 4096 frames passes straight to the stock; more than 3 pending slots drop the oldest
  EXPECT_EQ(looper_ar(&sc.looper, &in, 0, 4097), 4097);
  EXPECT_EQ(looper_view_now().extra_push, 1u) << "not caught";
  for (int i = 0; i < 4; i++) looper_ar(&sc.looper, &in, 0, 8);
  EXPECT_EQ(looper_view_now().qdrop, 1u);
}

}  // namespace
