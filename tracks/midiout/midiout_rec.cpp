/*
 * Keeps recorded chord tones in step with the stock recorder's jobs. Closing a note queues one
 * tone per close under its note number, and each later job for that note pops one. The job then
 * looks through the recorder's pending nodes for the one carrying that tone, hiding earlier nodes
 * by changing their note so the stock job passes over them. Tones must be queued before the closes
 * are made, and hidden nodes must be put back after the job.
 */
#include "tracks/midiout/midiout_rec.h"

#include <atomic>

#include "core/builds/layout.h"
#include "core/peek.h"

namespace L = stock_layout;

namespace {

constexpr int kNotes = 128, kMaxTones = 8, kGroupLook = 64, kJobLook = 32;

// Single producer (the record close), single consumer (the record job), on the recording thread.
struct tone_queue {
  // Both indices only count up; write minus read is the fill, and the index modulo 32 is the
  // place. Index 33 is place 1.
  std::atomic<int32_t> write, read;
  int32_t tones[kToneRing];
  int32_t groups[kToneRing];
};
static_assert(sizeof(tone_queue) == 264);

tone_queue queues[kNotes];
// Jobs still to be dropped for each note after its chord was rejected.
int32_t skips[kNotes];
midiout_rec_stock stock;
constinit std::atomic<int> wraps_on;
constinit thread_local uintptr_t context;

bool note_ok(int note) { return note >= 0 && note < kNotes; }

// The k-th queued tone from the front, without taking it.
bool queued_tone(int note, int k, int* tone) {
  tone_queue& q = queues[note];
  int32_t r = q.read.load(std::memory_order_relaxed), w = q.write.load(std::memory_order_acquire);
  if (k < 0 || k >= w - r) return false;
  *tone = q.tones[uint32_t(r + k) % kToneRing];
  return true;
}

uintptr_t first_node(uintptr_t recorder) { return uintptr_t(peek_ptr(recorder + L::rec_nodes)); }
uintptr_t next_node(uintptr_t node) { return uintptr_t(peek_ptr(node + L::recnode_next)); }

// Identity, note and time: a node the stock job could write for this job.
bool belongs(uintptr_t node, const midiout_rec_job& job) {
  // Both identity values are read in one go, as they lie side by side. If the note cannot be read
  // it becomes -1, which matches no valid job.
  uint64_t ids[2];
  if (peek_bytes(ids, node + L::recnode_id1, sizeof ids) != 0 || ids[0] != job.id1 || ids[1] != job.id2) return false;
  int64_t time;
  if (peek_bytes(&time, node + L::recnode_time, sizeof time) != 0) return false;
  return int32_t(peek_u32(node + L::recnode_note, uint32_t(-1))) == job.note && job.time >= time;
}

// Tune is stored 120 higher, so tone -5 matches a byte of 115, and tone 2003 matches slice 3. The
// slice range is tested before the tune, since those codes are no semitone offsets.
bool carries(uintptr_t node, int tone) {
  uint8_t flags[4];  // tuned, tune, sliced, slice
  if (peek_bytes(flags, node + L::recnode_tuned, sizeof flags) != 0) return false;
  if (tone == kToneUntuned) return !flags[0] && !flags[2];
  if (tone >= kToneSliceBase && tone < kTonePass) return flags[2] && flags[3] == tone - kToneSliceBase;
  return flags[0] && int(flags[1]) == tone + 120;
}

bool any_node_carries(uintptr_t recorder, const midiout_rec_job& job, int tone) {
  uintptr_t n = first_node(recorder);
  // The limit keeps a long or looping list from holding up the recording thread.
  for (int looked = 0; n && looked < kGroupLook; looked++, n = next_node(n))
    if (midiout_node_matches(n, job, tone)) return true;
  return false;
}

void close_each(const uint64_t (&a)[5], midiout_close_fn close, int times) {
  for (int i = 0; i < times; i++) close(a[0], a[1], a[2], a[3], a[4]);
}

}  // namespace

int midiout_tone_push(int note, int tone, int group) {
  if (!note_ok(note)) return -1;
  tone_queue& q = queues[note];
  int32_t w = q.write.load(std::memory_order_relaxed), r = q.read.load(std::memory_order_acquire);
  if (w - r >= kToneRing) return -1;
  q.tones[uint32_t(w) % kToneRing] = tone;
  q.groups[uint32_t(w) % kToneRing] = group;
  // Published after tone and group are written, so the consumer cannot read a place that is still
  // being filled.
  q.write.store(w + 1, std::memory_order_release);
  return 0;
}

int midiout_tone_pop(int note, int* tone, int* group) {
  if (!note_ok(note)) return 0;
  tone_queue& q = queues[note];
  int32_t r = q.read.load(std::memory_order_relaxed), w = q.write.load(std::memory_order_acquire);
  if (w == r) return 0;
  *tone = q.tones[uint32_t(r) % kToneRing];
  *group = q.groups[uint32_t(r) % kToneRing];
  q.read.store(r + 1, std::memory_order_release);
  return 1;
}

int midiout_tone_count(int note) {
  if (!note_ok(note)) return 0;
  return queues[note].write.load() - queues[note].read.load();
}

// Moves read up to write rather than zeroing both, which empties the queue just the same.
void midiout_rec_reset() {
  for (tone_queue& q : queues) q.read.store(q.write.load());
  for (int32_t& s : skips) s = 0;
}

void midiout_rec_use(const midiout_rec_stock& s) { stock = s; }
void midiout_rec_set_on(int on) { wraps_on.store(on); }
uintptr_t midiout_rec_context() { return context; }

// Returns the old context so that a nested caller can restore it afterwards.
uintptr_t midiout_rec_set_context(uintptr_t track) {
  uintptr_t was = context;
  context = track;
  return was;
}

int midiout_node_matches(uintptr_t node, const midiout_rec_job& job, int tone) {
  return node && belongs(node, job) && carries(node, tone);
}

// With kJobStock the caller runs the stock job and then midiout_rec_unhide; with kJobDrop nothing
// is left hidden. An empty queue means the note was not closed through here, so the stock job runs
// as it is.
midiout_job_verdict midiout_rec_job_begin(uintptr_t recorder, const midiout_rec_job& job, midiout_hidden* hidden) {
  hidden->count = 0;
  int tone, group;
  if (!note_ok(job.note) || !midiout_tone_pop(job.note, &tone, &group)) return kJobStock;
  // Checked after the pop, so that a dropped job still uses up its tone and the queue stays in
  // step.
  if (skips[job.note] > 0) {
    skips[job.note]--;
    return kJobDrop;
  }
  if (tone == kTonePass) return kJobStock;
  // a chord goes in whole or is left to the stock recorder's other jobs
  for (int k = 0; k < group; k++) {
    // The first tone is already popped, so the chord's tone k is at k - 1 in the queue. If the
    // second of three has no node, this job is dropped and skips becomes 2 for the other two. A
    // group of 0 skips this check.
    int t = tone;
    if ((k && !queued_tone(job.note, k - 1, &t)) || !any_node_carries(recorder, job, t)) {
      skips[job.note] = group - 1;
      return kJobDrop;
    }
  }
  uintptr_t n = first_node(recorder);
  for (int looked = 0; n && looked < kJobLook; looked++, n = next_node(n)) {
    if (!belongs(n, job)) continue;
    if (carries(n, tone)) return kJobStock;
    if (hidden->count < kJobLook) {
      hidden->node[hidden->count] = n;
      hidden->note[hidden->count++] = job.note;
      // 255 is outside the valid notes 0 to 127, so the node no longer matches this job's note.
      __atomic_store_n(reinterpret_cast<int32_t*>(n + L::recnode_note), 255, __ATOMIC_RELAXED);
    }
  }
  // No node within reach carries the tone, so the hidden ones are restored here and the caller has
  // nothing to undo.
  midiout_rec_unhide(*hidden);
  hidden->count = 0;
  return kJobDrop;
}

void midiout_rec_unhide(const midiout_hidden& hidden) {
  for (int i = 0; i < hidden.count; i++)
    __atomic_store_n(reinterpret_cast<int32_t*>(hidden.node[i] + L::recnode_note), hidden.note[i], __ATOMIC_RELAXED);
}

int midiout_rec_close(uint64_t a0, uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4, midiout_close_fn close,
                      int count) {
  const uint64_t a[5] = {a0, a1, a2, a3, a4};
  const int note = int(int64_t(a[L::rec_close_note_arg]));
  int pad = -1, note_on = 0;
  if (!wraps_on.load() || !close || !note_ok(note) || !context || !stock.live || !stock.live(&pad, &note_on) ||
      pad < 0)
    return 0;
  const bool own = stock.own_channel && stock.own_channel(context);
  if (!own) {
    if (note_on) {
      // One pass tone per close the caller will make, so these jobs do not take tones queued for a
      // chord.
      for (int i = 0; i < count; i++) midiout_tone_push(note, kTonePass, 0);
      return 0;
    }
    int slice = stock.pad_slice ? stock.pad_slice(pad) : -1;
    if (slice >= 0) {
      midiout_tone_push(note, kToneSliceBase + slice, 0);
      close_each(a, close, 1);
      return 1;
    }
  } else if (note_on) {
    // With an own channel, a close during the pad's note-on is suppressed: 1 tells the caller to
    // make none.
    return 1;
  }
  int tunes[kMaxTones];
  int n = stock.pad_tunes ? stock.pad_tunes(pad, tunes, kMaxTones) : 0;
  if (n <= 0) return 0;
  if (n > kMaxTones) n = kMaxTones;
  // Tunes 0, 4 and 7 are queued with groups 3, 0 and 0, so the first job checks the whole chord.
  // On an own channel each group is 0 and each tone is judged alone.
  for (int i = 0; i < n; i++) midiout_tone_push(note, tunes[i], i == 0 && !own ? n : 0);
  close_each(a, close, n);
  return 1;
}
