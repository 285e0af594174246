// Pad mutes that belong to each sequence: every pad-mute change at the stock pad-parameter setter
// is queued (from any thread) and stored into the current sequence's clip on the UI thread; after
// each stock restore of a track the stored pad mutes come back, but for pads changed in the last
// 150 ms; a load clears "ready" until the loaded project's pad mutes are filled.
#include <pthread.h>
#include <time.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "core/bklog.h"
#include "core/builds/layout.h"
#include "core/padroute.h"
#include "core/peek.h"
#include "core/teardown.h"
#include "core/thread.h"
#include "tracks/trkmute/trkmute.h"

namespace {

namespace L = stock_layout;
constexpr int kPadMuteParam = 526, kPads = 128, kSequences = 128, kMaxTracks = 64, kFillTries = 200;
constexpr int kWorkerMs = 10, kPmclipsSequences = 8;
// Text building stops at 471 of 512 bytes, which leaves 41 for the last piece; one such as " | S8
// clip keys 128" takes 19.
constexpr size_t kThreadStack = 256 * 1024, kPmclipsText = 512, kPmclipsStop = 471;
constexpr uintptr_t kLowest = 0x10000;

// S() dereferences this without a test, so trkmute_padmute_use must run before any hook does.
const trkmute_padmute_stock* stock;
const trkmute_padmute_stock& S() { return *stock; }
int debug;
trkmute_ring ring;
trkmute_recent recent;
// on means the worker has started, ready that the project's pad mutes are filled, and posted that
// an apply is already queued. stamp is the zero-based sequence to which new changes are credited,
// -1 while unknown.
std::atomic<int> on, ready, posted, stamp{-1};
std::atomic<uintptr_t> restoring;  // the thread restoring, whose own writes are not changes
std::atomic<unsigned> guard_kept;
int fill_tries;


// Rejects null, very low and misaligned addresses: 0x10008 passes, 0x10004 does not. It does not
// prove that the memory is readable.
bool plausible(uintptr_t a) { return a > kLowest && !(a & 7); }
uintptr_t self() { return uintptr_t(pthread_self()); }

uint64_t now_ns() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000000000u + uint64_t(ts.tv_nsec);
}

// The pad's live mute, read directly (the setter wrap may run on the audio thread); -1 unreadable.
int live_direct(uintptr_t instr) {
  // These are raw reads with no fault handling, so the caller has to check instr with plausible
  // first.
  uintptr_t params = *reinterpret_cast<const uintptr_t*>(instr + L::instr_params);
  if (!plausible(params)) return -1;
  float v;
  uint32_t bits = __atomic_load_n(reinterpret_cast<const uint32_t*>(params + 4 * kPadMuteParam), __ATOMIC_ACQUIRE);
  memcpy(&v, &bits, sizeof v);
  return v > 0.5f;
}
// The same through the safe reads (UI thread, stock lists).
int live_safe(uintptr_t instr) {
  uintptr_t params = peek_ptr(instr + L::instr_params);
  // Unlike live_direct, an unreadable value comes out as 0, that is unmuted, and not as -1.
  uint32_t bits = params ? peek_u32(params + 4 * kPadMuteParam, 0) : 0;
  float v;
  memcpy(&v, &bits, sizeof v);
  return v > 0.5f;
}

bool is_drum(uintptr_t program) { return program && peek_ptr(program) == S().drum_program_vtable; }

// A drum program's pads (at most 128): their count, the list's start in *begin.
int pads_of(uintptr_t program, uintptr_t* begin) {
  *begin = peek_ptr(program + L::program_pads_begin);
  uintptr_t end = peek_ptr(program + L::program_pads_end);
  // The pointers are eight bytes each, so a span of 128 bytes means 16 pads, and a list of 200 is
  // cut to 128. An empty or unreadable list gives 0, so the callers' loops do not run.
  return *begin && end > *begin ? int((end - *begin) / 8 < kPads ? (end - *begin) / 8 : kPads) : 0;
}

// The project's tracks (all-tracks list, at most 64): their count, the list's start in *begin.
int tracks_of(uintptr_t project, uintptr_t* begin) {
  *begin = peek_ptr(project + L::project_tracks);
  // The list's end pointer is stored directly after its start pointer.
  uintptr_t end = peek_ptr(project + L::project_tracks + 8);
  return *begin && end > *begin ? int((end - *begin) / 8 < kMaxTracks ? (end - *begin) / 8 : kMaxTracks) : 0;
}

// The drum track whose program holds the instrument, and the pad's index.
uintptr_t track_of_instr(uintptr_t project, uintptr_t instr, int* pad) {
  uintptr_t tracks;
  for (int t = 0, n = tracks_of(project, &tracks); t < n; t++) {
    uintptr_t track = peek_ptr(tracks + 8 * uintptr_t(t)), program = track ? peek_ptr(track + L::track_program) : 0;
    if (!is_drum(program)) continue;
    uintptr_t pads;
    for (int i = 0, m = pads_of(program, &pads); i < m; i++)
      if (peek_ptr(pads + 8 * uintptr_t(i)) == instr) return *pad = i, track;
  }
  // When no drum track holds the instrument, *pad is left as the caller set it.
  return 0;
}

// The muted pads of a drum program as a 128-bit set; 1 when any.
int live_set(uintptr_t program, uint64_t set[2]) {
  set[0] = set[1] = 0;
  uintptr_t pads;
  for (int i = 0, n = pads_of(program, &pads); i < n; i++) {
    uintptr_t instr = peek_ptr(pads + 8 * uintptr_t(i));
    if (instr && live_safe(instr)) set[i / 64] |= uint64_t(1) << (i % 64);
  }
  return (set[0] | set[1]) != 0;
}
// Pad 70 is looked up as bit 6 of set[1]; pad must lie between 0 and 127.
bool has(const uint64_t set[2], int pad) { return (set[pad / 64] >> (pad % 64)) & 1; }

// ---- the setter wrap: any thread, no lock, no allocation ----

void setter_hook(uintptr_t instr, int id, float value) {
  // stamp is loaded once, so the range check, the queued change and the recent entry all use the
  // same sequence even if it changes meanwhile.
  int state = value > 0.5f, s = stamp.load(std::memory_order_relaxed);
  if (id == kPadMuteParam && ready.load(std::memory_order_acquire) && restoring.load(std::memory_order_relaxed) != self() &&
      plausible(instr) && s >= 0 && s < kSequences) {
    // The live value must be read before the stock setter overwrites it, because only a real
    // change is queued. Writing the same state again leaves no trace.
    int live = live_direct(instr);
    if (live >= 0 && live != state) {
      trkmute_ring_push(&ring, instr, s, state);
      trkmute_recent_note(&recent, instr, s, state, now_ns());
    }
  }
  // The stock setter runs in every case, so a full ring or a change that is not queued never
  // blocks the mute itself.
  S().pad_setter(instr, id, value);
}

// ---- the apply on the UI thread ----

void store_change(uintptr_t project, uintptr_t track, int pad, const trkmute_pad_change& c) {
  // The clip belongs to the sequence that was current when the change was made, which need not be
  // the one playing now.
  trkmute_clip clip = trkmute_clip_get(project, track, c.sequence);
  if (!clip.clip) {
    if (debug)
      bkn_log("trkmute: padmute: no clip seq %d track %p pad %d -> %d\n", c.sequence + 1, reinterpret_cast<void*>(track),
              pad + 1, c.state);
    return;
  }
  uint64_t keys[2], muted[2];
  trkmute_clip_pads(clip.clip, keys, muted);
  // A pad without a stored value reads as unmuted, so unmuting it writes nothing.
  bool differs = has(muted, pad) != bool(c.state);
  if (differs) trkmute_clip_write(clip.clip, pad, kPadMuteParam, c.state ? 1.0f : 0.0f);
  if (debug)
    bkn_log("trkmute: padmute: seq %d track %p pad %d -> %d%s\n", c.sequence + 1, reinterpret_cast<void*>(track), pad + 1,
            c.state, differs ? "" : " already stored");
  trkmute_clip_put(clip);
}

void apply(void*) {
  // Cleared before the ring is drained: a change pushed just after the last look then makes the
  // worker post another apply and is not left waiting.
  posted.store(0);
  trkmute_pad_change c;
  while (trkmute_ring_front(&ring, &c)) {
    uintptr_t w = trkmute_perseq_writer(), project = padroute_project();
    if (w && project) {
      int pad = -1;
      uintptr_t track = track_of_instr(project, c.instr, &pad);
      // Leaving before the pop keeps this change at the front, so it and the later ones are stored
      // in their original order.
      if (track && trkmute_perseq_busy(w)) break;  // the next cycle stores it
      if (track)
        store_change(project, track, pad, c);
      else if (debug)
        bkn_log("trkmute: padmute: no track for instr %p (seq %d -> %d)\n", reinterpret_cast<void*>(c.instr),
                c.sequence + 1, c.state);
    }
    // Also reached when there is no writer, no project or no matching track; such a change is
    // dropped so that it cannot block those behind it.
    trkmute_ring_pop(&ring);
  }
  if (unsigned kept = guard_kept.exchange(0); kept && debug)
    bkn_log("trkmute: padmute: fast-PLAY guard kept %u pads\n", kept);
  if (unsigned lost = ring.lost.exchange(0)) bkn_log("trkmute: padmute: ring full, %u changes lost\n", lost);
}

void* worker(void*) {
  while (teardown_enter()) {
    // The ring is tested first, so posted is raised only when there is work, and the exchange
    // allows one queued apply at a time.
    if (trkmute_ring_front(&ring, nullptr) && !posted.exchange(1)) ui_post(S().post, apply);
    teardown_leave();
    timespec ts{0, long(kWorkerMs) * 1000000};
    nanosleep(&ts, nullptr);
  }
  return nullptr;
}

// ---- loading ----

void refill(void*) {
  // Several loads can leave several refills queued; once one has succeeded, the rest end here.
  if (ready.load()) return;
  uintptr_t w = trkmute_perseq_writer(), project = padroute_project();
  if (!w || !project) return;
  if (trkmute_perseq_busy(w)) {
    // While the writer is busy the function posts itself again, at most 200 times for a load.
    // After that ready stays 0, and changes are neither queued nor restored.
    if (++fill_tries <= kFillTries)
      ui_post(S().post, refill);
    else
      bkn_log("trkmute: padmute: fill busy, gave up -- off until the next load\n");
    return;
  }
  trkmute_fill_padmutes(project);
}

void load_hook(uintptr_t loader, uintptr_t path, int kit) {
  // Cleared before the stock load runs, so the pad writes the load makes are not taken for the
  // user's changes. The refill is posted only after the load has returned.
  ready.store(0);
  S().load_file(loader, path, kit);
  fill_tries = 0;
  ui_post(S().post, refill);
}

}  // namespace

void trkmute_padmute_use(const trkmute_padmute_stock* s, int debug_mode) {
  // Keeps the pointer and not a copy, so the table must live on, and fields set later are seen by
  // the hooks.
  stock = s;
  debug = debug_mode;
  trkmute_ring_init(&ring);
}

const trkmute_padmute_hooks& trkmute_padmute_hook_set() {
  static constexpr trkmute_padmute_hooks hooks{setter_hook, load_hook};
  return hooks;
}

int trkmute_padmute_start() {
  if (thread_start_detached(worker, nullptr, kThreadStack) != 0) {
    bkn_log("trkmute: padmute: no worker -- off\n");
    return -1;
  }
  // Set only once the worker runs. Without it trkmute_fill_padmutes returns early, ready is never
  // set, and the setter hook just passes its calls on.
  on.store(1);
  return 0;
}

int trkmute_padmutes_ready(void) { return on.load() && ready.load(); }
int trkmute_padmute_stamp() { return stamp.load(); }

void trkmute_fill_padmutes(uintptr_t project) {
  if (!on.load()) return;
  int current = trkmute_current_sequence(), sequences = trkmute_sequence_count(), keys = 0;
  // Set before ready, so a setter hook that sees ready also finds a sequence to credit.
  stamp.store(current);
  uintptr_t tracks;
  for (int t = 0, n = tracks_of(project, &tracks); t < n; t++) {
    uintptr_t track = peek_ptr(tracks + 8 * uintptr_t(t)), program = track ? peek_ptr(track + L::track_program) : 0;
    uint64_t live[2], stored[2] = {0, 0};
    // Only pads muted right now can need filling, so a track with none is skipped.
    if (!is_drum(program) || !live_set(program, live)) continue;
    for (int s = 0; s < sequences; s++) {
      trkmute_clip clip = trkmute_clip_get(project, track, s);
      uint64_t k[2], m[2];
      // A stored value counts whether it says muted or unmuted, and in whichever sequence it is
      // found: such a pad already has its own mutes and is left alone.
      if (clip.clip && trkmute_clip_pads(clip.clip, k, m)) stored[0] |= k[0], stored[1] |= k[1];
      trkmute_clip_put(clip);
    }
    // With pads 1 and 2 muted live and a stored value for pad 1 only, just pad 2 is missing. Its
    // mute is then written into each sequence's clip for this track, so it sounds as before in all
    // of them.
    uint64_t missing[2] = {live[0] & ~stored[0], live[1] & ~stored[1]};
    if (!(missing[0] | missing[1])) continue;
    for (int s = 0; s < sequences; s++) {
      trkmute_clip clip = trkmute_clip_get(project, track, s);
      for (int pad = 0; clip.clip && pad < kPads; pad++)
        if (has(missing, pad)) trkmute_clip_write(clip.clip, pad, kPadMuteParam, 1.0f), keys++;
      trkmute_clip_put(clip);
    }
  }
  // Set last, so changes are queued only once the clips have been filled.
  ready.store(1);
  bkn_log("trkmute: padmute: on, %d keys filled, sequence %d\n", keys, current + 1);
}

void trkmute_pad_restore(uintptr_t context) {
  if (!on.load()) return;
  uintptr_t s = S().sequencer();
  // The stamp is brought up to date before the ready test, so it follows the sequence even while a
  // fill is pending.
  if (s && peek_ptr(s) == S().sequencer_vtable) {
    // The fallback of -1 keeps an unreadable field from passing as sequence 0; the old stamp then
    // stays.
    int i = int(peek_u32(s + L::seq_current, uint32_t(-1)));
    if (i >= 0 && i < kSequences) stamp.store(i);
  }
  if (!ready.load() || !plausible(context)) return;
  uintptr_t track = peek_ptr(context + L::restore_track), program = track ? peek_ptr(track + L::track_program) : 0;
  if (!is_drum(program)) return;
  uintptr_t values = peek_ptr(context + L::restore_values), end = peek_ptr(context + L::restore_values + 8);
  // Only the first entry of the restored list is used, and its value list supplies the stored pad
  // mutes.
  uintptr_t first = values && end > values ? peek_ptr(values) : 0;
  if (!first) return;
  uint64_t keys[2], muted[2];
  trkmute_walk_pads(peek_ptr(first + L::clip_values), keys, muted);
  // apply_param can come back through the setter hook on this thread, and the thread id lets the
  // hook ignore those writes. Changes from other threads are still queued during the restore.
  restoring.store(self());
  uint64_t now = 0;
  int sequence = stamp.load();
  uintptr_t pads;
  for (int i = 0, n = pads_of(program, &pads); i < n; i++) {
    uintptr_t instr = peek_ptr(pads + 8 * uintptr_t(i));
    if (!plausible(instr)) continue;
    // A pad with no stored value is wanted unmuted, so a mute left over from another sequence is
    // lifted.
    int live = live_safe(instr), want = has(muted, i);
    if (live == want) continue;
    // The clock is read only at the first pad that differs; zero means it has not been read yet.
    if (!now) now = now_ns();
    // A pad changed moments ago may still be waiting in the ring, so the clip's value can be the
    // older one. If the live state matches a recent write for this sequence, it is kept.
    if (trkmute_recent_keeps(&recent, instr, sequence, live, now))
      guard_kept.fetch_add(1);
    else
      S().apply_param(program, i, kPadMuteParam, want ? 1.0f : 0.0f);
  }
  restoring.store(0);
}

void trkmute_dev_pmclips() {
  // The posted function uses S(), so nothing is posted before the table has been set.
  if (!stock) return;
  ui_post(S().post, [](void*) {
    uintptr_t project = padroute_project(), tracks[16];
    int n = padroute_drum_tracks(tracks);
    bkn_log("trkmute: pmclips: %d drum tracks, current sequence %d, stamp %d\n", n, trkmute_current_sequence() + 1,
            stamp.load());
    for (int t = 0; t < n; t++) {
      char text[kPmclipsText];
      size_t used = size_t(snprintf(text, sizeof text, " live pads "));
      uint64_t live[2];
      live_set(peek_ptr(tracks[t] + L::track_program), live);
      const char* comma = "";
      // The length is tested before each piece is added, so a long list is cut short and cannot
      // run past the buffer.
      for (int pad = 0; pad < kPads && used < kPmclipsStop; pad++)
        if (has(live, pad)) used += size_t(snprintf(text + used, sizeof text - used, "%s%d", comma, pad + 1)), comma = ",";
      for (int s = 0; s < kPmclipsSequences && s < trkmute_sequence_count() && used < kPmclipsStop; s++) {
        // Without a project an empty clip stands in, and the line then shows NONE with 0 keys.
        trkmute_clip clip = project ? trkmute_clip_get(project, tracks[t], s) : trkmute_clip{0, 0};
        uint64_t k[2], m[2];
        int count = clip.clip ? trkmute_clip_pads(clip.clip, k, m) : 0;
        used += size_t(snprintf(text + used, sizeof text - used, " | S%d %s keys %d", s + 1, clip.clip ? "clip" : "NONE", count));
        trkmute_clip_put(clip);
      }
      bkn_log("trkmute: pmclips: track %d %p%s\n", t + 1, reinterpret_cast<void*>(tracks[t]), text);
    }
  });
}

