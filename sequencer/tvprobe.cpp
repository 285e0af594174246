// The sequence probes' words and their jobs on the stock UI thread. Every read of stock memory
// is a safe one: the places printed are raw ones, whatever this stock build keeps there.
#include "sequencer/tvprobe.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "core/bklog.h"
#include "core/builds/layout.h"
#include "sequencer/stepscr/stepscr.h"

namespace {

namespace L = stock_layout;

// Turns 1-based bars into ticks: bar b starts at (b - 1) * 3840, so bar 3 starts at tick 7680.
constexpr int kBarTicks = 3840;  // a bar here whatever the time signature
// Limits the events printed, not the events walked: those outside the asked tick range do not
// count.
constexpr int kDumpMost = 400;
constexpr int kSequencesShown = 4;
constexpr size_t kPeekBytes = 1280;
constexpr size_t kLoopInfoFrom = 128, kLoopInfoTo = 192, kLoopInfoLast = 200;
constexpr size_t kProjectWord = 0x12c0;  // the raw places the count job prints
constexpr size_t kHistogramText = 240;
// The octal bytes are U+00A0 in UTF-8, a no-break space, and the name ends in a plain space. It
// serves both as the undo group's name and as the string given to each erase.
constexpr const char* kEraseName = "Erase\302\240Tracks ";

tvprobe_stock S;
// Stored after the table is copied into S, so a thread that loads true here also sees the filled
// table.
std::atomic<bool> active;

enum job_kind { kDump, kTs, kPeek, kCount, kErase };

// A word's kind and numbers, carried in its job's captured bytes so each job runs with its own.
struct request {
  // What a, b and c hold depends on the kind: track, first tick and end tick for a dump; 1 in a
  // for the short peek; track mask, first bar and last bar for an erase.
  int32_t kind, a, b, c;
};
// The request travels as raw bytes in both directions, so the sizes must agree: four 32-bit
// numbers fill the two 64-bit words that post sends.
static_assert(sizeof(request) == sizeof(ui_closure::captured));

int64_t i64(uintptr_t at) { return int64_t(peek_ptr(at)); }
int32_t i32(uintptr_t at) { return int32_t(peek_u32(at, 0)); }
void* ptr(uintptr_t v) { return reinterpret_cast<void*>(v); }

uintptr_t current_sequence(uintptr_t project) { return project ? peek_ptr(project + L::project_current_sequence) : 0; }
uintptr_t writer_of(uintptr_t controller) { return controller ? peek_ptr(controller + L::stepedit_host) : 0; }

int drum_tracks(uintptr_t tracks[16]) { return S.drum_tracks ? S.drum_tracks(tracks) : 0; }

// Answers 0 when the stock call is unbound or either object is null, so callers need no checks of
// their own before asking.
uintptr_t list_of(uintptr_t sequence, uintptr_t track) {
  return S.event_list && sequence && track ? S.event_list(sequence, track, 0) : 0;
}

void dump(int track, int64_t from, int64_t to) {
  uintptr_t tracks[16];
  const int n = drum_tracks(tracks);
  const uintptr_t project = S.project ? S.project() : 0;
  const uintptr_t list = track >= 1 && track <= n ? list_of(current_sequence(project), tracks[track - 1]) : 0;
  if (!list) {
    bkn_log("tvprobe: dump: no list\n");
    return;
  }
  int shown = 0;
  step_walk w = stepscr_walk(list);
  for (uintptr_t at; shown < kDumpMost && (at = stepscr_walk_next(&w)) != 0;) {
    unsigned char b[L::ev_size];
    // The event is copied whole before its tick is read, so the range test and the printed bytes
    // come from the same copy.
    if (peek_bytes(b, at, sizeof b) != 0) break;
    int64_t t;
    memcpy(&t, b + L::ev_tick, sizeof t);
    // Skips instead of stopping, so the result does not depend on the events being in tick order.
    if (t < from || t >= to) continue;
    // Three characters a byte and one terminator. Each snprintf below writes two digits, a space
    // and a terminator, and the next byte's digits overwrite that terminator.
    char hex[3 * L::ev_size + 1];
    for (size_t i = 0; i < sizeof b; i++) snprintf(hex + 3 * i, 4, "%02x ", b[i]);
    bkn_log("tvprobe: dump %p t=%ld %s\n", ptr(at), long(t), hex);
    shown++;
  }
  bkn_log("tvprobe: dump track %d ticks %ld..%ld: %d shown\n", track, long(from), long(to), shown);
}

uintptr_t sequence_at(uintptr_t project, int i) { return S.sequence_at && project ? S.sequence_at(project, i) : 0; }

// Appends to a log text, cut at its end.
struct text {
  // Not terminated until the first add, so add must run before b is printed; ts_dump adds to both
  // of its texts in each round.
  char b[400];
  size_t n = 0;
  // snprintf returns the length it wanted, not what it wrote, so n is held at 399 after a cut. The
  // text stays terminated there and later calls return at once.
  void add(const char* format, long x, long y, long z = 0, long w = 0) {
    if (n + 1 >= sizeof b) return;
    int k = snprintf(b + n, sizeof b - n, format, x, y, z, w);
    if (k > 0) n = n + size_t(k) < sizeof b ? n + size_t(k) : sizeof b - 1;
  }
};

void ts_dump() {
  const uintptr_t project = S.project ? S.project() : 0;
  const uintptr_t current = current_sequence(project);
  text ts, len;
  for (int i = 0; i < kSequencesShown; i++) {
    const uintptr_t q = sequence_at(project, i);
    const uintptr_t list = q ? peek_ptr(q + L::sequence_timesig) : 0;
    const uintptr_t first = list ? peek_ptr(list + L::timesig_begin) : 0;
    const int32_t beat = first ? i32(first + L::tsentry_beat) : 0;
    // An entry counts only when the list is not empty (begin differs from end) and the beat can
    // divide. A beat of 960 ticks gives 3840 / 960 = 4, so a numerator of 3 prints as 3/4,
    // followed by the low 20 bits of the list's address.
    if (first && first != peek_ptr(list + L::timesig_end) && beat > 0)
      ts.add(" %ld/%ld@%lx", i32(first + L::tsentry_numerator), kBarTicks / beat, long(list & 0xfffff));
    else
      ts.add(" -", 0, 0);
    if (q)
      len.add(" %ld/%ld/%ld..%ld", i32(q + L::sequence_bars), long(i64(q + L::sequence_length)),
              long(i64(q + L::sequence_loop_start + L::i64cell_value)),
              long(i64(q + L::sequence_loop_end + L::i64cell_value)));
    else
      len.add(" -", 0, 0);
  }
  bkn_log("tvprobe: ts cur %d:%s\n", current ? i32(current + L::sequence_index) : -1, ts.b);
  bkn_log("tvprobe: ts len:%s\n", len.b);
}

// The short form logs the bar length and loop bars alone. The long form logs the transport's
// state, then raw memory eight bytes a line.
void peek(int short_form) {
  const uintptr_t project = S.project ? S.project() : 0;
  const uintptr_t q = current_sequence(project);
  const uintptr_t sequencer = S.sequencer ? S.sequencer() : 0;
  const uintptr_t transport = sequencer ? peek_ptr(sequencer + L::seq_transport) : 0;
  const uintptr_t info = transport ? peek_ptr(transport + L::transport_view) : 0;
  if (short_form) {
    bkn_log("tvprobe: peek len %d loop %d..%d\n", i32(q + L::sequence_bars), i32(q + L::sequence_loop_bar_start),
            i32(q + L::sequence_loop_bar_end));
    return;
  }
  // The loop length is read from the transport's view when there is one, otherwise from the
  // current sequence with the same offsets.
  const uintptr_t loop = info ? info : q;
  bkn_log("tvprobe: peek seq %p tl %p loopinfo %p (same: %d) now %ld playing %d looplen %ld\n", ptr(q),
          ptr(transport), ptr(info), info == q, long(transport ? i64(transport + L::transport_position) : 0),
          transport ? int(peek_u32(transport + L::transport_running, 0) & 1) : 0,
          long(loop ? i64(loop + L::sequence_loop_end) - i64(loop + L::sequence_loop_start) : 0));
  if (!q) return;
  for (size_t at = 0; at < kPeekBytes; at += 8) bkn_log("tvprobe: peek seq+%#04zx %016lx\n", at, long(peek_ptr(q + at)));
  // When the view is the sequence itself, its words at 128 to 200 were already printed among the
  // first 1280 bytes.
  if (!info || info == q) return;
  for (size_t at = kLoopInfoFrom; at <= kLoopInfoTo; at += 8)
    bkn_log("tvprobe: peek li+%#04zx %016lx\n", at, long(peek_ptr(info + at)));
  bkn_log("tvprobe: peek li+%#04zx %016lx\n", kLoopInfoLast, long(peek_ptr(info + kLoopInfoLast)));
}

// Walks each track's list once, counting all events, the notes among them and the events of each
// kind; the label tells a count before an erase from one after it.
void counts(const char* when, uintptr_t sequence, const uintptr_t* tracks, int n) {
  for (int t = 0; t < n; t++) {
    int64_t events = 0, notes = 0, kinds[256] = {};
    step_walk w = stepscr_walk(list_of(sequence, tracks[t]));
    for (uintptr_t at; (at = stepscr_walk_next(&w)) != 0;) {
      const uint32_t word = peek_u32(at + L::ev_kind, 0);
      // Masked to one byte, so the kind cannot index past the 256 counters.
      const unsigned kind = word & 0xff;
      events++;
      kinds[kind]++;
      notes += kind == unsigned(L::ev_kind_note);
    }
    char histogram[kHistogramText + 1] = "";
    size_t used = 0;
    for (int k = 0; k < 256 && used < kHistogramText; k++) {
      if (!kinds[k]) continue;
      int wrote = snprintf(histogram + used, sizeof histogram - used, " t%d=%ld", k, long(kinds[k]));
      // A cut or failed write moves used to the limit, which ends the loop; the buffer has one
      // byte more, so the terminator below fits even then.
      used = wrote > 0 && used + size_t(wrote) < kHistogramText ? used + size_t(wrote) : kHistogramText;
    }
    histogram[used] = 0;
    bkn_log("tvprobe: %s track %d: %ld events, %ld notes;%s\n", when, t + 1, long(events), long(notes), histogram);
  }
}

// The erase filter: notes from..to (to exclusive); counts what it accepts.
struct note_range {
  int64_t from, to;
};
// Raised by accept_range, whose own payload is const, and set back to 0 before each track's erase
// so that the log shows one track's count.
int64_t matched;

// Answers 1 for a note whose tick is in the range, 0 for other kinds and other ticks. The range is
// copied out of the payload bytes, and the event is read only through the peek calls.
int accept_range(const void* payload, uintptr_t event) {
  note_range r;
  memcpy(&r, payload, sizeof r);
  unsigned char kind = uint8_t(peek_u32(event + L::ev_kind, 0));
  int64_t t = i64(event + L::ev_tick);
  const int yes = kind == L::ev_kind_note && t >= r.from && t < r.to;
  matched += yes;
  return yes;
}

// False when nothing could be erased: the erase is one undo step or none.
bool erase(uintptr_t writer, uintptr_t sequence, const uintptr_t* tracks, int n, int mask, int from, int to) {
  // Checked before the undo group is opened, so a missing call cannot leave a group open with
  // nothing in it.
  if (!S.erase_events || !S.string_make || !S.string_free) {
    bkn_log("tvprobe: erase: the stock erase or string calls are unbound\n");
    return false;
  }
  const uintptr_t manager = peek_ptr(writer + L::host_manager);
  if (!S.group_begin || !S.group_end || S.group_begin(manager, kEraseName) != 0) {
    bkn_log("tvprobe: erase: no undo group (manager %p), nothing erased\n", ptr(manager));
    return false;
  }
  alignas(8) unsigned char name[L::stock_string_size];
  S.string_make(name, kEraseName);
  // The mask is a positive int, so its usable bits are 0 to 30; bit 0 is track 1.
  for (int t = 0; t < n && t < 31; t++) {
    if (!(mask >> t & 1)) continue;
    const uintptr_t list = list_of(sequence, tracks[t]);
    if (!list) continue;
    stock_filter_closure filter{};
    // The last bar is included by ending at the start of the next: bars 2 to 3 give ticks 3840 up
    // to but not including 11520.
    const note_range r{int64_t(from - 1) * kBarTicks, int64_t(to) * kBarTicks};
    memcpy(filter.payload, &r, sizeof r);
    // Only op 2 has work to do, copying the range's bytes to the new place; the payload owns
    // nothing, so the other ops have nothing to free.
    filter.manager = [](void* dst, const void* src, int op) {
      if (op == 2) memcpy(dst, src, sizeof(note_range));
      return 0;
    };
    filter.invoker = accept_range;
    matched = 0;
    stock_cmd_ref answer = S.erase_events(writer, list, &filter, name);
    if (answer.control && S.release_ref) S.release_ref(answer.control);
    bkn_log("tvprobe: erase track %d: %ld notes matched\n", t + 1, long(matched));
  }
  // Reached on each path once the group is open, because the loop skips tracks with continue and
  // does not return. Keep it so, or the group stays open.
  S.group_end();
  S.string_free(name);
  return true;
}

// Both words log the objects and the counts; only an erase goes on to need the writer. The second
// count follows only when erase returned true, so the two can be compared.
void count_job(bool erasing, const request& r) {
  const uintptr_t project = S.project ? S.project() : 0;
  const uintptr_t sequence = current_sequence(project);
  const uintptr_t controller = S.controller ? S.controller() : 0;
  const uintptr_t writer = writer_of(controller);
  uintptr_t tracks[16];
  const int n = drum_tracks(tracks);
  if (!project || !sequence || n <= 0) {
    bkn_log("tvprobe: no project / sequence / tracks\n");
    return;
  }
  bkn_log("tvprobe: project %p seq %p ctrl %p cf %p tracks %d; mgr cf+0x60 %p, project+0x12c0 %p\n", ptr(project),
          ptr(sequence), ptr(controller), ptr(writer), n, ptr(writer ? peek_ptr(writer + L::host_manager) : 0),
          ptr(peek_ptr(project + kProjectWord)));
  counts("before", sequence, tracks, n);
  if (!erasing) return;
  if (!writer) {
    bkn_log("tvprobe: no writer: open stock Step Edit (SHIFT+SEQ) first\n");
    return;
  }
  if (erase(writer, sequence, tracks, n, r.a, r.b, r.c)) counts("after", sequence, tracks, n);
}

void run(void* captured) {
  request r;
  memcpy(&r, captured, sizeof r);
  switch (r.kind) {
    case kDump:
      dump(r.a, r.b, r.c);
      break;
    case kTs:
      ts_dump();
      break;
    case kPeek:
      peek(r.a == 1);
      break;
    case kCount:
      count_job(false, r);
      break;
    case kErase:
      count_job(true, r);
      break;
  }
}

// Packs the request into two words for run to unpack on the UI thread. With no post call bound the
// job is dropped, though tvprobe_cmd still answers 1.
void post(int kind, int a = 0, int b = 0, int c = 0) {
  const request r{kind, a, b, c};
  uint64_t words[2];
  memcpy(words, &r, sizeof r);
  if (S.post_to_ui) ui_post(S.post_to_ui, run, words[0], words[1]);
}

}  // namespace

void tvprobe_use(const tvprobe_stock& stock) {
  S = stock;
  active.store(true);
}

// words includes the word itself, so three numbers make 4. Except for tvled, which calls its
// override directly, the words only post a job, and the answer says nothing of how that job went.
int tvprobe_cmd(const char* word, int a, int b, int c, int words) {
  if (!active.load() || !word) return 0;
  if (!strcmp(word, "tvled")) {
    if (words < 2) return 0;
    if (S.led_override) S.led_override(a);
    return 1;
  }
  if (!strcmp(word, "tvdump")) {
    if (words < 4) return 0;
    post(kDump, a, b, c);
    return 1;
  }
  if (!strcmp(word, "tsdump")) {
    post(kTs);
    return 1;
  }
  if (!strcmp(word, "seqpeek")) {
    post(kPeek, words > 1 ? a : 0);
    return 1;
  }
  if (!strcmp(word, "tvcount")) {
    post(kCount);
    return 1;
  }
  if (!strcmp(word, "tverase")) {
    // Wrong numbers get the usage line and still count as handled, unlike tvdump and tvled, which
    // answer 0 when words are too few.
    if (words < 4 || a <= 0 || b < 1 || c < b) {
      bkn_log("tvprobe: tverase <track mask> <bar from> <bar to>\n");
      return 1;
    }
    bkn_log("tvprobe: erase mask %#x bars %d-%d (ticks %ld-%ld)\n", unsigned(a), b, c, long(b - 1) * kBarTicks,
            long(c) * kBarTicks);
    post(kErase, a, b, c);
    return 1;
  }
  return 0;
}
