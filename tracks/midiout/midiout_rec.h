// Recording chord tones: where the stock recorder closes a note, the tones of a chord pad go
// into a queue per note number, and the recorder's job that writes a closed note takes one
// tone and writes only the pending node that carries it, so the chord is recorded tone by tone.
#pragma once
#include "core/common.h"

// Tone codes: a tune offset in semitones, or one of these.
constexpr int kToneUntuned = 1000, kToneSliceBase = 2000, kTonePass = 3000;
constexpr int kToneRing = 32;

// 0 queued, -1 dropped (the ring is full or the note out of range).
int midiout_tone_push(int note, int tone, int group);
// 1 when a tone was taken from the front.
int midiout_tone_pop(int note, int* tone, int* group);
int midiout_tone_count(int note);
void midiout_rec_reset();  // tests: empty queues, no skips

// A job of the stock recorder: the node it writes has these identity values and note, and a
// time at or before the job's.
struct midiout_rec_job {
  uint64_t id1, id2;
  int32_t note;
  int64_t time;
};
// The node carries the tone and belongs to the job (read with safe reads).
int midiout_node_matches(uintptr_t node, const midiout_rec_job& job, int tone);

// What the record-job wrap does with a job: run the stock job (with the passed-over nodes
// hidden), or drop it.
enum midiout_job_verdict { kJobStock, kJobDrop };
struct midiout_hidden {
  uintptr_t node[32];
  int32_t note[32];
  int count;
};
// Decides and hides the nodes that must not be written; midiout_rec_unhide puts them back.
midiout_job_verdict midiout_rec_job_begin(uintptr_t recorder, const midiout_rec_job& job, midiout_hidden* hidden);
void midiout_rec_unhide(const midiout_hidden& hidden);

// The neighbours: chord pads (their note call on this thread, tones and slice) and whether a
// track's program has its own MIDI channel.
struct midiout_rec_stock {
  int (*live)(int* pad, int* note_on);
  int (*pad_tunes)(int pad, int* out, int max);
  int (*pad_slice)(int pad);
  int (*own_channel)(uintptr_t track);
};
void midiout_rec_use(const midiout_rec_stock& stock);
void midiout_rec_set_on(int on);  // both recorder wraps are installed

// The recording context: the track whose release the recorder handles, on this thread.
uintptr_t midiout_rec_context();
uintptr_t midiout_rec_set_context(uintptr_t track);  // returns the previous one

using midiout_close_fn = void (*)(uint64_t, uint64_t, uint64_t, uint64_t, uint64_t);
// 1 when it made the closes itself, 0 when the caller should make them.
BKN_EXPORT int midiout_rec_close(uint64_t a0, uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4,
                                 midiout_close_fn close, int count);
// Installs the record-job and release wraps; midiout_init calls it.
void midiout_rec_init(uintptr_t base);  // midiout_rec_a64.cpp
