/*
 * Covers the gap between the end of a To Seq recording and the moment the sequencer's own voices
 * play it: the Looper's audio goes into a loop-length ring and sounds from there until a hand-off
 * pulse. The wraps looper_ar, looper_push and looper_pulse run the stock calls and note blocks and
 * pulses; looper_render then drains the slots through render_slot into out_ring. A worker calls
 * looper_cycle, which maps the ring and measures length and phase. Both sides meet in atomic words
 * stamped with the take's generation, and ring_state decides who may touch the ring.
 */
#include "audio/looper.h"

#include <errno.h>
#include <math.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

#include "audio/tuner/tuner_tap.h"
#include "core/bklog.h"
#include "core/builds/layout.h"
#include "core/peek.h"
#include "core/safefile.h"

namespace L = stock_layout;

namespace {

constexpr uint32_t kSlots = 4, kSlotFrames = 4096;
constexpr int kPulses = 16;
constexpr long kLate = 67;         // frames between a pulse and the sample it places
constexpr long kEdge = 88;         // fade-in and fade-out of the recorded pass
constexpr long kMeasureBy = 22051;  // captured frames by which length and phase must be known
// A pulse on the take's start tick counts as the hand-off only from this many frames after the
// take's first block, so that a pulse close to the start of recording isn't mistaken for the loop
// coming round.
constexpr long kHandoffAfter = 1024;
// kMaxXf has to fit the weights table: with 64-frame steps, 441 frames reach full weight at step
// 448, which starts at entry 448 at the latest, inside the 512 entries.
constexpr int kMaxXf = 441, kMaxVoices = 8;
constexpr float kFadeStep = 1.0f / 220;
constexpr uint32_t kIdleMs = 4979;
constexpr long kDbgSamples = 2097152;
// Ring ownership: start_take moves kReady to kInUse, end_playback gives it back, and mapping or
// unmapping is done under kChanging. The moves out of kReady are compare-exchanges, so a take and
// the worker can't both win the ring.
enum { kNone = 0, kReady = 1, kInUse = 2, kChanging = 3 };
enum { kOff = 0, kFirstPass = 1, kPlaying = 2 };
enum { kWindowPassed = 1, kToSeqStopped = 2, kNoHandoff = 3, kNoPulse = 4, kBadLength = 5, kNewTake = 6 };

// One render call of a Looper. looper_ar fills in the call's data and looper_push the audio;
// filled stays 0 when no usable push came during the call, which render_slot reads as the end of
// the first pass.
struct capture_slot {
  void* looper;
  int64_t position;
  uint32_t frames;
  int32_t counter_before, counter_after, filled;
  int64_t start, count, looper_position;
  int32_t changed;
  float audio[kSlotFrames * 2];
};
static_assert(sizeof(capture_slot) == 32832);

struct pulse_entry {
  int64_t sample, tick;
};

const looper_env* env;
int verbose;

// ---- the audio thread's own state ----
capture_slot slots[kSlots];
// Free-running counts, reduced modulo kSlots only for indexing. Their unsigned difference stays
// right when they wrap, since 4 divides 2^32.
uint32_t produced, consumed;
// Set only while looper_ar is inside the stock render call; it tells looper_push which slot the
// pushed audio belongs to.
capture_slot* current;
pulse_entry pulses[kPulses];
uint32_t pulses_head, pulses_read;

float out_ring[kLooperOutFrames * 2];
std::atomic<uint32_t> written;
// Zero frames written since playback last wrote to out_ring. At kLooperOutFrames the whole ring is
// silent and write_silence has nothing left to store.
uint32_t silence_written;

// The take being played (audio thread), with what the worker and To Seq share as atomic words.
struct take_state {
  // The mode is the audio thread's own copy; mode_word repeats it for other threads. Every change
  // of mode has to update both.
  int mode;
  // The fade moves towards target by kFadeStep per played frame. A target of 0 means the take is
  // on its way out, and it ends once fade gets there.
  float fade, target;
  long recorded;      // frames of the take captured so far
  long first_end;     // where the first pass ended (mode 2)
  long folded_for;    // the length the early frames were folded into
  long since_pulse;   // frames since the last counted pulse
  bool pulse_seen;
  long loop;          // the measured loop length in frames, 0 unknown
  int pulses_no_handoff;
  int64_t handoff;    // hand-off frame h, -1 none
  long cross;         // d
  long captured;      // frames of the first pass seen, for the measuring deadline
  int64_t first_block;  // Looper position of the take's first block
  int gen;            // the generation this take began as
  long length;        // L, once the worker measured it
  bool shift_known;
  long shift;
};
take_state take;

// Each stamp names the generation its values belong to. Writers store the values first and the
// stamp last, so a reader that finds its own generation in the stamp also sees the values that go
// with it.
std::atomic<int> generation, ring_gen{-1}, note_gen{-1}, handoff_gen{-1}, phase_gen{-1}, length_gen{-1}, rebase_gen{-1};
std::atomic<void*> take_looper;
std::atomic<int64_t> seqpos0, loop_frames, take_tick{-1}, first_block_at{-1}, handoff_sample{-1};
std::atomic<long> take_length;
std::atomic<float> gain{1};
std::atomic<int> active, mode_word, reason, xf{0}, handoff_voices, cross_phase, ended_gen{-1};
std::atomic<long> shift_s, shift_d, shift_r, rebase_frames, first_end_word;
std::atomic<unsigned long> qdrop, extra_push, fadeouts, handoffs, ticks_seen, j0dump;
std::atomic<uintptr_t> pad_instr;
// Share of the crossfade done at each frame after the hand-off. Plain floats: looper_pulse fills
// them before it stores handoff_gen, and play_frame uses them only after that stamp matched.
float weights[512];

// The take ring: changed only by the thread that moved its state to kChanging.
std::atomic<int> ring_state;
float* ring_frames;
std::atomic<long> ring_size;  // also read by a preparation on another thread

// Debug capture (verbose): the first channel of every outgoing main block, and a log of those
// blocks marking where playback changed.
float* dbg;
std::atomic<long> dbg_at;
enum { kEvTakeStart = 1, kEvPassEnd = 2, kEvHandoff = 4, kEvEnd = 8 };
constexpr uint32_t kBlockLog = 256;
constexpr int kAround = 4;  // blocks logged before and after an event
struct block_entry {
  std::atomic<int> events;
  std::atomic<float> d2, rms, peak;
  std::atomic<long> frame;
};
block_entry block_log[kBlockLog];
std::atomic<uint32_t> blocks_logged;
std::atomic<int> pending_events;
// Carried over from block to block, so that a jump exactly at a block boundary also shows up in
// d2.
float before[2];  // the two samples before the next block, for its second difference
uint32_t next_report;  // the worker's next entry to look at

void raise_event(int bits) {
  if (dbg) pending_events.fetch_or(bits, std::memory_order_relaxed);
}

// A wrap's call-stock entry: stored just after the wrap went live, so a call racing the
// installation waits the few instructions until it is there.
template <typename F>
F stock_entry(const F& slot) {
  F f;
  while (!(f = __atomic_load_n(&slot, __ATOMIC_ACQUIRE))) {
  }
  return f;
}

bool rendered_ok() { return env && __atomic_load_n(&env->render, __ATOMIC_ACQUIRE); }
bool toseq_looper_on() { return env && env->toseq_on && env->looper_on && env->toseq_on() && env->looper_on(); }

// Gives 0 without a Looper, and looper_take_length turns a rate of 0 into an invalid length.
float looper_rate_of(void* looper) {
  float rate = 0;
  if (looper) peek_bytes(&rate, uintptr_t(looper) + L::looper_rate, sizeof rate);
  return rate;
}

// One frame's step of a linear fade, clamped at 0 and 1. A full fade takes about 220 frames, and
// the clamp makes it land on exactly 0, which play_frame tests for.
float toward(float level, float target) {
  if (level < target) return std::min(level + kFadeStep, 1.0f);
  if (level > target) return std::max(level - kFadeStep, 0.0f);
  return level;
}

// ---- the take ring ----

void ring_release() {
  // Only kInUse is turned back into kReady; any other state is left as it is.
  int in_use = kInUse;
  ring_state.compare_exchange_strong(in_use, kReady);
}

// ---- playback state changes (audio thread) ----

void end_playback() {
  int was = take.mode;
  take.mode = kOff;
  take.fade = 0;
  mode_word.store(kOff);
  active.store(0);
  // From here on the worker may unmap or replace the ring, so the audio thread must check
  // take.mode again before it touches ring_frames after any call that can end playback.
  if (was != kOff) ring_release();
  ended_gen.store(take.gen);
  raise_event(kEvEnd);
}

// Stops now (hard) or fades out (the reason is kept for the log either way).
void stop(int why, bool at_once) {
  // A take that is already off keeps the reason of its real end.
  if (take.mode == kOff) return;
  reason.store(why);
  if (at_once)
    end_playback();
  else
    take.target = 0;
}

void start_take(void* looper, int64_t position) {
  // The new generation makes every older stamp stale at once, so length, phase and hand-off of the
  // previous take can't be used for this one.
  int g = generation.fetch_add(1) + 1;
  take_looper.store(looper);
  first_block_at.store(position);
  long start = 0, length = 0;
  int armed = 0;
  if (env->tseq_probe_t) env->tseq_probe_t(&start, &length, &armed);
  int64_t head = env->playhead ? env->playhead() : -1;
  int64_t pos = head >= 0 && env->tick_to_frame ? env->tick_to_frame(head) : 0;
  int64_t loop = 0;
  if (length > 0 && env->tick_to_frame) {
    int64_t a = env->tick_to_frame(start), b = env->tick_to_frame(start + length);
    loop = b - a;
    // Brings the playhead into the loop that starts at a; the added loop corrects the negative
    // remainder of C++. With a = 1000, loop = 400 and pos = 900, the remainder is -100, which
    // becomes 300 and gives pos 1300.
    if (loop > 0) pos = a + ((pos - a) % loop + loop) % loop;
  }
  seqpos0.store(pos);
  loop_frames.store(loop);
  if (take.mode != kOff) {  // the take playing now fades; the new one gets no ring
    // The generation has moved on, but take.gen and ring_gen keep the old number. The fading take
    // therefore still finds its own length, and looper_note_added answers 0 for the new one.
    stop(kNewTake, false);
    return;
  }
  take = {};
  take.handoff = -1;
  take.first_block = position;
  take.gen = g;
  reason.store(0);
  // With no tick known yet, consume_pulses accepts pulses of any tick until measure_phase stores
  // the take's own.
  take_tick.store(-1);
  int ready = kReady;
  // The setting is tested first, so the ring isn't claimed in vain. If the ring is missing or
  // being changed, the mode stays kOff and this take is not played.
  if (toseq_looper_on() && ring_state.compare_exchange_strong(ready, kInUse)) {
    take.mode = kFirstPass;
    take.target = 1;
    mode_word.store(kFirstPass);
    ring_gen.store(g);
    raise_event(kEvTakeStart);
  }
}

// The take's length as the worker found it: 0 not yet, -1 invalid. Kept with the take, since a
// new generation's length may follow while this one fades.
long known_length() {
  // A length of 0 means still unknown and is asked for again; any other value, -1 included, is
  // kept for the rest of the take.
  if (take.length == 0 && take.gen > 0 && length_gen.load() == take.gen) take.length = take_length.load();
  return take.length;
}

// Frames captured before the length was known went in at their own index: fold them onto the loop.
void fold_early(long length) {
  // Folding has to happen once per length, since a second pass would find more frames recorded by
  // then. Example: with length 1000 and 1500 frames recorded, frames 1000 to 1499 are added onto 0
  // to 499 and then cleared.
  if (take.folded_for == length) return;
  take.folded_for = length;
  for (long k = length; k < std::min(take.recorded, ring_size.load()); k++) {
    float* from = ring_frames + 2 * k;
    float* to = ring_frames + 2 * (k % length);
    to[0] += from[0];
    to[1] += from[1];
    from[0] = from[1] = 0;
  }
}

// Puts a slot's frames at their Looper position, wrapped once the length is known. The first 88
// frames fade in from 0, with frame 44 at half level.
void record(const capture_slot& s, long length) {
  for (int64_t j = 0; j < s.count; j++) {
    long k = long(s.looper_position + j);
    if (k < 0) continue;
    long at = length > 0 ? k % length : k;
    if (at >= ring_size) continue;
    float w = k < kEdge ? float(k) / float(kEdge) : 1.0f;
    const float* in = s.audio + 2 * (s.start + j);
    float* cell = ring_frames + 2 * at;
    // The first time round overwrites, so leftovers of an earlier take in the ring don't matter.
    // Frames past the length are added, which lays the tail of the recording over its start, the
    // same result fold_early gives.
    bool lap = length > 0 && k >= length;
    cell[0] = (lap ? cell[0] : 0) + w * in[0];
    cell[1] = (lap ? cell[1] : 0) + w * in[1];
  }
  take.recorded = std::max(take.recorded, long(s.looper_position + s.count));
}

// The first pass ended: its last frames fade out, and the ring plays from now on.
void end_first_pass(long length) {
  long end = take.recorded;
  for (long m = 0; m < kEdge && m < end; m++) {
    long k = end - kEdge + m;
    if (k < 0) continue;
    long at = length > 0 ? k % length : k;
    if (at >= ring_size) continue;
    float keep = 1.0f - float(m + 1) / float(kEdge);
    ring_frames[2 * at] *= keep;
    ring_frames[2 * at + 1] *= keep;
  }
  take.first_end = end;
  first_end_word.store(end);
  take.mode = kPlaying;
  mode_word.store(kPlaying);
  raise_event(kEvPassEnd);
}

// The pulse history up to frame o (step 1 of a played frame).
void consume_pulses(int64_t o) {
  // If more than 15 pulses wait, the oldest are skipped, so the reader stays clear of the entry
  // that gets overwritten next.
  if (pulses_head - pulses_read > kPulses - 1) pulses_read = pulses_head - (kPulses - 1);
  while (pulses_read != pulses_head) {
    const pulse_entry& e = pulses[pulses_read % kPulses];
    // A pulse later than this frame stays in the history until play_frame reaches its sample.
    if (e.sample > o) break;
    pulses_read++;
    int64_t tick = take_tick.load();
    if (take.mode == kOff || (tick >= 0 && e.tick != tick)) continue;
    // The measured loop is the distance between two counted pulses, even when the second one is
    // noticed late. With the last pulse at 1000, o = 5000 and this one at 4990, it is 4000 - 10 =
    // 3990, and since_pulse restarts at 10.
    if (take.pulse_seen) take.loop = long(take.since_pulse + (e.sample - o));
    take.since_pulse = long(o - e.sample);
    take.pulse_seen = true;
    ticks_seen++;
    if (take.mode != kPlaying || take.handoff >= 0) continue;
    // looper_pulse stores the hand-off sample before it adds the pulse to the history, so the
    // matching pulse is recognised when it gets here.
    if (handoff_gen.load() == take.gen && handoff_sample.load() == e.sample) {
      take.handoff = e.sample + kLate;
      long d = 0;
      if (handoff_voices.load() > 0)
        while (d < long(sizeof weights / sizeof *weights) && weights[d] < 1) d++;
      take.cross = d;
      raise_event(kEvHandoff);
    } else if (++take.pulses_no_handoff > 4) {
      stop(kNoHandoff, false);
    }
  }
}

// One played frame at Looper position o; false once playback ended.
bool play_frame(int64_t o, long length, long s, float out[2]) {
  out[0] = out[1] = 0;
  consume_pulses(o);
  if (take.mode == kOff) return false;
  if (take.handoff >= 0 && o >= take.handoff + take.cross) {
    stop(kWindowPassed, true);
    return false;
  }
  // The sample a pulse places comes kLate frames after it, so the first 67 frames after a pulse
  // still belong to the end of the previous round. With loop = 22050 and since_pulse = 10, p is 10
  // - 67 + 22050 = 21993. While loop is 0, p is negative there and the frame is silent.
  long p = take.since_pulse - kLate + (take.since_pulse <= kLate - 1 ? take.loop : 0);
  float x[2] = {0, 0};
  if (take.pulse_seen && p >= 0 && p <= length) {
    // The measured length is cut to whole frames, so a round can be one frame longer than length.
    // At p = length the last frame is repeated instead of jumping to the first.
    long q = p - s - (p >= length ? 1 : 0);
    q %= length;
    if (q < 0) q += length;
    long have = take.mode == kPlaying ? take.first_end : take.recorded;
    // With less than a full loop captured, only frames below have hold this take's audio; anything
    // beyond could be left from an earlier take and is played as silence.
    if (have >= length || have > q) {
      float scale = 1;
      // For a recording shorter than the loop, reading begins -s frames into the ring, so the
      // fade-in made by record is not heard there and a new one is applied. With s = -500, q = 500
      // gives 0, q = 544 gives 0.5 and q = 588 gives 1; smaller q are muted.
      if (take.mode == kPlaying && take.first_end < length && s < 0)
        scale = std::clamp(float(s + q) / float(kEdge), 0.0f, 1.0f);
      x[0] = ring_frames[2 * q] * scale;
      x[1] = ring_frames[2 * q + 1] * scale;
    }
  }
  take.fade = toward(take.fade, take.target);
  float k = take.fade;
  if (take.handoff >= 0 && o >= take.handoff) {
    long n = long(o - take.handoff);
    // The ring gives way by as much as the weights say the voices have faded, and the last frame
    // of the window is forced to 0, so the hard stop after it makes no step.
    k = n + 1 < take.cross ? take.fade * (1 - weights[n]) : 0;
  }
  out[0] = x[0] * k;
  out[1] = x[1] * k;
  if (take.target == 0 && take.fade == 0) {
    fadeouts++;
    end_playback();
    return false;
  }
  // Advanced after the frame is computed, so that at the next frame it again equals the distance
  // from the last counted pulse.
  if (take.pulse_seen) take.since_pulse++;
  return true;
}

void write_silence(uint32_t w, uint32_t from, uint32_t frames) {
  for (uint32_t i = from; i < frames; i++) {
    // A whole ring of zeros can be read at any position, so further silence needs no writes;
    // render_slot still moves written on.
    if (silence_written >= kLooperOutFrames) return;
    size_t at = size_t((w + i) % kLooperOutFrames) * 2;
    out_ring[at] = out_ring[at + 1] = 0;
    silence_written++;
  }
}

void render_slot(const capture_slot& s) {
  uint32_t w = written.load(std::memory_order_relaxed);
  void* mine = take_looper.load();
  // 1. a take starts with the first block the Looper records for To Seq
  if (s.filled && s.looper_position == 0 && env->tseq_rec && s.looper == env->tseq_rec() && env->toseq_on &&
      env->toseq_on() && env->tseq_probe_t) {
    long a, b;
    int armed = 0;
    env->tseq_probe_t(&a, &b, &armed);
    // Only a state of exactly 1 starts a take, and together with looper_position 0 that happens on
    // the first recorded block and not on later ones.
    if (armed == 1) {
      start_take(s.looper, s.position);
      mine = s.looper;
    }
  }
  // 2. the length, once known, and the deadline for measuring it
  long length = known_length();
  if (take.mode != kOff && (length < 0 || length > kLooperMaxTake || (length > 0 && length + 2 > ring_size)))
    stop(kBadLength, true);
  if (!take.shift_known && take.gen > 0 && phase_gen.load() == take.gen) {
    take.shift = shift_s.load();
    // Latched for the rest of the take, so that a newer generation's shift can't move a take that
    // is still fading out.
    take.shift_known = true;
  }
  bool phase = take.shift_known;
  if (take.mode == kFirstPass && s.looper == mine) {
    take.captured += s.frames;
    // Capture may go on for a while with length or phase unknown, but the take is given up once
    // more than 22051 frames have come in without both.
    if (take.captured > kMeasureBy && (length <= 0 || !phase)) stop(kBadLength, true);
  }
  if (take.mode != kOff && length > 0) fold_early(length);
  // 3. and 5. the first pass: recorded while the Looper delivers it
  if (take.mode == kFirstPass && s.looper == mine) {
    if (s.filled && s.count > 0)
      record(s, length);
    else if (!s.filled)
      end_first_pass(length);
  }
  // Reached only if the first pass is still running after this slot. To Seq no longer being armed
  // then means the recording was dropped, and the take fades out.
  if (take.mode == kFirstPass && env->tseq_probe_t) {
    long a, b;
    int armed = 0;
    env->tseq_probe_t(&a, &b, &armed);
    if (!armed) stop(kToSeqStopped, false);
  }
  // 4. playing
  bool playing = take.mode != kOff && length > 0 && phase && s.looper == mine;
  uint32_t i = 0;
  if (playing) {
    long shift = take.shift;
    silence_written = 0;
    for (; i < s.frames; i++) {
      float f[2];
      bool on = play_frame(s.position + i, length, shift, f);
      size_t at = size_t((w + i) % kLooperOutFrames) * 2;
      out_ring[at] = f[0];
      out_ring[at + 1] = f[1];
      if (!on) {
        // The frame that ended playback has been written too, so the silence must start at the one
        // after it.
        i++;
        break;
      }
    }
    // Pulses should come once per loop. If none came for a loop plus two blocks, the position
    // can't be trusted any longer and the take fades out.
    if (take.mode != kOff && take.pulse_seen && take.since_pulse > length + 2 * long(s.frames)) stop(kNoPulse, false);
  }
  if (i < s.frames) write_silence(w, i, s.frames);
  // Release order: whoever reads the new count through looper_written also sees the samples before
  // it. The count grows by the slot's full size even in silence, so the output position keeps pace
  // with the Looper.
  written.store(w + s.frames, std::memory_order_release);
  active.store(take.mode != kOff && take.fade > 0);
}

// ---- the worker's steps ----

uint32_t idle_since;
int seen_gen, logged_end_gen = -1, logged_off_gen = -1;
unsigned long long last_xruns;

// Call this only with the ring held in kChanging, or with no other thread running as in the test
// reset. A frame is two floats, hence 8 bytes.
void ring_unmap() {
  if (ring_frames) munmap(ring_frames, size_t(ring_size.load()) * 8);
  ring_frames = nullptr;
  ring_size = 0;
}

bool nothing_records() {
  if (!env->tseq_probe_t) return true;
  long a, b;
  int armed = 0;
  env->tseq_probe_t(&a, &b, &armed);
  return armed != 1;
}

void idle_release() {
  uint32_t now = env->now_ms();
  if (!idle_since) idle_since = now;
  if (now - idle_since <= kIdleMs) return;
  int ready = kReady;
  if (!ring_state.compare_exchange_strong(ready, kChanging)) return;
  // Asked again now that the ring is held: a take may have been armed since size_ring looked. In
  // that case the ring goes back unharmed and the idle time starts over.
  if (!nothing_records()) {
    ring_state.store(kReady);
    idle_since = 0;
    return;
  }
  ring_unmap();
  ring_state.store(kNone);
  idle_since = 0;
  if (verbose) bkn_log("looper: ring off\n");
}

// Gets the ring mapped before it is needed, since start_take can only claim one that is ready. A
// take already under way gives the size, otherwise the loop as it is now; with the label hidden,
// the ring is released after kIdleMs.
void size_ring() {
  void* looper = nullptr;
  long ticks = 0;
  double bpm = 0;
  bool shown = env->tseq_label_shown && env->tseq_label_shown();
  if (shown && toseq_looper_on()) {
    idle_since = 0;
    if (env->tseq_take && env->tseq_take(&looper, &ticks, &bpm))
      looper_ring_prepare(looper, ticks, bpm);
    else if (env->tseq_loop_now && env->tseq_loop_now(&looper, &ticks, &bpm))
      looper_ring_prepare(looper, ticks, bpm);
    return;
  }
  if (ring_state.load() == kReady && nothing_records())
    idle_release();
  else
    idle_since = 0;
}

void new_generation(int g) {
  void* looper = nullptr;
  long ticks = 0;
  double bpm = 0;
  if (!env->tseq_take || !env->tseq_take(&looper, &ticks, &bpm)) return;  // asked again next cycle
  // Marked as seen only after tseq_take answered; before that, looper_cycle would otherwise not
  // come back to this generation.
  seen_gen = g;
  float rate = looper_rate_of(looper);
  long length = looper_take_length(ticks, bpm, rate);
  // looper_take_length returns -1 both for bad input and for a take that is too long. The raw
  // length tells the two apart, so that the long one can be reported.
  double raw = rate > 0 && bpm > 0 ? double(ticks) * 60.0 * double(rate) / (bpm * 960.0) : 0;
  bool too_long = raw > double(kLooperMaxTake);
  take_length.store(length);
  length_gen.store(g);
  if (env->tseq_pad_gain) gain.store(env->tseq_pad_gain());
  if (verbose || too_long)
    bkn_log("looper: take %d L=%ld (ticks=%ld bpm=%.3f rate=%.0f) ring=%d gain=%.3f%s\n", g,
            too_long ? long(raw) : length, ticks, bpm, double(rate), ring_state.load(), double(gain.load()),
            too_long ? " -- over 2 min: no playback" : "");
}

// Finds s, the offset between the recording and the pulses, once per generation. It is retried
// each cycle until the probe gives a start tick that isn't negative.
void measure_phase(int g) {
  if (phase_gen.load() == g || !env->tseq_probe_t || !env->tick_to_frame) return;
  long start, length;
  int armed;
  long t = env->tseq_probe_t(&start, &length, &armed);
  if (t < 0) return;
  int64_t ts = env->tick_to_frame(t);
  int64_t loop = loop_frames.load();
  int64_t d = seqpos0.load() - ts;
  // Takes the shortest way round the loop, giving a value above -loop/2 and up to loop/2. With
  // loop = 88200, d = 80000 becomes -8200.
  if (loop > 0) {
    d %= loop;
    if (d > loop / 2) d -= loop;
    if (d <= -loop / 2) d += loop;
  }
  uint32_t buffer = env->playback_buffer ? env->playback_buffer() : 0;
  // A playback buffer of 384 frames gives the same 396 that is used when its size is unknown. With
  // d = 0 that makes s = 0 - 396 - 67 = -463, so play_frame reads frame 463 for p = 0.
  long r = buffer ? long(buffer) + 12 : 396;
  long s = long(d) - r - kLate;
  shift_s.store(s);
  shift_d.store(long(d));
  shift_r.store(r + kLate);
  take_tick.store(t);
  // Stored last: render_slot and looper_take_shift read the shift words once they see this stamp.
  phase_gen.store(g);
  bkn_log("looper: take %d phase T=%ld T_s=%ld seqpos0=%ld D=%ld R=%ld (alsa buffer %ld) voice %d s=%ld\n", g, t,
          long(ts), long(seqpos0.load()), long(d), r, long(buffer), handoff_voices.load(), s);
}

// Events of the block log, each with the blocks around it, once those after it were written.
void report_blocks() {
  uint32_t written_blocks = blocks_logged.load(std::memory_order_acquire);
  // If the worker fell too far behind, it jumps ahead to the last 248 entries, so that the four
  // blocks before an event are still in the log.
  if (written_blocks - next_report > kBlockLog - 2 * kAround) next_report = written_blocks - (kBlockLog - 2 * kAround);
  for (; next_report + kAround < written_blocks; next_report++) {
    const block_entry& e = block_log[next_report % kBlockLog];
    int events = e.events.load(std::memory_order_relaxed);
    if (!events) continue;
    char line[400];
    int n = snprintf(line, sizeof line, "looper: dbg ev=%d blk %u fr %ld:", events, next_report,
                     e.frame.load(std::memory_order_relaxed));
    // snprintf returns the length it wanted to write, so n can pass the end of line; the size test
    // then stops the loop and the text stays cut off.
    for (int k = -kAround; k <= kAround && n > 0 && size_t(n) < sizeof line; k++) {
      if (int64_t(next_report) + k < 0) continue;
      const block_entry& b = block_log[(next_report + uint32_t(k)) % kBlockLog];
      n += snprintf(line + n, sizeof line - size_t(n), " [%+d d2=%.4f rms=%.4f pk=%.3f]", k,
                    double(b.d2.load(std::memory_order_relaxed)), double(b.rms.load(std::memory_order_relaxed)),
                    double(b.peak.load(std::memory_order_relaxed)));
    }
    bkn_log("%s\n", line);
  }
}

struct dump_range {
  long first, end;
};

// The capture ring's samples from first to end, oldest first.
bool write_dump(FILE* f, void* ctx) {
  auto* r = static_cast<dump_range*>(ctx);
  for (long at = r->first; at < r->end;) {
    // Positions are running counts, so a range that crosses the end of the buffer goes out in two
    // writes: from 2097100 the first one takes 52 samples, and the next starts at index 0.
    long i = at % kDbgSamples, n = std::min(r->end - at, kDbgSamples - i);
    if (fwrite(dbg + i, sizeof(float), size_t(n), f) != size_t(n)) return false;
    at += n;
  }
  return true;
}

void debug_files(int g) {
  char text[16];
  long n = safefile_read("/tmp/looper.xf", text, sizeof text - 1);
  int v;
  if (n > 0) {
    text[n] = 0;
    if (sscanf(text, "%d", &v) == 1 && v >= 0 && v <= kMaxXf && v != xf.load()) {
      xf.store(v);
      bkn_log("looper: crossfade %d frames\n", v);
    }
  }
  if (mode_word.load() == kPlaying && logged_end_gen != g) {
    logged_end_gen = g;
    bkn_log("looper: take %d end n=%ld (seen at %ld ms)\n", g, first_end_word.load(), long(env->now_ms()));
  }
  if (ended_gen.load() == g && logged_off_gen != g && g > 0) {
    logged_off_gen = g;
    bkn_log("looper: take %d playback off reason=%d handoff=%ld j0dump=%ld xf_voices=%d xf=%d fc=%d ticks=%ld "
            "fadeouts=%ld qdrop=%ld extra_push=%ld\n",
            g, reason.load(), long(handoffs.load()), long(j0dump.load()), handoff_voices.load(), xf.load(),
            cross_phase.load(), long(ticks_seen.load()), long(fadeouts.load()), long(qdrop.load()),
            long(extra_push.load()));
  }
  report_blocks();
  if (env->xruns) {
    uint64_t ms = 0;
    unsigned long long x = env->xruns(&ms);
    if (x != last_xruns)
      bkn_log("looper: xruns %llu -> %llu (last at %ld ms) take %d st=%d\n", last_xruns, x, long(ms), g,
              mode_word.load());
    last_xruns = x;
  }
  if (dbg && access("/tmp/looper.dump", F_OK) == 0) {
    // Removed before the dump is written, so each request gives one dump.
    unlink("/tmp/looper.dump");
    dump_range range;
    range.end = dbg_at.load();
    range.first = range.end - std::min(range.end, kDbgSamples);
    if (safefile_replace("/tmp/looper-out.f32", 0644, write_dump, &range) == 0)
      bkn_log("looper: dump %ld frames (fr %ld..%ld) -> /tmp/looper-out.f32\n", range.end - range.first, range.first,
              range.end);
  }
}

// The voices of the take's pad that play its sample from the start: faded over xf frames or stopped.
int fade_take_voices(uintptr_t instr, int frames) {
  // Reads the instrument's voice list straight from memory at the layout's offsets, so instr must
  // be 0 or a live instrument. The result is the number of voices changed.
  if (!instr) return 0;
  uintptr_t sample = *reinterpret_cast<const uintptr_t*>(instr + L::instr_sample_ref);
  uintptr_t list = *reinterpret_cast<const uintptr_t*>(instr + L::instr_voices);
  int count = *reinterpret_cast<const int32_t*>(instr + L::instr_voice_count);
  if (!list || count < 1) return 0;
  uintptr_t picked[kMaxVoices];
  int n = 0;
  for (int v = 0; v < count; v++) {
    uintptr_t voice = list + size_t(v) * L::voice_size;
    if (*reinterpret_cast<const uintptr_t*>(voice + L::voice_sample) != sample ||
        *reinterpret_cast<const int64_t*>(voice + L::voice_start) != 0)
      continue;
    // The voices are collected first and changed afterwards, so that too many matches leave every
    // one of them untouched.
    if (n == kMaxVoices) return 0;  // more than 8: none
    picked[n++] = voice;
  }
  for (int v = 0; v < n; v++) {
    if (frames > 0)
      *reinterpret_cast<int32_t*>(picked[v] + L::voice_fade) = frames;
    else
      *reinterpret_cast<int32_t*>(picked[v] + L::voice_stop) = 1;
  }
  return n;
}

void fill_weights(int frames, int phase) {
  for (int n = 0; n < int(sizeof weights / sizeof *weights); n++) {
    if (frames <= 0) {
      weights[n] = 1;
      continue;
    }
    // The steps follow the voices' 64-frame grid, with phase giving the first boundary. For frames
    // = 128 and phase = 20, entries 0 to 19 are 0, entries 20 to 83 are 0.5 and from 84 on they
    // are 1, so the crossfade is 84 frames long.
    int segment = std::max(0, (n - phase + 64) / 64 * 64);  // the voices fade in 64-frame steps
    weights[n] = std::min(1.0f, float(segment) / float(frames));
  }
}

}  // namespace

long looper_take_length(long ticks, double bpm, float rate) {
  // The comparisons are written so that a NaN tempo or rate fails them as well.
  if (ticks <= 0 || !(bpm > 0) || !(rate >= 8000 && rate <= 192000)) return -1;
  // At 960 ticks per beat, 3840 ticks at 120 bpm and a rate of 44100 are 4 beats or 2 seconds,
  // which gives 88200 frames. Fractions are cut off.
  double l = double(ticks) * 60.0 * double(rate) / (bpm * 960.0);
  if (!(l >= 1 && l <= double(kLooperMaxTake))) return -1;
  return long(l);
}

void looper_use(const looper_env* e, int v) {
  env = e;
  verbose = v;
  if (v && !dbg) {
    void* m = mmap(nullptr, kDbgSamples * sizeof(float), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m != MAP_FAILED) dbg = static_cast<float*>(m);
  }
}

long looper_ar(void* looper, void* block, int64_t position, long frames) {
  // A block that doesn't fit a slot goes straight to the stock call. current stays null, so
  // looper_push doesn't capture it either.
  if (!looper || frames < 1 || frames > long(kSlotFrames)) return stock_entry(env->render)(looper, block, position, frames);
  // Drops the oldest waiting slot when needed, so that the one about to be filled isn't still in
  // the queue.
  if (produced - consumed > kSlots - 1) {
    consumed = produced - (kSlots - 1);
    qdrop++;
  }
  capture_slot& s = slots[produced % kSlots];
  auto counter = [&] { return *reinterpret_cast<const int32_t*>(uintptr_t(looper) + L::looper_takes); };
  s.looper = looper;
  s.position = position;
  s.frames = uint32_t(frames);
  s.counter_before = counter();
  s.filled = 0;
  current = &s;
  long result = stock_entry(env->render)(looper, block, position, frames);
  current = nullptr;
  s.counter_after = counter();
  auto buffers = reinterpret_cast<void* const*>(uintptr_t(looper) + L::looper_take_buffers);
  s.changed = buffers[0] != buffers[1];
  // Counted only when the slot is complete, since looper_render takes everything below produced.
  produced++;
  return result;
}

long looper_push(void* looper, const stock_audio_block* block, int64_t start, int64_t count) {
  // Read before the stock call, which may move the position on; record needs the place where this
  // block begins.
  int64_t recorded = *reinterpret_cast<const int64_t*>(uintptr_t(looper) + L::looper_record_position);
  long result = stock_entry(env->push)(looper, block, start, count);
  capture_slot* s = current;
  if (!s) return result;
  // A slot holds one push. Further pushes in the same render call are counted for the log but not
  // captured.
  if (s->filled) {
    extra_push++;
    return result;
  }
  // start and count are checked against the slot before anything is copied; a block that fails
  // leaves filled at 0.
  if (start < 0 || count <= 0 || start + count > int64_t(s->frames) || !block || !block->buffers ||
      block->channels < 1 || !block->buffers[0] || (block->channels >= 2 && !block->buffers[1]))
    return result;
  const float* left = block->buffers[0];
  // Mono blocks are copied to both sides, since the ring is stereo throughout.
  const float* right = block->channels >= 2 ? block->buffers[1] : left;
  for (int64_t i = 0; i < count; i++) {
    s->audio[2 * (start + i)] = left[i];
    s->audio[2 * (start + i) + 1] = right[i];
  }
  s->start = start;
  s->count = count;
  s->looper_position = recorded;
  s->filled = 1;
  return result;
}

long looper_pulse(void* looper, int64_t tick, int64_t position) {
  long start = 0, length = 0;
  int armed = 0;
  // Asked before the stock call, so that nothing this call changes can alter the answer.
  long take_start = env->tseq_probe_t ? env->tseq_probe_t(&start, &length, &armed) : -1;
  long result = stock_entry(env->pulse)(looper, tick, position);
  int g = generation.load();
  int noted = note_gen.load();
  int64_t first = first_block_at.load();
  // The hand-off happens once per generation, and only after looper_note_added reported the take's
  // note: the pulse must come from the same Looper, lie on the take's start tick and be far enough
  // from its first block.
  if (g > 0 && noted == g && handoff_gen.load() != g && looper == take_looper.load() && take_start >= 0 &&
      tick == take_start && first >= 0 && position >= first + kHandoffAfter) {
    int frames = xf.load();
    int picked = fade_take_voices(pad_instr.load(), frames);
    // Frames up to the next 64-frame boundary, from 1 to 64. At position 1004 the remainder is 44,
    // so phase is 20.
    int phase = int(64 - position % 64);
    fill_weights(picked > 0 ? frames : 0, phase);
    handoff_voices.store(picked);
    cross_phase.store(phase);
    handoff_sample.store(position);
    handoff_gen.store(g);
    handoffs++;
  }
  // Added to the history after the hand-off words are stored, so consume_pulses can't pass the
  // hand-off pulse without recognising it.
  pulse_entry& e = pulses[pulses_head % kPulses];
  e.sample = position;
  e.tick = tick;
  pulses_head++;
  return result;
}

void looper_render(uint32_t) {
  if (!env) return;
  if (produced - consumed > kSlots - 1) {
    consumed = produced - (kSlots - 1);
    qdrop++;
  }
  while (consumed != produced) render_slot(slots[consumed++ % kSlots]);
}

const float* looper_ring() { return out_ring; }
uint32_t looper_written() { return written.load(std::memory_order_acquire); }
int looper_active() { return active.load(std::memory_order_relaxed); }
float looper_gain() { return gain.load(std::memory_order_relaxed); }

void looper_dbg_out(const void* buffer, int format, int stride, long frames) {
  if (!dbg || !buffer || stride < 1 || frames < 1) return;
  long at = dbg_at.load(std::memory_order_relaxed);
  float peak = 0, d2 = 0;
  double sum = 0;
  for (long i = 0; i < frames; i++) {
    float x = tuner_sample(buffer, uint32_t(format), i * stride);
    dbg[(at + i) % kDbgSamples] = x;
    peak = std::max(peak, fabsf(x));
    sum += double(x) * double(x);
    // The second difference stays small for smooth audio and jumps at a click, which makes bad
    // joins visible in the log.
    d2 = std::max(d2, fabsf(x - 2 * before[1] + before[0]));
    before[0] = before[1];
    before[1] = x;
  }
  dbg_at.store(at + frames, std::memory_order_relaxed);
  uint32_t n = blocks_logged.load(std::memory_order_relaxed);
  block_entry& e = block_log[n % kBlockLog];
  e.events.store(pending_events.exchange(0, std::memory_order_relaxed), std::memory_order_relaxed);
  e.d2.store(d2, std::memory_order_relaxed);
  e.rms.store(float(sqrt(sum / double(frames))), std::memory_order_relaxed);
  e.peak.store(peak, std::memory_order_relaxed);
  e.frame.store(at, std::memory_order_relaxed);
  // Released after the entry is filled, so report_blocks reads finished entries below this count.
  blocks_logged.store(n + 1, std::memory_order_release);
}

int looper_take_gen() { return generation.load(); }

int looper_note_added(int g) {
  if (g <= 0) return 0;
  // This stamp is what allows looper_pulse to hand over: until the note of the current generation
  // is reported, no pulse is taken as its hand-off.
  note_gen.store(g);
  // the take began with a ring and has not ended, other than by a completed hand-off
  return g == ring_gen.load() && (ended_gen.load() != g || reason.load() == kWindowPassed) ? 1 : 0;
}

// Returns 1 when a ring fit for this length is ready, 0 otherwise, also while a take is using the
// ring. It maps memory and so belongs on a worker, not on the audio thread.
int looper_ring_prepare(void* looper, long ticks, double bpm) {
  if (!rendered_ok() || !toseq_looper_on()) return 0;
  long length = looper_take_length(ticks, bpm, looper_rate_of(looper));
  if (length < 1) return 0;
  long n = std::max(kLooperMinRing, length + 2);
  int state = ring_state.load();
  long size = ring_size.load();
  // A ring up to twice the needed size is kept, so small changes of tempo or length don't lead to
  // a new mapping each time.
  if (state == kReady && size >= n && size <= 2 * n) return 1;
  // The exchange fails if a take claimed the ring since the state was read, and that ring then
  // stays in place.
  if (state == kInUse || state == kChanging || !ring_state.compare_exchange_strong(state, kChanging)) return 0;
  ring_unmap();
  // MAP_POPULATE brings the pages in now, so that the audio thread doesn't run into page faults on
  // its first writes.
  void* m = mmap(nullptr, size_t(n) * 8, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
  if (m == MAP_FAILED) {
    bkn_log("looper: ring alloc failed (%ld frames): %s\n", n, strerror(errno));
    ring_state.store(kNone);
    return 0;
  }
  ring_frames = static_cast<float*>(m);
  ring_size = n;
  bkn_log("looper: ring %ld frames (%.1f MB, L=%ld)\n", n, double(n) * 8 / 1e6, length);
  // Published after pointer and size are set, because start_take may claim the ring from this
  // moment on.
  ring_state.store(kReady);
  return 1;
}

// Gives the measured values, where s = d - r, and returns 1. It returns 0 for another Looper or
// while the current generation's phase isn't measured; null outputs are skipped.
int looper_take_shift(void* looper, long* s, long* d, long* r) {
  int g = generation.load();
  if (!looper || looper != take_looper.load() || phase_gen.load() != g || g == 0) return 0;
  if (s) *s = shift_s.load();
  if (d) *d = shift_d.load();
  if (r) *r = shift_r.load();
  return 1;
}

long looper_rebase(void* looper, long a, long b) {
  // Tick b must lie before tick a, and the distance in frames must be more than 0 and less than
  // one loop. Anything else, an unknown loop included, gives -1 and leaves the stored words alone.
  if (b >= a || !looper || looper != take_looper.load() || !env || !env->tick_to_frame) return -1;
  int64_t fa = env->tick_to_frame(a), fb = env->tick_to_frame(b);
  int64_t frames = fa - fb, loop = loop_frames.load();
  if (fa < 0 || fb < 0 || frames <= 0 || (loop > 0 && frames >= loop) || loop <= 0) return -1;
  rebase_frames.store(long(frames));
  rebase_gen.store(generation.load());
  return long(frames);
}

void looper_cycle() {
  if (!env) return;
  size_ring();
  int g = generation.load();
  if (g != seen_gen && g > 0) new_generation(g);
  // Refreshed while a take is on, so that looper_pulse finds the pad's instrument ready and
  // doesn't have to look it up itself.
  if (mode_word.load() != kOff) {
    if (env->tseq_pad_gain) gain.store(env->tseq_pad_gain());
    uintptr_t program = 0;
    pad_instr.store(env->tseq_pad_instr ? env->tseq_pad_instr(&program) : 0);
  }
  if (g > 0 && mode_word.load() != kOff) measure_phase(g);
  if (verbose) debug_files(g);
}

looper_view looper_view_now() {
  return {ring_state.load(), ring_size.load(), mode_word.load(), reason.load(), generation.load(), take.handoff,
          take.fade, qdrop.load(), extra_push.load(), fadeouts.load()};
}

float* looper_take_frames() { return ring_frames; }

void looper_reset_for_tests() {
  ring_unmap();
  ring_state = kNone;
  produced = consumed = 0;
  current = nullptr;
  pulses_head = pulses_read = 0;
  memset(out_ring, 0, sizeof out_ring);
  written = 0;
  silence_written = 0;
  take = {};
  take.handoff = -1;
  generation = 0;
  // With the stamps back at -1, the values they guard, such as the shift words, count as unset and
  // need no clearing.
  ring_gen = note_gen = handoff_gen = phase_gen = length_gen = rebase_gen = ended_gen = -1;
  take_looper = nullptr;
  seqpos0 = loop_frames = 0;
  take_tick = first_block_at = handoff_sample = -1;
  take_length = 0;
  gain = 1;
  active = mode_word = reason = xf = handoff_voices = cross_phase = 0;
  qdrop = extra_push = fadeouts = handoffs = ticks_seen = j0dump = 0;
  pad_instr = 0;
  idle_since = 0;
  seen_gen = 0;
  logged_end_gen = logged_off_gen = -1;
  // Until looper_use sets a new env, looper_cycle and looper_render return at once.
  env = nullptr;
}
