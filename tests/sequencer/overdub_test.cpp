/*
 * Drives the overdub code through a take's life over fake stock objects: the stop decides on a
 * fold job, the load folds the take's file and preload to one loop, and the trim then moves the
 * region's end. These three must run in that order, since each uses what the one before left
 * behind. Other tests cover B3 and the cycle, which keep the Looper setting, K2's mode and the
 * label in step. The fake stock functions read and write one global world, which is built anew
 * before each case.
 */
#include "sequencer/overdub.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/builds/layout.h"
#include "sequencer/overdub_state.h"
#include "tests/core/log_capture.h"
#include "tests/fake_object.h"
#include "tests/sequencer/wav_fixture.h"
#include "tests/temp_folder.h"

namespace {

namespace L = stock_layout;

// 96 ticks at 120 bpm and 44.1 kHz
constexpr int64_t kLoop = 2205;

struct slice_like {
  int32_t start, end, loop;
};
static_assert(sizeof(slice_like) == L::slice_size);

// What the fake stock answers and what it was told. The defaults describe a take that gets folded:
// To Seq and Looper on, armed, with its phase known.
struct world {
  int toseq = 1, overdub = 1, armed = 1, label = 1, question = 0;
  // At 960 ticks a beat this is a tenth of a beat: 0.05 s at 120 bpm, or 2205 frames at 44.1 kHz,
  // the value of kLoop.
  long ticks = 96;
  double bpm = 120;
  // The result of take_shift: 1 when the take's phase s is known, 0 when it isn't.
  int k = 1;
  long s = 0, T = 0, S = 0, rebase_frames = -1, rebased_to = -1;
  // -1 means no pad to layer on; a pad number asks for its sample as the base.
  int base_pad = -1;
  fake_object<0x900> recorder, looper;
  fake_object<64> record, meta, loader, file;
  uintptr_t pad_instr = 0;
  std::function<void()> while_setting;  // the module thread between B3's steps
  fake_object<512> instr;
  fake_object<128> sample, sample2;
  fake_object<64> kfx, props, k2;
  std::vector<slice_like> slices;
  // The fake sample holds a pointer to this text, so a test that assigns a new path must store the
  // pointer again.
  std::string sample_path = "/data/base.wav";
  // Closures are kept and not run, so a test decides when the posted work happens and can act
  // while it is still pending.
  std::vector<ui_closure> posted;
  std::vector<int> shown;
};
world* w;

// The members are plain function pointers, which lambdas can fill only without captures; that is
// why they reach their state through the global w.
overdub_stock fake() {
  overdub_stock s{};
  s.toseq = [] { return w->toseq; };
  s.overdub = [] { return w->overdub; };
  // The hook runs after the setting has changed but before the caller goes on, which is where
  // another thread could see the Looper on and K2 not yet moved.
  s.set_overdub = [](int on) {
    w->overdub = on;
    if (w->while_setting) w->while_setting();
  };
  s.take = [](void** looper, long* ticks, double* bpm) {
    *looper = reinterpret_cast<void*>(w->looper.at());
    *ticks = w->ticks;
    *bpm = w->bpm;
    return w->armed;
  };
  s.base_pad = [] { return w->base_pad; };
  s.probe_t = [](long* start, long* length, int* armed) {
    *start = w->S;
    *length = 0;
    *armed = 1;
    return w->T;
  };
  s.rebase_t = [](long tick) { w->rebased_to = tick; };
  s.label_shown = [] { return w->label; };
  // 7 and 9 are fillers that no test here checks; s and the result are what the cases vary.
  s.take_shift = [](void*, long* s, long* d, long* r) {
    *s = w->s;
    *d = 7;
    *r = 9;
    return w->k;
  };
  s.rebase = [](void*, long, long) { return w->rebase_frames; };
  s.question = [] { return w->question; };
  s.pad_instr = [](uintptr_t*) { return w->pad_instr; };
  s.knobfx = [] { return w->kfx.at(); };
  s.post = [](ui_closure* c) { w->posted.push_back(*c); };
  s.responder_enable = [](uintptr_t object, int value) {
    if (object == w->k2.at()) w->k2.put<uint8_t>(L::k2_mode, uint8_t(value));
  };
  // Only overlay 11, the label, is recorded, so other overlay calls don't disturb the expected
  // lists.
  s.overlay_update = [](int id, const uint32_t*, int show) {
    if (id == 11) w->shown.push_back(show);
    return 0;
  };
  s.now_ms = [] { return int64_t(1000); };
  return s;
}
overdub_stock stock = fake();

// Stores begin and end pointers as a vector would; the slices live in the world, so the pointers
// hold until the next reset or call.
void set_slices(int count) {
  w->slices.assign(size_t(count), {0, 1, 0});
  w->sample.put(L::sample_slices, uintptr_t(w->slices.data()));
  w->sample.put(L::sample_slices + 8, uintptr_t(w->slices.data() + count));
}

class Overdub : public TempFolder {
 protected:
  void SetUp() override {
    TempFolder::SetUp();
    reset();
  }
  // Destroys the world and builds a new one in the same static storage, so table rows can start
  // afresh inside one test. The module's own state is reset as well, since it would otherwise keep
  // a job that points at the old contents.
  void reset() {
    static world fresh_world;
    fresh_world.~world();
    new (&fresh_world) world();
    w = &fresh_world;
    overdub_reset_for_tests();
    overdub_use(&stock);
    // The looper must name the recorder that stops; the row "another recorder" breaks this link
    // and gets no job.
    w->looper.put(L::looper_recorder, w->recorder.at());
    w->record.put(L::takerec_meta, w->meta.at());
    w->record.put(L::takerec_file, w->file.at());
    w->record.put(L::takerec_loader, w->loader.at());
    // The loader and the record share one meta, by which the fold knows that the file being loaded
    // belongs to the take.
    w->loader.put(L::takeloader_meta, w->meta.at());
    w->meta.put<uint32_t>(L::takemeta_channels, 2);
    w->meta.put<int32_t>(L::takemeta_rate, 44100);
    w->meta.put<int32_t>(L::takemeta_bits, 32);
    // the base pad's instrument, its first layer's sample
    w->pad_instr = w->instr.at();
    w->instr.put(L::instr_layer_samples, w->sample.at());
    // Exactly one loop long, the length at which a pad's old sample can serve as the base of a
    // layer.
    w->sample.put<int64_t>(L::sample_frames, kLoop);
    w->sample.put(L::sample_path + L::string_data, uintptr_t(w->sample_path.c_str()));
    w->kfx.put(L::knobfx_recording, w->props.at());
    w->props.put(L::recprops_looper_k2, w->k2.at());
  }
  void take(int64_t n) { w->record.put<int64_t>(L::takerec_frames, n); }
};

// Each row starts from the defaults and changes what its name says. With the phase known, a take
// of at least one loop folds, and a shorter one gives a job without a fold. With the phase
// unknown, only a take longer than the loop gives a job, and s is then 0. The base path is filled
// for an absolute path to a one-loop sample with at most one slice and no second layer; otherwise
// it is empty and the take replaces the sample.
TEST_F(Overdub, StopMakesTheFoldJobTheTakeAsks) {
  struct row {
    const char* name;
    void (*set)();
    int64_t n;
    bool job;
    int fold;
    // s is set to 55 to show that a phase reported as unknown is ignored: the job's s must be 0.
    int64_t s;
    const char* base;
  } rows[] = {
      {"one loop, phase known", [] { w->s = 100; }, kLoop, true, 1, 100, ""},
      {"phase unknown, not longer", [] { w->k = 0; }, kLoop, false, 0, 0, ""},
      {"phase unknown, longer", [] { w->k = 0, w->s = 55; }, kLoop * 5 / 2, true, 1, 0, ""},
      {"negative phase, shorter", [] { w->s = -50; }, kLoop - 10, true, 0, -50, ""},
      {"negative phase past the take", [] { w->s = -3000; }, kLoop - 10, false, 0, 0, ""},
      {"Looper off: one loop only folds", [] { w->overdub = 0; }, kLoop * 2, false, 0, 0, ""},
      {"rate below 8 kHz", [] { w->meta.put<int32_t>(L::takemeta_rate, 7999); }, kLoop, false, 0, 0, ""},
      {"rate above 192 kHz", [] { w->meta.put<int32_t>(L::takemeta_rate, 192001); }, kLoop, false, 0, 0, ""},
      {"no tempo", [] { w->bpm = 0; }, kLoop, false, 0, 0, ""},
      {"To Seq off", [] { w->toseq = 0; }, kLoop, false, 0, 0, ""},
      {"not armed", [] { w->armed = 0; }, kLoop, false, 0, 0, ""},
      {"another recorder", [] { w->looper.put(L::looper_recorder, uintptr_t(1)); }, kLoop, false, 0, 0, ""},
      {"a chopped take", [] {
         static slice_like chop[1];
         w->recorder.put(L::recorder_slices_begin, uintptr_t(chop));
         w->recorder.put(L::recorder_slices_end, uintptr_t(chop + 1));
       },
       kLoop, false, 0, 0, ""},
      {"layer on a one-loop sample", [] { w->base_pad = 3; }, kLoop, true, 1, 0, "/data/base.wav"},
      {"layer, one slice", [] { w->base_pad = 3, set_slices(1); }, kLoop, true, 1, 0, "/data/base.wav"},
      {"layer on a longer sample", [] { w->base_pad = 3, w->sample.put<int64_t>(L::sample_frames, kLoop + 1); }, kLoop,
       true, 1, 0, ""},
      {"layer on a second layer", [] { w->base_pad = 3, w->instr.put(L::instr_layer_samples + 8, w->sample2.at()); },
       kLoop, true, 1, 0, ""},
      {"layer on an empty pad", [] { w->base_pad = 3, w->instr.put(L::instr_layer_samples, uintptr_t(0)); }, kLoop,
       true, 1, 0, ""},
      {"layer, no instrument", [] { w->base_pad = 3, w->pad_instr = 0; }, kLoop, true, 1, 0, ""},
      {"layer, relative path", [] { w->base_pad = 3, w->sample_path = "data/base.wav";
         w->sample.put(L::sample_path + L::string_data, uintptr_t(w->sample_path.c_str())); },
       kLoop, true, 1, 0, ""},
      {"layer with phase unknown", [] { w->base_pad = 3, w->k = 0; }, kLoop, false, 0, 0, ""},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    reset();
    r.set();
    take(r.n);
    overdub_h_stop(w->recorder.at(), w->record.at());
    const overdub_job& j = overdub_job_now();
    EXPECT_EQ(j.record != 0, r.job);
    // Without a job the remaining fields have no expected values.
    if (!r.job) continue;
    EXPECT_EQ(j.L, kLoop);
    EXPECT_EQ(j.n, r.n);
    EXPECT_EQ(j.fold, r.fold);
    EXPECT_EQ(j.s, r.s);
    EXPECT_STREQ(j.base, r.base);
  }
  reset();
  // Two slices mean the old sample was chopped, so it is replaced even though its length fits.
  set_slices(2);
  w->base_pad = 3;
  take(kLoop);
  overdub_h_stop(w->recorder.at(), w->record.at());
  EXPECT_STREQ(overdub_job_now().base, "");
  EXPECT_EQ(log_lines("old sample frames=2205 L=2205 slices=2 -- replace").size(), 1u);
}

// The take began at tick 500 and the loop starts at tick 384. Rebasing reports a shift of 300
// frames, which is added to the phase: 10 + 300 = 310.
TEST_F(Overdub, AnOverlongTakeFromTheLoopStartMovesItsPhase) {
  w->T = 500;
  w->S = 384;
  w->s = 10;
  w->rebase_frames = 300;
  take(kLoop * 2);
  overdub_h_stop(w->recorder.at(), w->record.at());
  EXPECT_EQ(overdub_job_now().s, 310);
  EXPECT_EQ(w->rebased_to, 384);
  EXPECT_EQ(log_lines("overdub: loop on the loop start: T=500 -> S=384 (+300 frames)").size(), 1u);
}

TEST_F(Overdub, TheLoadFoldsTheTakeAndTheRegionEndsAtTheLoop) {
  // 2205 x 5 / 2 is 5512 in whole numbers: two full loops and 1102 frames of a third.
  const int64_t n = kLoop * 5 / 2;
  std::vector<double> samples(size_t(n) * 2, 0.25);
  write("take.wav", wav_bytes(wav_format(3, 2, 32), samples));
  std::string take_path = path("take.wav");
  w->file.put(L::string_data, uintptr_t(take_path.c_str()));
  std::vector<float> preload(size_t(n) * 2, 0.25f);
  // Begin, end and capacity of the take's preload, laid out as a vector. The fold works in place
  // and only moves the end.
  w->record.put(L::takerec_data_begin, uintptr_t(preload.data()));
  w->record.put(L::takerec_data_end, uintptr_t(preload.data() + preload.size()));
  w->record.put(L::takerec_data_cap, uintptr_t(preload.data() + preload.size()));
  w->meta.put<int64_t>(L::takemeta_frames, n);
  // An unknown phase puts the fold's start at frame 0, which keeps the sums below easy to follow.
  w->k = 0;
  take(n);
  overdub_h_stop(w->recorder.at(), w->record.at());
  // another loader's file is not the job's
  fake_object<64> other;
  overdub_h_fold(other.at(), w->file.at());
  // A load by another loader must leave the job in place for the right one.
  ASSERT_NE(overdub_job_now().record, 0u);
  overdub_h_fold(w->loader.at(), w->file.at());
  EXPECT_EQ(overdub_job_now().record, 0u);
  int64_t meta_frames;
  memcpy(&meta_frames, w->meta.bytes + L::takemeta_frames, 8);
  EXPECT_EQ(meta_frames, kLoop);
  uintptr_t end;
  memcpy(&end, w->record.bytes + L::takerec_data_end, 8);
  EXPECT_EQ(end, uintptr_t(preload.data() + kLoop * 2));
  // The samples are interleaved stereo, so index 2205 is the right channel of frame 1102. Frames
  // 1102 and 3307 of the take land there, while 5512 is already past its end: 2 x 0.25 = 0.5.
  // Frames before 1102 get a third pass.
  EXPECT_FLOAT_EQ(preload[size_t(kLoop)], 0.5f);  // the middle of the loop: two passes
  EXPECT_EQ(wav_samples(wav_read_file(take_path), 3, 32).size(), size_t(kLoop) * 2);
  constexpr int reg = L::make_slice_end_reg;
  uint64_t regs[10] = {};
  // The region's end is the last frame and not one past it, so 5511 has to become 2204.
  regs[reg] = uint64_t(n - 1);
  overdub_h_trim(regs);
  EXPECT_EQ(regs[reg], uint64_t(kLoop - 1));
  regs[reg] = 77;
  overdub_h_trim(regs);  // once only
  EXPECT_EQ(regs[reg], 77u);
  EXPECT_EQ(log_lines("overdub: trim end 5511 -> 2204 (n-1=5511)").size(), 1u);
}

TEST_F(Overdub, ALoadTheFoldRefusesLeavesTheStockRecord) {
  write("take.wav", "not a wav file at all, but long enough to be read as one......");
  std::string take_path = path("take.wav");
  w->file.put(L::string_data, uintptr_t(take_path.c_str()));
  w->meta.put<int64_t>(L::takemeta_frames, kLoop);
  take(kLoop);
  overdub_h_stop(w->recorder.at(), w->record.at());
  overdub_h_fold(w->loader.at(), w->file.at());
  int64_t meta_frames;
  memcpy(&meta_frames, w->meta.bytes + L::takemeta_frames, 8);
  EXPECT_EQ(meta_frames, kLoop);
  EXPECT_EQ(log_lines(": not RIFF/WAVE -- stock").size(), 1u);
  uint64_t regs[10] = {};
  // The refused fold leaves nothing for the trim to do, so the stock's end must come through
  // unchanged.
  regs[L::make_slice_end_reg] = 99;
  overdub_h_trim(regs);
  EXPECT_EQ(regs[L::make_slice_end_reg], 99u);
  // a relative path and another meta are refused before the file is opened
  w->file.put(L::string_data, uintptr_t("take.wav"));
  // A new stop gives this refusal a job of its own to refuse.
  overdub_h_stop(w->recorder.at(), w->record.at());
  overdub_h_fold(w->loader.at(), w->file.at());
  // The message contains the address of the file object, so the expected text is put together at
  // run time.
  char no_path[80];
  snprintf(no_path, sizeof no_path, "overdub: no WAV path (file=%p) -- stock", reinterpret_cast<void*>(w->file.at()));
  EXPECT_EQ(log_lines(no_path).size(), 1u);
  w->file.put(L::string_data, uintptr_t(take_path.c_str()));
  // An address that isn't the record's meta; the path is valid again, so the meta alone causes the
  // refusal.
  w->loader.put(L::takeloader_meta, uintptr_t(8));
  overdub_h_stop(w->recorder.at(), w->record.at());
  overdub_h_fold(w->loader.at(), w->file.at());
  EXPECT_EQ(log_lines("is not the take meta").size(), 1u);
}

// Follows three presses: on posts a closure for K2, off posts none, and on again relies on the
// closure still waiting, so one is posted in total. K2 moves from Seq (1) to Free (0) only when
// the closure runs.
TEST_F(Overdub, B3TurnsTheLooperOnAndK2ToFree) {
  w->overdub = 0;
  w->k2.put<uint8_t>(L::k2_mode, 1);
  EXPECT_EQ(overdub_note(14, 100), 1);
  EXPECT_EQ(overdub_note(14, 0), 1);  // its release
  EXPECT_EQ(w->overdub, 1);
  ASSERT_EQ(w->posted.size(), 1u);
  EXPECT_EQ(overdub_note(14, 100), 1);  // off again: no closure
  overdub_note(14, 0);
  EXPECT_EQ(w->overdub, 0);
  EXPECT_EQ(overdub_note(14, 100), 1);  // on, with the first closure still in flight
  overdub_note(14, 0);
  EXPECT_EQ(w->posted.size(), 1u);
  w->posted[0].invoker(w->posted[0].captured);
  EXPECT_EQ(w->k2.bytes[L::k2_mode], 0);
  EXPECT_EQ(log_lines("overdub: Looper on, K2 Seq -> Free (now 0)").size(), 1u);
  // elsewhere B3 is the stock's
  w->label = 0;
  EXPECT_EQ(overdub_note(14, 100), 0);
  w->label = 1;
  w->question = 1;
  EXPECT_EQ(overdub_note(14, 100), 0);
  EXPECT_EQ(overdub_note(13, 100), 0);
}

// The cycle turns the Looper off when it finds K2 on Seq, and right after B3's first step it finds
// just that. The press must still win: the Looper stays on, and the closure then frees K2.
TEST_F(Overdub, B3EndsWithK2FreeWhenTheThreadRunsBetweenItsSteps) {
  w->overdub = 0;
  w->k2.put<uint8_t>(L::k2_mode, 1);
  w->while_setting = [] { overdub_cycle(); };
  EXPECT_EQ(overdub_note(14, 100), 1);
  w->while_setting = nullptr;
  EXPECT_EQ(w->overdub, 1);
  ASSERT_EQ(w->posted.size(), 1u);
  w->posted[0].invoker(w->posted[0].captured);
  EXPECT_EQ(w->k2.bytes[L::k2_mode], 0);
  // Once K2 is free, an ordinary cycle has no reason to turn the Looper off.
  overdub_cycle();
  EXPECT_EQ(w->overdub, 1);
}

// The label is shown once over two cycles, again after the Looper setting changes, and hidden once
// when label_shown turns 0; cycles without a change add nothing to the list.
TEST_F(Overdub, TheThreadTurnsTheLooperOffOnK2SeqAndKeepsTheLabel) {
  overdub_cycle();
  overdub_cycle();
  EXPECT_EQ(w->shown, (std::vector<int>{1}));
  w->k2.put<uint8_t>(L::k2_mode, 1);
  overdub_cycle();
  EXPECT_EQ(w->overdub, 0);
  EXPECT_EQ(w->shown, (std::vector<int>{1, 1}));  // the setting changed
  w->label = 0;
  overdub_cycle();
  overdub_cycle();
  EXPECT_EQ(w->shown, (std::vector<int>{1, 1, 0}));
}

}  // namespace
