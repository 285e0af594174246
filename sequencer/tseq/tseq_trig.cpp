// To Seq's pad hits on the audio tick: one queued hit, played through the stock MIDI handler.
// A take note's first pass starts every sample layer of the pad forward by the frames already
// past the note's tick, so the take sounds in time at once; the moved starts are put back on
// the next tick. The tick takes no lock and allocates nothing; it reads the take's transport
// through the safe reads and writes only the layer Offsets directly, as the stock's voices do.
// The layers' sample lengths are read by the poster, since the UI thread may free a sample.
#include <atomic>

#include "core/bklog.h"
#include "core/builds/layout.h"
#include "core/peek.h"
#include "sequencer/tseq/tseq.h"
#include "sequencer/tseq/tseq_state.h"

namespace {

namespace L = stock_layout;
constexpr int64_t kLateTicks = 240;
constexpr int64_t kNearTicks = 24;
constexpr int64_t kNsPerMs = 1000000;
constexpr int kLayers = L::instr_layer_count;

enum status : int { kNone = 0, kPlayed = 1, kReleased = 2, kTooLate = 3, kNoPlayer = 255 };

// The queue: posters claim the sequence word (even to odd), write every field and the pad, and
// make it even again; the tick claims it the same way, once, and skips the tick when it cannot.
struct queue {
  std::atomic<uint32_t> seq{0};
  std::atomic<int> pad{-1};
  std::atomic<float> velocity{1};
  std::atomic<int64_t> hold_ns{0}, t{0}, f{0};
  std::atomic<uintptr_t> clock{0}, instrument{0};
  std::atomic<int64_t> frames[kLayers] = {};
} q;

struct hit {
  int pad;
  float velocity;
  int64_t hold_ns, t, f;
  uintptr_t clock, instrument;
  int64_t frames[kLayers];  // of each layer's sample, -1 for none
};

// Audio thread only.
struct held_hit {
  int pad = -1;
  uintptr_t clock = 0;
  int64_t t = 0, f = 0, release_ns = 0, prev = -1, advance = 0;
} held;

struct rate {
  uintptr_t transport = 0;
  int gen = 0;
  int64_t prev = -1, ticks = 0, frames = 0;
} measured;

struct moved_layers {
  uintptr_t instrument = 0;
  unsigned bits = 0;
  int32_t saved[kLayers] = {};
} moved;

// Each hit's report, kept until the watch thread takes it: a ring with this tick as its one
// writer, so a hit played and released between two watch cycles logs both lines.
struct report {
  int status;
  int64_t since, offset;
  int layers, old;  // old: the first moved layer's Offset, -1 when none moved
};
constexpr uint32_t kReports = 16;
struct report_ring {
  std::atomic<uint32_t> head{0}, tail{0};
  struct slot {
    std::atomic<int> status{0}, layers{0}, old{-1};
    std::atomic<int64_t> since{0}, offset{0};
  } slots[kReports];
} reports;

// A full ring drops the newest: the watch thread is many cycles behind.
void report_hit(const report& r) {
  uint32_t head = reports.head.load(std::memory_order_relaxed);
  if (head - reports.tail.load(std::memory_order_acquire) >= kReports) return;
  report_ring::slot& s = reports.slots[head % kReports];
  s.status.store(r.status, std::memory_order_relaxed);
  s.since.store(r.since, std::memory_order_relaxed);
  s.offset.store(r.offset, std::memory_order_relaxed);
  s.layers.store(r.layers, std::memory_order_relaxed);
  s.old.store(r.old, std::memory_order_relaxed);
  reports.head.store(head + 1, std::memory_order_release);
}

// The oldest report not yet taken; false when none.
bool take_report(report* out) {
  uint32_t tail = reports.tail.load(std::memory_order_relaxed);
  if (tail == reports.head.load(std::memory_order_acquire)) return false;
  const report_ring::slot& s = reports.slots[tail % kReports];
  *out = {s.status.load(std::memory_order_relaxed), s.since.load(std::memory_order_relaxed),
          s.offset.load(std::memory_order_relaxed), s.layers.load(std::memory_order_relaxed),
          s.old.load(std::memory_order_relaxed)};
  reports.tail.store(tail + 1, std::memory_order_release);
  return true;
}

void report_only(int status) { report_hit({status, 0, 0, 0, -1}); }

int64_t mod(int64_t x, int64_t f) { return f > 0 ? ((x % f) + f) % f : 0; }

template <typename T>
T read(uintptr_t a, T dflt) {
  T v;
  return a && peek_bytes(&v, a, sizeof v) == 0 ? v : dflt;
}

void claim(uint32_t* at) {
  for (;;) {
    uint32_t s = q.seq.load(std::memory_order_relaxed);
    if (!(s & 1) && q.seq.compare_exchange_weak(s, s + 1, std::memory_order_acquire)) {
      *at = s;
      return;
    }
  }
}

void post(const hit& h) {
  uint32_t s;
  claim(&s);
  q.velocity.store(h.velocity, std::memory_order_relaxed);
  q.hold_ns.store(h.hold_ns, std::memory_order_relaxed);
  q.t.store(h.t, std::memory_order_relaxed);
  q.f.store(h.f, std::memory_order_relaxed);
  q.clock.store(h.clock, std::memory_order_relaxed);
  q.instrument.store(h.instrument, std::memory_order_relaxed);
  for (int i = 0; i < kLayers; i++) q.frames[i].store(h.frames[i], std::memory_order_relaxed);
  q.pad.store(h.pad, std::memory_order_relaxed);
  q.seq.store(s + 2, std::memory_order_release);
}

// The pending hit, taken once; false when none, or a poster is writing (taken next tick).
bool take(hit* out) {
  uint32_t s = q.seq.load(std::memory_order_relaxed);
  if ((s & 1) || q.pad.load(std::memory_order_relaxed) < 0 ||
      !q.seq.compare_exchange_strong(s, s + 1, std::memory_order_acquire))
    return false;
  *out = {q.pad.exchange(-1, std::memory_order_relaxed), q.velocity.load(std::memory_order_relaxed),
          q.hold_ns.load(std::memory_order_relaxed),        q.t.load(std::memory_order_relaxed),
          q.f.load(std::memory_order_relaxed),              q.clock.load(std::memory_order_relaxed),
          q.instrument.load(std::memory_order_relaxed), {}};
  for (int i = 0; i < kLayers; i++) out->frames[i] = q.frames[i].load(std::memory_order_relaxed);
  q.seq.store(s + 2, std::memory_order_release);
  return out->pad >= 0;
}

bool pending() { return q.pad.load(std::memory_order_relaxed) >= 0; }

void restore_layers() {
  for (int i = 0; i < kLayers; i++)
    if (moved.bits & (1u << i))
      *reinterpret_cast<volatile int32_t*>(moved.instrument + L::instr_layer_offsets + 4 * size_t(i)) = moved.saved[i];
  moved.bits = 0;
  moved.instrument = 0;
}

// Every layer with a sample moved on by m frames, or none when one would start past its end;
// *old is the first moved layer's Offset. The Offsets are read and written as the stock's
// voices do on this thread: directly.
int move_layers(const hit& h, int64_t m, int* old) {
  uintptr_t instrument = h.instrument;
  auto offset = [instrument](int i) {
    return reinterpret_cast<volatile int32_t*>(instrument + L::instr_layer_offsets + 4 * size_t(i));
  };
  for (int i = 0; i < kLayers; i++)
    if (h.frames[i] >= 0 && *offset(i) + m >= h.frames[i]) return 0;
  int n = 0;
  for (int i = 0; i < kLayers; i++) {
    if (h.frames[i] < 0) continue;
    int32_t was = *offset(i);
    if (!n) *old = was;
    moved.saved[i] = was;
    moved.bits |= 1u << i;
    *offset(i) = int32_t(was + m);
    n++;
  }
  if (n) moved.instrument = instrument;
  return n;
}

struct clock_now {
  int playing;
  int64_t tick;
};
clock_now clock_of(uintptr_t transport) {
  return {transport ? read<uint8_t>(transport + L::transport_running, 0) & 1 : 0,
          read<int64_t>(transport + L::transport_position, 0)};
}

void measure(int frames) {
  tseq_take_state& t = tseq_state();
  uintptr_t looper = t.take.load();
  if (!t.armed.load() || !looper) return;
  uintptr_t transport = tseq_transport(looper);
  clock_now c = clock_of(transport);
  if (!transport || !c.playing) {
    measured.prev = -1;
    return;
  }
  int gen = t.arm_gen.load();
  if (transport != measured.transport || gen != measured.gen) measured = {transport, gen, -1, 0, 0};
  int64_t l = t.l.load();
  if (l > 0 && measured.prev >= 0) {
    int64_t d = mod(c.tick - measured.prev, l);
    if (d > 0 && d < l / 2 && frames > 0) {
      measured.ticks += d;
      measured.frames += frames;
    }
  }
  measured.prev = c.tick;
}

void release(const tseq_stock& st, uintptr_t handler) {
  st.pad_off(handler, 1, held.pad, int(kTseqPort));
  held.pad = -1;
  report_only(kReleased);
}

bool first_pass_over() {
  clock_now c = clock_of(held.clock);
  if (!c.playing) return true;
  bool over = false;
  if (held.prev >= 0) {
    int64_t g = mod(c.tick - held.prev, held.f);
    if (g > 0 && mod(held.t - held.prev, held.f) <= g) over = true;
    if (g > 0 && g < held.f / 2) held.advance = g;
  }
  held.prev = c.tick;
  int64_t threshold = 2 * held.advance > kNearTicks ? 2 * held.advance : kNearTicks;
  return over || mod(held.t - c.tick, held.f) <= threshold;
}

void play(const tseq_stock& st, uintptr_t handler, const hit& h) {
  int64_t now_ns = st.now_ns ? st.now_ns() : 0;
  report r{kPlayed, 0, 0, 0, -1};
  if (!h.clock) {
    held.clock = 0;
    held.release_ns = now_ns + h.hold_ns;
  } else {
    held.clock = h.clock;
    held.t = h.t;
    held.f = h.f;
    clock_now c = clock_of(h.clock);
    r.since = mod(c.tick - h.t, h.f);
    if (h.instrument && h.clock == measured.transport && measured.ticks > 0) {
      int64_t m = r.since * measured.frames / measured.ticks;
      r.layers = move_layers(h, m, &r.old);
      r.offset = r.layers ? m : 0;
    }
    if (!c.playing || (!r.layers && r.since > kLateTicks)) {
      restore_layers();
      report_hit({kTooLate, r.since, 0, 0, -1});
      return;
    }
    held.prev = -1;
    held.advance = 0;
  }
  st.pad_on(handler, 0, h.pad, 0, int(kTseqPort), h.velocity);
  held.pad = h.pad;
  report_hit(r);
}

}  // namespace

void tseq_trigger_post_vel(int pad, long hold_ms, float velocity) {
  if (pad < 0 || pad >= kTseqPads) return;
  post({pad, velocity, int64_t(hold_ms) * kNsPerMs, 0, 0, 0, 0, {}});
}

void tseq_trigger_post(int pad, long hold_ms) { tseq_trigger_post_vel(pad, hold_ms, 1.0f); }

void tseq_trigger_first_pass(int pad, int64_t t, int64_t l, uintptr_t instrument, uintptr_t clock) {
  hit h{pad, 1.0f, 0, t, l, clock, instrument, {}};
  for (int i = 0; i < kLayers && instrument; i++) {
    uintptr_t sample = peek_ptr(instrument + L::instr_layer_samples + 8 * size_t(i));
    int64_t frames = sample ? read<int64_t>(sample + L::sample_frames, 0) : 0;
    h.frames[i] = !sample ? -1 : frames > 0 ? frames : 0;
  }
  post(h);
}

void tseq_audio_tick(int frames) {
  const tseq_stock& st = tseq_calls();
  tseq_take_state& t = tseq_state();
  if (t.pending_sequencer.load(std::memory_order_relaxed)) t.pending_sequencer.store(0);
  if (moved.bits) restore_layers();
  measure(frames);
  if (uintptr_t program = t.choke.exchange(0))
    if (st.choke) {
      uint32_t voices = uint32_t(st.choke(program, t.silent_instr.load(), 0) + 1);
      t.choked.store(uint64_t(uint32_t(t.choke_pad.load())) << 32 | voices);
    }
  if (held.pad < 0 && !pending()) return;
  uintptr_t handler = st.midi_handler ? st.midi_handler() : 0;
  hit h;
  if (!handler || !st.pad_on || !st.pad_off) {
    if (take(&h)) report_only(kNoPlayer);
    return;
  }
  bool got = take(&h);
  if (held.pad >= 0) {
    int64_t now_ns = st.now_ns ? st.now_ns() : 0;
    if (got || (!held.clock && now_ns >= held.release_ns) || (held.clock && first_pass_over())) release(st, handler);
  }
  if (got) play(st, handler, h);
}

void tseq_trig_report() {
  report r;
  while (take_report(&r)) {
    const char* what = r.status == kPlayed     ? "played"
                       : r.status == kReleased ? "released"
                       : r.status == kTooLate  ? "skipped (too late or stopped)"
                                               : "skipped (no player)";
    bkn_log("tseq: pad trigger %s (ticks since T=%ld, offset +%ld frames on %d layers, layer Offset was %d)\n", what,
            long(r.since), long(r.offset), r.layers, r.old);
  }
}

int tseq_trig_status_for_tests() {
  report r;
  int last = kNone;
  while (take_report(&r)) last = r.status;
  return last;
}

void tseq_trig_reset_for_tests() {
  q.pad.store(-1);
  q.seq.store(0);
  held = held_hit{};
  measured = rate{};
  moved = moved_layers{};
  reports.head.store(0);
  reports.tail.store(0);
}
