// The pad event service: a pad's notes and per-pad automation counted, erased, copied onto other
// pads or swapped with another pad's, in every sequence of the project, one stock command per
// event list. Stock UI thread only; every stock read a safe one.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/bklog.h"
#include "core/builds/layout.h"
#include "core/padroute.h"
#include "core/peek.h"
#include "sequencer/stepscr/stepscr.h"
#include "sequencer/stepscr/stepscr_state.h"
#include "sequencer/stepscr/stepscr_stock.h"

namespace {

namespace L = stock_layout;
const stepscr_fns& F() { return stepscr_fn(); }

constexpr int kSequences = 128;
constexpr int kTracks = 16;
constexpr int64_t kListMax = 1000000;  // a count beyond this is not a list we trust

struct stock_text {
  alignas(8) unsigned char b[L::stock_string_size];
};

bool has_pad(const uint64_t pads[2], int p) { return p >= 0 && p < 128 && (pads[p >> 6] >> (p & 63) & 1); }

// Over all ticks; a program whose table cannot be read leaves a filter that takes nothing.
stepscr_pad_filter one_pad(uintptr_t program, int pad) {
  stepscr_pad_filter f;
  stepscr_pad_filter_make(&f, program, pad, INT64_MIN, INT64_MAX, nullptr);
  return f;
}
stepscr_pad_filter pad_set(uintptr_t program, const uint64_t pads[2]) {
  stepscr_pad_filter f;
  stepscr_pad_filter_make(&f, program, -1, INT64_MIN, INT64_MAX, pads);
  return f;
}

// A list's event count: 0 without a list, -1 when it cannot be read.
int64_t list_count(uintptr_t list) {
  int64_t n = 0;
  if (!list) return 0;
  return peek_bytes(&n, list + L::clip_evcount, sizeof n) == 0 ? n : -1;
}
bool trusted(int64_t count) { return count >= 1 && count <= kListMax; }

// The matching events of a list: counted, and copied when `out` has room for them.
int collect(uintptr_t list, const stepscr_pad_filter& f, step_event* out, int room) {
  int n = 0;
  step_walk w = stepscr_walk(list);
  step_event e;
  for (uintptr_t a; (a = stepscr_walk_next(&w)) && stepscr_read_event(a, &e);) {
    if (!stepscr_pad_filter_match(f, a)) continue;
    if (out && n < room) {
      if (F().event_copy) F().event_copy(out[n].bytes, a);
      else out[n] = e;
    }
    n++;
  }
  return n;
}

// One erase command over the filter's events.
void erase(uintptr_t host, uintptr_t list, const stepscr_pad_filter& f) {
  stepscr_erase(host, list, stepscr_pad_filter_closure(&f), "Erase Events");
}

// An event's value (a note's number, a parameter event's target) set to the note.
void retarget(step_event* e, int note) {
  if (e->bytes[L::ev_kind] == L::ev_kind_note)
    e->bytes[L::ev_note] = uint8_t(note);
  else
    memcpy(e->bytes + L::ev_target, &note, 4);
}

// The list already holds an equal event.
bool list_holds(uintptr_t list, const step_event& e) {
  if (!F().evset_find) return false;
  uintptr_t set = list + L::clip_evheader - L::evset_header;
  return F().evset_find(reinterpret_cast<void*>(set), e.bytes) != list + L::clip_evheader;
}

// Adds to the list the records it does not hold yet, under the notes given, as one command:
// the records added, 0 with nothing to add, -1 when the stock made no command.
int add_events(uintptr_t host, uintptr_t list, const step_event* records, int n, const int* notes, int note_count,
               const char* verb, int* kept) {
  alignas(8) unsigned char remove[L::evset_object], add[L::evset_object], pairs[L::evpairs_object];
  stepscr_set_init(remove);
  stepscr_set_init(add);
  stepscr_set_init(pairs);
  for (int k = 0; k < note_count; k++)
    for (int i = 0; i < n; i++) {
      step_event e = records[i];
      retarget(&e, notes[k]);
      if (list_holds(list, e)) {
        if (kept) (*kept)++;
        continue;
      }
      F().evset_insert(add, uintptr_t(e.bytes));
    }
  int size = int(stepscr_set_count(add));
  int result = 0;
  if (size > 0) {
    stock_text name, empty;
    F().string_make(name.b, verb);
    F().string_make(empty.b, "");
    stock_cmd_ref r = F().edit_events(host, list, remove, add, pairs, name.b, empty.b, 2);
    F().string_free(name.b);
    F().string_free(empty.b);
    stepscr_release(r);
    result = r.command ? size : -1;
    if (F().evset_free) F().evset_free(add, stepscr_set_root(add));
  }
  return result;
}

uintptr_t sequence_at(uintptr_t project, int i) { return F().sequence_at ? F().sequence_at(project, i) : 0; }
uintptr_t list_at(uintptr_t sequence, uintptr_t track) {
  return sequence && track && F().event_list ? F().event_list(sequence, track, 0) : 0;
}

// Of the matches a second walk found, those the buffer holds.
int held_count(int found, int room) { return found < room ? found : room; }

step_event* records(int n) { return static_cast<step_event*>(malloc(sizeof(step_event) * size_t(n))); }

// What erasing and re-adding call, checked before the first erase: a copy or swap that could not
// add would have lost the events it erased.
bool can_erase() { return F().erase_events && F().string_make && F().string_free; }
bool can_edit() { return can_erase() && F().edit_events && F().evset_insert; }

}  // namespace

int stepscr_erase_pad_events(uintptr_t program, const uint64_t* pads, int erase_flag, uint64_t* sequences) {
  if (sequences) sequences[0] = sequences[1] = 0;
  const stepscr_env& env = stepscr_env_now();
  uintptr_t eraser = env.eraser ? env.eraser() : 0;
  uintptr_t host = eraser ? peek_ptr(eraser + L::eraser_context) : 0;
  uintptr_t project = padroute_project();
  uintptr_t tracks[kTracks];
  int n = padroute_drum_tracks(tracks);
  if (!pads || !program || !project || !can_erase() || !host || n <= 0 || !(pads[0] | pads[1])) {
    bkn_log("stepscr: erase pad events: no objects -- no erase (cf %p project %p tracks %d prog %p)\n",
            reinterpret_cast<void*>(host), reinterpret_cast<void*>(project), n, reinterpret_cast<void*>(program));
    return -1;
  }
  if (n > kTracks) n = kTracks;
  stepscr_pad_filter f = pad_set(program, pads);
  int total = 0, seqs = 0, clips = 0;
  for (int s = 0; s < kSequences; s++) {
    uintptr_t seq = sequence_at(project, s);
    if (!seq) continue;
    bool any = false;
    for (int t = 0; t < n; t++) {
      if (peek_ptr(tracks[t] + L::track_program) != program) continue;
      uintptr_t list = list_at(seq, tracks[t]);
      if (list_count(list) <= 0) continue;
      int k = collect(list, f, nullptr, 0);
      if (k == 0) continue;
      total += k;
      clips++;
      any = true;
      if (erase_flag) erase(host, list, f);
    }
    if (!any) continue;
    seqs++;
    if (sequences) sequences[s >> 6] |= uint64_t(1) << (s & 63);
  }
  bkn_log("stepscr: %s pads %08x%08x%08x%08x events: %d in %d seqs (%d clips)\n", erase_flag ? "erase" : "count",
          uint32_t(pads[1] >> 32), uint32_t(pads[1]), uint32_t(pads[0] >> 32), uint32_t(pads[0]), total, seqs, clips);
  return total;
}

int stepscr_copy_pad_events(uintptr_t host, uintptr_t src_track, uintptr_t src_program, int src_pad,
                            uintptr_t dst_track, uintptr_t dst_program, const uint64_t* pads, int copy,
                            uint64_t* sequences, int* no_list, int* replaced) {
  if (sequences) sequences[0] = sequences[1] = 0;
  if (no_list) *no_list = 0;
  if (replaced) *replaced = 0;
  uintptr_t project = padroute_project();
  if (src_pad < 0 || src_pad > 127 || !src_program || !src_track || !F().erase_events || !F().edit_events ||
      !project || (copy && (!host || !dst_track || !dst_program || !pads || !can_edit()))) {
    bkn_log("stepscr: copy pad events: no objects (cf %p project %p track %p prog %p pad %d)\n",
            reinterpret_cast<void*>(host), reinterpret_cast<void*>(project), reinterpret_cast<void*>(src_track),
            reinterpret_cast<void*>(src_program), src_pad);
    return -1;
  }
  stepscr_pad_filter source = one_pad(src_program, src_pad);
  stepscr_pad_filter dest{};
  int notes[128], note_count = 0;
  if (copy) {
    dest = pad_set(dst_program, pads);
    for (int p = 0; p < 128; p++) {
      if (!has_pad(pads, p)) continue;
      int note = stepscr_pad_note(dst_program, p);
      if (note >= 0 && note <= 127) notes[note_count++] = note;
    }
  }
  int found = 0, seqs = 0, added = 0, kept = 0, erased = 0, lists_missing = 0, failed = 0;
  for (int s = 0; s < kSequences; s++) {
    uintptr_t seq = sequence_at(project, s);
    if (!seq) continue;
    uintptr_t src_list = list_at(seq, src_track);
    int64_t src_count = list_count(src_list);
    // a source that cannot be read is not copied, and the destination keeps its events
    if (src_count != 0 && !trusted(src_count)) continue;
    int n = src_count > 0 ? collect(src_list, source, nullptr, 0) : 0;
    if (n > 0) {
      if (sequences) sequences[s >> 6] |= uint64_t(1) << (s & 63);
      found += n;
      seqs++;
    }
    if (!copy) continue;
    uintptr_t dst_list = list_at(seq, dst_track);
    if (note_count > 0 && !dst_list) {
      lists_missing++;
      bkn_log("stepscr: copy pad events: S%02d: the destination track has no list -- %d events not copied\n", s + 1,
              n);
      continue;
    }
    // the source is read before the destination is cleared: a pad copied onto itself keeps its own
    const bool landing = n > 0 && note_count > 0;
    step_event* held = landing ? records(n) : nullptr;
    if (landing && !held) {
      bkn_log("stepscr: copy pad events: S%02d: no memory (%d events) -- not copied\n", s + 1, n);
      failed++;
      continue;
    }
    if (landing) n = held_count(collect(src_list, source, held, n), n);
    if (list_count(dst_list) > 0) {
      int old = collect(dst_list, dest, nullptr, 0);
      if (old > 0) {
        erase(host, dst_list, dest);
        erased += old;
      }
    }
    if (landing) {
      int r = add_events(host, dst_list, held, n, notes, note_count, "Copy Events", &kept);
      if (r > 0) added += r;
      if (r < 0) failed++;
    }
    free(held);
  }
  bkn_log("stepscr: %s pad %d events: %d in %d seqs; %d dest pads: %d added, %d kept, %d old erased, %d no list, %d "
          "failed\n",
          copy ? "copy" : "count", src_pad, found, seqs, note_count, added, kept, erased, lists_missing, failed);
  if (no_list) *no_list = lists_missing;
  if (replaced) *replaced = erased;
  return found;
}

int stepscr_swap_pad_events(uintptr_t host, uintptr_t track_a, uintptr_t program_a, int pad_a, uintptr_t track_b,
                            uintptr_t program_b, int pad_b) {
  uintptr_t project = padroute_project();
  int c = program_a ? stepscr_pad_note(program_a, pad_a) : -1;
  int d = program_b ? stepscr_pad_note(program_b, pad_b) : -1;
  if (!track_a || !track_b || !host || !can_edit() || !project || c < 0 || c > 127 ||
      d < 0 || d > 127 || (track_a == track_b && program_a != program_b)) {
    bkn_log("stepscr: swap pad events: no objects (cf %p project %p pads %d %d notes %d %d)\n",
            reinterpret_cast<void*>(host), reinterpret_cast<void*>(project), pad_a, pad_b, c, d);
    return -1;
  }
  stepscr_pad_filter fa = one_pad(program_a, pad_a), fb = one_pad(program_b, pad_b);
  uint64_t two[2] = {0, 0};
  two[pad_a >> 6] |= uint64_t(1) << (pad_a & 63);
  two[pad_b >> 6] |= uint64_t(1) << (pad_b & 63);
  stepscr_pad_filter both = pad_set(program_a, two);
  int moved = 0, seqs = 0, failed = 0;
  for (int s = 0; s < kSequences; s++) {
    uintptr_t seq = sequence_at(project, s);
    uintptr_t la = list_at(seq, track_a), lb = list_at(seq, track_b);
    // each side's records: none without a list or a match, -1 when they cannot be held
    auto gather = [](uintptr_t list, const stepscr_pad_filter& f, step_event** out) {
      *out = nullptr;
      int64_t count = list_count(list);
      if (!list || count == 0) return 0;
      if (!trusted(count)) return -1;
      int n = collect(list, f, nullptr, 0);
      if (n == 0) return 0;
      *out = records(n);
      if (!*out) return -1;
      return held_count(collect(list, f, *out, n), n);
    };
    step_event *ra = nullptr, *rb = nullptr;
    int na = gather(la, fa, &ra), nb = gather(lb, fb, &rb);
    if ((!lb && na > 0) || (!la && nb > 0) || na < 0 || nb < 0) {
      bkn_log("stepscr: swap pad events: S%02d: %d / %d events, lists %p %p -- not swapped\n", s + 1, na, nb,
              reinterpret_cast<void*>(la), reinterpret_cast<void*>(lb));
      failed++;
      free(ra);
      free(rb);
      continue;
    }
    if (na > 0 || nb > 0) {
      if (la == lb) {
        erase(host, la, both);
      } else {
        if (na > 0) erase(host, la, fa);
        if (nb > 0) erase(host, lb, fb);
      }
      int to_b = add_events(host, lb, ra, na, &d, 1, "Swap Events", nullptr);
      int to_a = add_events(host, la, rb, nb, &c, 1, "Swap Events", nullptr);
      for (int r : {to_b, to_a}) {
        if (r >= 0) moved += r;
        else failed++;
      }
      seqs++;
    }
    free(ra);
    free(rb);
  }
  bkn_log("stepscr: swap pad %d (note %d) + pad %d (note %d) events: %d moved in %d seqs, %d failed\n", pad_a, c, pad_b,
          d, moved, seqs, failed);
  return moved;
}
