// The stock event-list services and the move of chop notes to their extracted pads. Runs on the
// stock UI thread, inside the extraction's undo group.
#include "sample/extract.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/bklog.h"
#include "core/builds/layout.h"
#include "core/padroute.h"
#include "core/peek.h"
#include "sequencer/stepscr/stepscr.h"

namespace {

namespace L = stock_layout;

// Works on the stock's event lists through a table of stock functions set by extract_use_stock.
// extract_move_events goes through the sequences and, for each, move_in_sequence collects the
// source pad's chop notes and their parameter points, builds changed copies and hands a remove set
// and an add set to extract_evlist_cmd. Originals and copies are whole records, since the edit
// finds events by content. The second half is plain logic for the dialog: pad names, the status of
// a target range and the pad to start from.
extract_stock stock;
bool ready;

constexpr int64_t kMaxEvents = 1000000;
constexpr int kSequences = 128;
constexpr uint8_t kChopActive = 0x80;  // bit 7 of the variation mask's upper byte: kind 15
constexpr size_t kChopFlag = L::ev_varmask + 1, kChopValue = L::ev_varbytes + L::var_slice;
constexpr size_t kListTree = L::clip_evheader - L::evset_header;  // a list's tree as a set

// An event as raw bytes. get and put go through memcpy, so fields at any offset can be read
// without alignment trouble.
struct record {
  alignas(8) unsigned char b[L::ev_size];
  template <typename T>
  T get(size_t at) const {
    T v;
    memcpy(&v, b + at, sizeof v);
    return v;
  }
  template <typename T>
  void put(size_t at, T v) {
    memcpy(b + at, &v, sizeof v);
  }
  int kind() const { return b[L::ev_kind]; }
  bool param_event() const { return kind() <= 2 && !(b[L::ev_flag] & 1); }
};

// An empty tree's header points at itself, so an event_set must stay where it was made: a copy
// would point into the old one. There is no destructor; free_nodes has to be called after inserts.
struct event_set {
  alignas(8) unsigned char b[L::evset_size + 8];
  event_set() { extract_rbt_init(b); }
  void* ptr() { return b; }
  void free_nodes() {
    // Frees from the root, which the header keeps as its parent link, then makes the set empty
    // again.
    if (stock.evset_free) stock.evset_free(b, peek_ptr(uintptr_t(b) + L::evset_header + L::rb_parent));
    extract_rbt_init(b);
  }
};

int pad_note(uintptr_t program, int pad) {
  // 128 is the answer for no note; callers test for 0 to 127.
  if (pad < 0 || pad > 127) return 128;
  return int32_t(peek_u32(program + L::program_pad_notes + 4 * size_t(pad), 128));
}

int track_of(const uintptr_t* tracks, int n, uintptr_t program) {
  for (int i = 0; i < n; i++)
    if (peek_ptr(tracks[i] + L::track_program) == program) return i;
  return -1;
}

bool per_pad(int id) { return stock.per_note_param && stock.per_note_param(id) != 0; }

bool read_record(uintptr_t at, record* out) {
  if (stock.event_copy) {
    // Tests that the whole event can be read before the stock copies it from the raw address.
    unsigned char probe[L::ev_size];
    if (peek_bytes(probe, at, sizeof probe) != 0) return false;
    stock.event_copy(out->b, at);
    return true;
  }
  return peek_bytes(out->b, at, sizeof out->b) == 0;
}

struct totals {
  int notes, points, kept, gone, sequences, failed;
};

// Frees its arrays on every way out of move_in_sequence; those not allocated are null, which free
// accepts.
struct work {
  record *moved = nullptr, *copies = nullptr, *old = nullptr;
  int64_t* ends = nullptr;
  int notes = 0, points = 0, olds = 0;
  ~work() {
    free(moved), free(copies), free(old), free(ends);
  }
};

// One sequence's move: at most two stock edits.
void move_in_sequence(uintptr_t controller, int index, uintptr_t list, uintptr_t dst_list, int64_t n, int src_note,
                      uintptr_t dst_program, const int16_t* map, const bool* marked, bool removing, totals* t) {
  // All arrays have room for n events. moved and copies hold the notes first and then the points,
  // in step by index, and no event is taken twice, so n is enough for both together.
  work w;
  w.moved = static_cast<record*>(malloc(sizeof(record) * size_t(n)));
  w.copies = static_cast<record*>(malloc(sizeof(record) * size_t(n)));
  w.ends = static_cast<int64_t*>(malloc(sizeof(int64_t) * size_t(n)));
  if (removing) w.old = static_cast<record*>(malloc(sizeof(record) * size_t(n)));
  if (!w.moved || !w.copies || !w.ends || (removing && !w.old)) {
    bkn_log("extract: events: S%02d: no memory (%ld events) -- notes stay\n", index + 1, long(n));
    return;
  }
  // Notes first, then the points inside them: a point goes with the first note in moving order.
  int starts_notes = 0;
  step_walk walk = stepscr_walk(list);
  // The bound on w.notes protects the arrays if the walk yields more events than the list's count.
  for (uintptr_t at; w.notes < n && (at = stepscr_walk_next(&walk)) != 0;) {
    record e;
    if (!read_record(at, &e) || e.kind() != L::ev_kind_note || (e.b[L::ev_note] & 0x7f) != src_note) continue;
    if (!(e.b[kChopFlag] & kChopActive)) continue;
    int c = extract_chop_of(e.b[kChopValue]);
    // A chop outside the map's range, or with a negative entry, is not being extracted, so its
    // notes stay.
    if (c >= 128 || map[c] < 0) continue;
    int note = pad_note(dst_program, map[c]);
    if (note < 0 || note >= 128) continue;
    record copy = e;
    // The copy plays the new pad's note as a whole: the chop flag and value are cleared, because
    // the chop is now that pad's own sample.
    copy.b[L::ev_note] = uint8_t(note);
    copy.b[L::ev_note + 1] = 0;
    copy.b[kChopFlag] &= uint8_t(~kChopActive);
    copy.b[kChopValue] = 0;
    w.moved[w.notes] = e;
    w.copies[w.notes] = copy;
    // a length read from a damaged list may run past the end of the tick range
    int64_t end;
    if (__builtin_add_overflow(e.get<int64_t>(L::ev_tick), e.get<int64_t>(L::ev_length), &end))
      end = e.get<int64_t>(L::ev_length) < 0 ? INT64_MIN : INT64_MAX;
    w.ends[w.notes] = end;
    w.notes++;
  }
  starts_notes = w.notes;
  int taken = w.notes;
  if (w.notes) {
    walk = stepscr_walk(list);
    // The second walk needs all notes with their ends, since a point may come before its note in
    // the walk.
    for (uintptr_t at; taken < n && (at = stepscr_walk_next(&walk)) != 0;) {
      record e;
      if (!read_record(at, &e) || !e.param_event() || e.get<int32_t>(L::ev_target) != src_note ||
          !per_pad(e.get<int32_t>(L::ev_param)))
        continue;
      int64_t tick = e.get<int64_t>(L::ev_tick);
      for (int k = 0; k < starts_notes; k++) {
        int64_t from = w.moved[k].get<int64_t>(L::ev_tick);
        // Both ends count. With notes at 0 to 96 and 96 to 192, a point at 96 goes with the first;
        // a point in no note stays.
        if (tick < from || tick > w.ends[k]) continue;
        record copy = e;
        copy.put(L::ev_target, int32_t(w.copies[k].b[L::ev_note]));
        w.moved[taken] = e;
        w.copies[taken] = copy;
        taken++;
        w.points++;
        break;
      }
    }
  }
  if (removing) {
    walk = stepscr_walk(list);
    for (uintptr_t at; w.olds < n && (at = stepscr_walk_next(&walk)) != 0;) {
      record e;
      if (!read_record(at, &e)) continue;
      // marked never holds the source note, so an event cannot be in both the moved and the old
      // lists.
      bool note = e.kind() == L::ev_kind_note && marked[e.b[L::ev_note] & 0x7f];
      int32_t target = e.get<int32_t>(L::ev_target);
      bool point = e.param_event() && target >= 0 && target < 128 && marked[target] && per_pad(e.get<int32_t>(L::ev_param));
      if (note || point) w.old[w.olds++] = e;
    }
  }
  int moving = taken;
  if (moving && !dst_list) {
    bkn_log("extract: events: S%02d: the new track has no list -- %d notes stay\n", index + 1, w.notes);
    moving = 0;
    w.notes = w.points = 0;
  }
  // A sequence with nothing to do makes no edit and so no undo step.
  if (!moving && !w.olds) return;
  int kept = 0;
  bool failed = false;
  // On one list the two sets go in one edit, so a failed second edit cannot lose the notes.
  bool one_edit = dst_list == list;
  event_set remove, add;
  for (int i = 0; i < moving; i++) stock.evset_insert(remove.ptr(), w.moved[i].b);
  for (int i = 0; i < w.olds; i++) stock.evset_insert(remove.ptr(), w.old[i].b);
  int adding = 0;
  for (int i = 0; i < moving; i++) {
    uintptr_t end = dst_list + L::clip_evheader;
    // an equal event removed by this edit (an old one, or on one list a moved one that is its own
    // copy: the source pad in the range) does not keep the copy out
    bool going = false;
    for (int k = 0; k < w.olds && !going; k++) going = !memcmp(w.old[k].b, w.copies[i].b, L::ev_size);
    for (int k = 0; one_edit && k < moving && !going; k++) going = !memcmp(w.moved[k].b, w.copies[i].b, L::ev_size);
    // The target already has an equal event: the copy is left out, while the original is still
    // removed.
    if (!going && stock.evset_find && stock.evset_find(dst_list + kListTree, w.copies[i].b) != end) {
      kept++;
      continue;
    }
    stock.evset_insert(add.ptr(), w.copies[i].b);
    adding++;
  }
  if (one_edit) {
    failed = !extract_evlist_cmd(controller, list, remove.ptr(), add.ptr(), "Extract Events", 2);
  } else {
    // Two lists: add first, then remove, so a failure never loses the notes.
    event_set none;
    failed = adding && !extract_evlist_cmd(controller, dst_list, none.ptr(), add.ptr(), "Extract Events", 2);
    // Runs only after the add worked. If this one fails, the notes are on both lists and the
    // sequence counts as failed.
    if (!failed) failed = !extract_evlist_cmd(controller, list, remove.ptr(), none.ptr(), "Extract Events", 2);
  }
  // The edit does not take over the nodes, so they are freed whether it worked or not.
  remove.free_nodes();
  add.free_nodes();
  bkn_log("extract: events: S%02d: %d notes + %d points moved, %d kept on the target, %d old events of overwritten pads "
          "gone%s\n",
          index + 1, w.notes, w.points, kept, w.olds, failed ? " -- COMMAND FAILED" : "");
  if (failed) {
    t->failed++;
    return;
  }
  // Reached only on success, so the totals leave out failed sequences.
  t->notes += w.notes, t->points += w.points, t->kept += kept, t->gone += w.olds, t->sequences++;
}

}  // namespace

// Makes an empty red-black tree: left and right point at the header, the root is null. The buffer
// must hold evset_size + 8 bytes and must not move afterwards.
void* extract_rbt_init(void* set) {
  auto* bytes = static_cast<unsigned char*>(set);
  memset(bytes, 0, L::evset_size + 8);
  void* header = bytes + L::evset_header;
  memcpy(bytes + L::evset_header + L::rb_left, &header, sizeof header);
  memcpy(bytes + L::evset_header + L::rb_right, &header, sizeof header);
  return set;
}

// Runs one stock edit and answers nonzero if it made a command. Both sets must be given, even if
// empty, and remain the caller's to free.
uintptr_t extract_evlist_cmd(uintptr_t controller, uintptr_t list, void* remove, void* add, const char* name, int flags) {
  if (!ready || !list || !remove || !add) return 0;
  alignas(8) unsigned char third[L::evset_size + 8];
  extract_rbt_init(third);
  alignas(8) unsigned char text[L::stock_string_size], empty[L::stock_string_size];
  stock.string_make(text, name ? name : "");
  stock.string_make(empty, "");
  extract_edit_answer a = stock.edit_events(controller, list, remove, add, third, text, empty, flags);
  // Drops our share of the command. After that the returned address serves as a yes or no and not
  // as a pointer to use.
  if (a.control) stock.release_ref(a.control);
  stock.string_free(text);
  stock.string_free(empty);
  return a.command;
}

int extract_ready() { return ready ? 1 : 0; }

void extract_use_stock(const extract_stock& s) {
  stock = s;
  // Only what extract_evlist_cmd needs counts here. extract_move_events tests the sequence calls
  // itself, and the optional ones are tested where they are used.
  ready = stock.edit_events && stock.string_make && stock.string_free && stock.release_ref;
}

const extract_stock& extract_stock_calls() { return stock; }

// map gives the target pad for each chop, negative for none. The answer is the number of sequences
// whose edit failed; 0 also comes back when the tracks or calls are not there and nothing was
// moved.
int extract_move_events(uintptr_t controller, uintptr_t src_program, int src_pad, uintptr_t dst_program,
                        const int16_t map[128], const uint8_t used_before[128]) {
  uintptr_t tracks[16];
  int count = padroute_drum_tracks(tracks);
  int src = track_of(tracks, count, src_program), dst = track_of(tracks, count, dst_program);
  uintptr_t project = padroute_project();
  int src_note = pad_note(src_program, src_pad);
  if (src < 0 || dst < 0 || !project || src_note < 0 || src_note > 127 || !ready || !stock.sequence_at ||
      !stock.event_list || !stock.evset_insert) {
    bkn_log("extract: events: no track (src %p dst %p project %p note %d) -- notes stay\n",
            reinterpret_cast<void*>(src < 0 ? 0 : tracks[src]), reinterpret_cast<void*>(dst < 0 ? 0 : tracks[dst]),
            reinterpret_cast<void*>(project), src_note);
    return 0;
  }
  bool marked[128] = {};
  bool removing = false;
  // Old events are cleared only when the chops go to pads of the same program. The source pad and
  // any pad sharing its note are left out, or the notes that stay behind would be deleted too.
  if (dst_program == src_program)
    for (int pad = 0; pad < 128; pad++) {
      if (!used_before[pad] || pad == src_pad) continue;
      int note = pad_note(src_program, pad);
      if (note >= 0 && note < 128 && note != src_note) marked[note] = removing = true;
    }
  totals t{};
  for (int i = 0; i < kSequences; i++) {
    uintptr_t q = stock.sequence_at(project, i);
    if (!q) continue;
    uintptr_t list = stock.event_list(q, tracks[src], 0);
    int64_t n = 0;
    // An unreadable count is taken as 0 and the sequence is skipped, as is one above kMaxEvents,
    // since the count sets the size of the buffers.
    if (list && peek_bytes(&n, list + L::clip_evcount, sizeof n) != 0) n = 0;
    if (n < 1 || n > kMaxEvents) continue;
    // With one track the same list is passed twice, which makes move_in_sequence use a single
    // edit.
    uintptr_t dst_list = src == dst ? list : stock.event_list(q, tracks[dst], 0);
    move_in_sequence(controller, i, list, dst_list, n, src_note, dst_program, map, marked, removing, &t);
  }
  bkn_log("extract: events: %d notes + %d points in %d sequences (%d kept on the target, %d old events of overwritten "
          "pads gone)\n",
          t.notes, t.points, t.sequences, t.kept, t.gone);
  return t.failed;
}

// ---- texts and choices ----

void extract_pad_name(int pad, char out[4]) {
  if (pad < 0 || pad > 127) pad = 0;
  // Sixteen pads to a letter: pad 37 is C06. Three characters and the end mark fill out exactly.
  snprintf(out, 4, "%c%02d", 'A' + (pad / 16) % 8, pad % 16 + 1);
}

// Half the value, rounded up: 3 gives 2, 254 gives 127 and 255 gives 128, which callers must
// reject as no chop.
int extract_chop_of(int value) { return (value * 127 + 127) / 254; }

// Sets r to 0 when the range is free, 1 when it does not fit in 128 pads, 2 when it holds the
// source pad and 3 when other pads in it are used. The source pad wins over used ones.
void extract_status_of(int s, int n, int source_pad, int track_mode, const uint8_t in_use[128], extract_status* out) {
  char first[4], last[4];
  int used[128], count = 0;
  out->r = 1;
  if (s >= 0 && n >= 1 && s + n <= 128) {
    bool source = false;
    for (int p = s; p < s + n; p++) {
      if (p == source_pad) source = true;
      else if (in_use[p]) used[count++] = p;
    }
    out->r = source ? 2 : count ? 3 : 0;
  }
  snprintf(out->lines[0], sizeof out->lines[0], "%s", n > 1 ? "Push the pad for chop 1." : "Push the pad for the chop.");
  extract_pad_name(s, first);
  if (out->r == 1) {
    snprintf(out->lines[1], sizeof out->lines[1], "%d chops from %s:", n, s >= 0 && s <= 127 ? first : "?");
    snprintf(out->lines[2], sizeof out->lines[2], "they do not fit.");
  } else {
    extract_pad_name(s + n - 1, last);
    if (n < 2) snprintf(out->lines[1], sizeof out->lines[1], "Chop to %s", first);
    else snprintf(out->lines[1], sizeof out->lines[1], "%d chops to %s-%s", n, first, last);
    char* l3 = out->lines[2];
    if (out->r == 0) snprintf(l3, 40, "%s", n < 2 ? "The pad is empty." : "All pads are empty.");
    if (out->r == 2) snprintf(l3, 40, "%s", n < 2 ? "That is the source pad." : "The source pad is in it.");
    if (out->r == 3) {
      // "Used: " and the first name, then ", " and a name while they fit, then " +N"
      std::string text = "Used: ";
      char name[4];
      extract_pad_name(used[0], name);
      text += name;
      int shown = 1;
      // At most three names: five used pads from A02 on give "Used: A02, A03, A04 +2".
      for (; shown < count && shown < 3; shown++) {
        extract_pad_name(used[shown], name);
        if (text.size() + 2 + strlen(name) >= 40) break;
        text += std::string(", ") + name;
      }
      if (shown < count) text += " +" + std::to_string(count - shown);
      snprintf(l3, 40, "%.39s", text.c_str());
    }
  }
  // No button when the range does not fit, or when it holds the source pad outside track mode. It
  // is lit only when nothing would be replaced.
  out->b3 = out->r == 0 ? "Do It!" : out->r == 3 || (out->r == 2 && track_mode) ? "Replace" : nullptr;
  out->b3_lit = out->r == 0;
}

// first is set even when the answer is 0, so callers must go by the count. An end before begin, a
// size that is no whole number of slices or more than 4096 slices all give 0.
int extract_slices(uintptr_t instr, uintptr_t* first) {
  uintptr_t sample = instr ? peek_ptr(instr + L::instr_layer_samples) : 0;
  uintptr_t begin = sample ? peek_ptr(sample + L::sample_slices) : 0, end = sample ? peek_ptr(sample + L::sample_slices + 8) : 0;
  *first = begin;
  if (!begin || end < begin || (end - begin) % L::slice_size) return 0;
  uint64_t n = (end - begin) / L::slice_size;
  return n > 4096 ? 0 : int(n);
}

int extract_start_pad(int track_mode, int n, const uint8_t in_use[128], int first_free) {
  // Without track mode the caller's first free pad is taken, or pad 0 if it is out of range.
  if (!track_mode) return first_free >= 0 && first_free < 128 ? first_free : 0;
  // Looks for the lowest run of n free pads that fits.
  for (int s = 0; n >= 1 && s + n <= 128; s++) {
    int k = 0;
    while (k < n && !in_use[s + k]) k++;
    if (k == n) return s;
  }
  // No such run: start at the first free pad, moved down until the block fits, even over used
  // pads. With pad 120 free and n 16 that is 112; n above 128 ends at 0.
  int s = 0;
  while (s < 128 && in_use[s]) s++;
  if (s == 128) s = 0;
  if (n >= 1 && s + n > 128) s = 128 - n;
  return s < 0 ? 0 : s;
}

// For s 0 and n 4 with an empty prefix this gives "to A01-A04", for n 1 just "to A01".
void extract_step_object(const char* prefix, int s, int n, char* out, size_t size) {
  char first[4], last[4];
  extract_pad_name(s, first);
  extract_pad_name(s + n - 1, last);
  if (n <= 1) snprintf(out, size, "to %s%s", prefix, first);
  else snprintf(out, size, "to %s%s-%s", prefix, first, last);
}

void extract_done_name(const char* prefix, int s, int n, char* out, size_t size) {
  char first[4], last[4];
  extract_pad_name(s, first);
  extract_pad_name(s + n - 1, last);
  if (n == 1) snprintf(out, size, "%sPad %s", prefix, first);
  else snprintf(out, size, "%sPads %s-%s", prefix, first, last);
}
