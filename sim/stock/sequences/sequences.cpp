/*
 * Keeps the sequencer's list of sequences and each sequence's map from track to reference-counted
 * clip, and carries out selecting, naming, copying, clearing, converting and clip replacing on
 * them. A selection takes effect at once while the transport stands; while it runs, the index
 * waits in pending until the bar command hands it to stock_sequence_change. Edits that can be
 * undone are command objects with hand-built tables of functions, submitted on the UI thread,
 * which swap whole clips through stock_set_clip. That call takes its own reference, so whoever
 * made or looked up a clip still has to release theirs. sequences_attach has to come first: until
 * then there is no sequencer, and lookups by index answer null.
 */
#include "sim/stock/sequences/sequences.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/builds/layout.h"
#include "sim/stock/commands.h"
#include "sim/stock/project/project.h"
#include "sim/stock/project/undo.h"
#include "sim/stock/screens/lights.h"
#include "sim/stock/sequences/event_edits.h"
#include "sim/stock/sequences/step_edit.h"
#include "sim/stock/sequences/timesig.h"
#include "sim/stock/sequences/timesig_own.h"
#include "sim/stock/tracks/mutes.h"

namespace {

// Indexes 0 to 3 get a numbered name and default notes; 4 to 31 start as "(unused)" and without
// notes.
constexpr int kSequences = 32, kNamed = 4;
Sequencer* sequencer;

// Bit 0 of running is the play state. With no sequencer or no transport it counts as stopped, so
// selections apply at once.
bool playing() { return sequencer && sequencer->transport && (sequencer->transport->running & 1); }

StockSequence* at(int index) {
  // none while the Sequencer is withheld (SIM_WITHHOLD)
  if (!sequencer) return nullptr;
  // Indexes count from 0, while the commands count from 1 and pass n - 1. Anything out of range
  // gives null, including the -1 that pending holds when nothing waits.
  return index >= 0 && index < int(sequencer->sequences.size()) ? sequencer->sequences[size_t(index)] : nullptr;
}

// The parser thread changed the sequence: a UI job makes the new sequence's lanes the ones the
// audio thread plays (they follow after each job), so the next period plays no lane it left.
void lanes_follow_change() {
  ui_run([](void*) {}, nullptr);
}

// "sequence N": the stock selects sequence N (from 1); without N, what plays and what waits.
int sequence_command(const char* args) {
  if (!sequencer) {
    printf("error: no Sequencer\n");
    return 1;
  }
  int n;
  if (sscanf(args, "%d", &n) == 1) {
    if (!at(n - 1)) return 0;
    stock_select_sequence(sequencer, n - 1, -1, 0, 0);
    lanes_follow_change();
  }
  // The added 1 turns the idle pending value of -1 into 0, so "pending=0" means that no sequence
  // waits.
  printf("sequence current=%d pending=%d\n", sequencer->current + 1, sequencer->pending + 1);
  return 1;
}

// The transport passes a bar: a sequence chosen while playing starts.
int bar_command(const char*) {
  if (!sequencer) return 0;
  // With nothing waiting, pending is -1 and the lookup gives null, so the bar passes without a
  // change.
  if (StockSequence* q = at(sequencer->pending)) {
    stock_sequence_change(sequencer, q);
    lanes_follow_change();
  }
  return 1;
}

int seq_name_command(const char* args) {
  int n, used = 0;
  // %n stores how far the scan got and is not counted in sscanf's result, hence the test against
  // 1. For "3 My Song" used becomes 2, and the name is the rest of the line, spaces included.
  if (!sequencer || sscanf(args, "%d %n", &n, &used) != 1 || !at(n - 1)) return 0;
  // stock_string_make is also used on uninitialised cells, so it cannot be relied on to free the
  // old text; that has to happen first.
  stock_string_free(&at(n - 1)->name);
  stock_string_make(&at(n - 1)->name, args + used);
  return 1;
}

}  // namespace

namespace {
// Index 0 gives "Sequence 01" and index 4 gives "(unused)". sequences_text compares against the
// same result to tell which names were changed, so a new default here also changes which names are
// written out.
std::string fresh_name(int index) {
  char name[24];
  snprintf(name, sizeof name, index < kNamed ? "Sequence %02d" : "(unused)", index + 1);
  return name;
}
}  // namespace

namespace {
// The loader's project: during a load the new one (the application's is gone by then).
StockProject* loaders_project() {
  VazApplication& app = stock_app();
  return app.loader && app.loader->project ? app.loader->project : app.project;
}
}  // namespace

// The project makes its sequences, each sharing the one time-signature list (timesig.cpp).
STOCK void stock_make_sequences(Sequencer* s, TimeSigPair* shared) {
  for (int i = 0; i < kSequences; i++) {
    auto* q = new StockSequence();
    stock_sequence_ctor(q, i, fresh_name(i).c_str(), shared);
    s->sequences.push_back(q);
  }
}

// The pointer is set before the sync, which reads it. Clearing the vector drops the old pointers
// without deleting the sequences.
void sequences_attach(Sequencer* s) {
  sequencer = s;
  s->sequences.clear();
  stock_make_sequences(s, timesig_shared_fresh());
  sequences_project_sync(loaders_project());
}

// Copies the current sequence and the count into the project, so it must run again whenever either
// changes. A null project is skipped.
void sequences_project_sync(StockProject* p) {
  if (!p || !sequencer) return;
  p->current_sequence = at(sequencer->current);
  p->sequence_count = int32_t(sequencer->sequences.size());
#ifdef VAZ_STOCK_130
  // This points into the vector's own storage, so it is stale once the vector grows or is
  // refilled, until the next sync.
  p->sequence_array = sequencer->sequences.data(), p->sequence_array_count = p->sequence_count;
#endif
}

// One line for each sequence whose name differs from its default, numbered from 1; untouched
// sequences give no text.
std::string sequences_text() {
  std::string text;
  // The two branches make a temporary vector, a copy of the list or an empty one, which the
  // range-for keeps alive for the loop.
  for (const StockSequence* q : sequencer ? sequencer->sequences : std::vector<StockSequence*>{})
    if (fresh_name(q->index) != q->name.data)
      text += "sequence " + std::to_string(q->index + 1) + " " + q->name.data + "\n";
  return text;
}

// The loaded project's sequences are new objects; the old ones stay allocated, since commands in
// the undo history may still point at them.
void sequences_load(const std::map<int, std::string>& names) {
  if (!sequencer) return;
  sequences_attach(sequencer);
  // The attach above has synced the project with the old current index. After the reset to 0 it
  // needs a second sync, or it would keep pointing at the earlier position.
  sequencer->current = sequencer->playing = 0;
  sequencer->pending = -1;
  sequences_project_sync(loaders_project());
  eraser_follow_sequence(0);
  for (auto& [index, name] : names) {
    // A name stored for an index beyond the list is skipped, and the rest still load.
    StockSequence* q = at(index);
    if (!q) continue;
    StockString s;
    stock_string_make(&s, name.c_str());
    stock_load_sequence_name(q, &s);
    stock_string_free(&s);
  }
}

STOCK void stock_load_sequence_name(StockSequence* q, const StockString* name) {
  stock_set_string(&q->name, name);
  asm volatile("" ::: "memory");  // a call, not a tail jump: the name's call site stays a BL
}

// An index out of range is ignored. While playing, a later pick overwrites the one that waits, so
// the last pick before the bar wins.
STOCK void stock_select_sequence(Sequencer* s, int index, int, int, int) {
  if (index < 0 || index >= int(s->sequences.size())) return;
  if (playing())
    s->pending = index;
  else
    stock_sequence_change(s, s->sequences[size_t(index)]);
}

// Velocity 0 is a release and picks nothing. The pick is posted as a UI job, so the selection has
// not changed yet when this returns.
STOCK void stock_seq_pad_press(Sequencer*, int pad, float velocity) {
  if (velocity > 0) seq_select_pick(pad);
}

namespace {
bool seq_held;  // the parser's
}  // namespace

// Note 7 is the held key that makes pads pick sequences; velocity 0 lets it go.
void sequences_on_note(int note, int velocity) {
  if (note == 7) seq_held = velocity != 0;
}

// Picks just while the key is held and the main screen is in front. With bank 1, pad 3 picks index
// 19, and velocity 127 becomes 1.0.
void sequences_on_pad(int pad, int velocity) {
  const char* front = screen_in_front();
  if (seq_held && velocity && sequencer && front && !strcmp(front, "MainScreen"))
    stock_seq_pad_press(sequencer, lights_bank() * 16 + pad, float(velocity) / 127.0f);
}

// The old index is read before it is overwritten, since the mutes need both ends of the change.
// The sync looks up the current index, so it has to follow the assignment. Clearing pending also
// drops a pick that was still waiting.
STOCK void stock_sequence_change(Sequencer* s, StockSequence* q) {
  int from = s->current;
  s->playing = q->index;
  s->current = q->index;
  q->used = 1;
  sequences_project_sync(stock_app().project);
  mutes_sequence_change(from, q->index);
  eraser_follow_sequence(q->index);
  s->pending = -1;
  stepedit_follow();
}

// ---- clips ----

namespace {

// Taken by each numbered clip. A clip made with numbered false gets id 0 and uses up no number.
int32_t next_clip_id = 101;

using Events = std::vector<StockEvent>;
ClipRef new_clip(const Events& events) { return clip_make(events); }

// The clip of each track becomes a new one with the given events.
void replace_clips(StockSequence* q, const std::map<StockTrack*, Events>& events) {
  // A new clip starts with one use, the map's reference makes two, and the release brings it back
  // to one, so the map is then its owner. Tracks missing from the given events keep their clips.
  for (auto& [track, e] : events) {
    ClipRef r = new_clip(e);
    stock_set_clip(q, &r, track, 0);
    stock_release_ref(r.control);
  }
}

// The events are copied by value, so the snapshot outlives the clips it came from, which may be
// freed when they are replaced.
std::map<StockTrack*, Events> events_of(StockSequence* q) {
  std::map<StockTrack*, Events> e;
  for (auto& [track, r] : q->clips) e[track] = clip_events(r.clip);
  return e;
}

// ---- the three sequence commands ----
// Undo does not give back the clips a command replaced, only new clips with the same events.

struct CopySeqCommand : StockCommand {
  // Handed on to stock_sequence_at, which ignores it. The sequences are kept as indexes from 0 and
  // looked up anew at each perform and undo.
  void* project;
  int32_t from, to;
  std::map<StockTrack*, Events> before;
  std::string name_before;
};
// Holds the sequence by pointer, unlike the copy command, so it relies on sequences staying
// allocated after a load.
struct ClearSeqCommand : StockCommand {
  StockSequence* sequence;
  std::map<StockTrack*, Events> before;
};
// The reserved pointer keeps the sequence at the offset asserted at the end.
struct ConvSeqCommand : StockCommand {
  void* reserved;
  StockSequence* sequence;
  std::map<StockTrack*, Events> before;
};

}  // namespace

// Goes through a temporary, which stock_set_string copies, so it can be freed straight afterwards.
void sequence_set_name(StockSequence* q, const char* text) {
  StockString s;
  stock_string_make(&s, text);
  stock_set_string(&q->name, &s);
  stock_string_free(&s);
}

// The target's events and name are saved before anything is replaced, and afresh at each perform,
// so a redo has its own state to go back to. Both sequences need their clips by now: a track the
// source has no clip for would keep the target's old one.
STOCK uint64_t stock_copyseq_perform(CopySeqCommand* c) {
  StockSequence *from = stock_sequence_at(c->project, c->from), *to = stock_sequence_at(c->project, c->to);
  c->before = events_of(to);
  c->name_before = to->name.data;
  replace_clips(to, events_of(from));
  sequence_set_name(to, from->name.data);  // the source's name goes with the copy
#ifdef VAZ_STOCK_130
  stock_seqcopy_timesig(to, from);
#endif
  return 0;
}
// Replaces the clips of the tracks noted at the last perform, then puts the name back from its own
// copy.
STOCK uint64_t stock_copyseq_undo(CopySeqCommand* c) {
  StockSequence* to = stock_sequence_at(c->project, c->to);
  replace_clips(to, c->before);
  sequence_set_name(to, c->name_before.c_str());
  return 0;
}
// Ends the members' lives but leaves the memory allocated; the deleting form below calls this
// first and then frees the block. The destructor must run just once for each command.
STOCK uint64_t stock_copyseq_dtor(CopySeqCommand* c) {
  c->~CopySeqCommand();
  return 0;
}
STOCK uint64_t stock_copyseq_dtord(CopySeqCommand* c) {
  stock_copyseq_dtor(c);
  operator delete(c);
  return 0;
}

STOCK uint64_t stock_clearseq_perform(ClearSeqCommand* c) {
  c->before = events_of(c->sequence);
  std::map<StockTrack*, Events> empty;
  // Each track gets an empty clip instead of losing its entry. Without the entry, ensure_clips
  // would fill the track again, in the first four sequences with the default notes.
  for (auto& [track, e] : c->before) empty[track] = {};
  replace_clips(c->sequence, empty);
  return 0;
}
STOCK uint64_t stock_clearseq_undo(ClearSeqCommand* c) {
  replace_clips(c->sequence, c->before);
  return 0;
}
STOCK uint64_t stock_clearseq_dtor(ClearSeqCommand* c) {
  c->~ClearSeqCommand();
  return 0;
}
STOCK uint64_t stock_clearseq_dtord(ClearSeqCommand* c) {
  stock_clearseq_dtor(c);
  operator delete(c);
  return 0;
}

// Convert: each clip becomes a converted one, a new clip with the same events.
STOCK uint64_t stock_convseq_perform(ConvSeqCommand* c) {
  c->before = events_of(c->sequence);
  replace_clips(c->sequence, c->before);
  return 0;
}
// The same replacement as perform: the events are equal either way, and what changes is the clip
// objects and their ids.
STOCK uint64_t stock_convseq_undo(ConvSeqCommand* c) {
  replace_clips(c->sequence, c->before);
  return 0;
}
STOCK uint64_t stock_convseq_dtor(ConvSeqCommand* c) {
  c->~ConvSeqCommand();
  return 0;
}
STOCK uint64_t stock_convseq_dtord(ConvSeqCommand* c) {
  stock_convseq_dtor(c);
  operator delete(c);
  return 0;
}

namespace {

uint64_t no_merge(StockCommand*) { return 0; }
// A command's vtable field points at such a table, so the order is fixed: perform, undo,
// destructor, deleting destructor, merge. The casts hide the signatures from the compiler, so a
// function in the wrong place would still build.
#define VTABLE(name, cls)                                                                                         \
  const void* const name[] = {reinterpret_cast<const void*>(stock_##cls##_perform),                               \
                              reinterpret_cast<const void*>(stock_##cls##_undo),                                  \
                              reinterpret_cast<const void*>(stock_##cls##_dtor),                                  \
                              reinterpret_cast<const void*>(stock_##cls##_dtord), reinterpret_cast<const void*>(no_merge)}
VTABLE(kCopyVtable, copyseq);
VTABLE(kClearVtable, clearseq);
VTABLE(kConvVtable, convseq);
#undef VTABLE

// The command goes to the command manager on the UI thread; the sequences it touches have their
// clips by then, as the user's sequences do.
void submit(StockCommand* c, StockSequence* a, StockSequence* b = nullptr) {
  // The job is a lambda without captures and its one argument is the command, so the sequences
  // reach it through statics.
  static StockSequence *first, *second;
  first = a, second = b;
  ui_run([](void* command) {
    // Must come before the submit: perform notes and replaces the clips found in the map, and
    // would miss a track that has none yet.
    ensure_clips(first);
    if (second) ensure_clips(second);
    stock_submit_command(command_manager(), static_cast<StockCommand*>(command), nullptr);
    command_release(static_cast<StockCommand*>(command));  // the maker's reference
  }, c);
}

// Both numbers count from 1 and must name existing sequences. "3 3" is refused, as a sequence is
// not copied onto itself.
int two_indexes(const char* args, int* a, int* b) {
  return sscanf(args, "%d %d", a, b) == 2 && at(*a - 1) && at(*b - 1) && *a != *b;
}

int seq_copy_command(const char* args) {
  int a, b;
  if (!sequencer || !two_indexes(args, &a, &b)) return 0;
  auto* c = new CopySeqCommand{};
  c->vtable = kCopyVtable;
  // This one use belongs to the maker, and submit gives it up after handing the command over.
  c->refs = 1;
  c->project = stock_app().project;
  c->from = a - 1;
  c->to = b - 1;
  submit(c, at(a - 1), at(b - 1));
  return 1;
}

// "seq-clear N", "seq-convert N": a command that holds the sequence it works on.
template <typename Command>
int one_sequence_command(const char* args, const void* const* vtable) {
  // Command needs a sequence member, and the table has to belong to the same type, since its
  // functions take that type's pointer.
  int n;
  if (!sequencer || sscanf(args, "%d", &n) != 1 || !at(n - 1)) return 0;
  auto* c = new Command{};
  c->vtable = vtable;
  c->refs = 1;
  c->sequence = at(n - 1);
  submit(c, c->sequence);
  return 1;
}
int seq_clear_command(const char* args) { return one_sequence_command<ClearSeqCommand>(args, kClearVtable); }
int seq_convert_command(const char* args) { return one_sequence_command<ConvSeqCommand>(args, kConvVtable); }

// ---- clip replacing ----

STOCK uint64_t stock_cliprep_perform(ClipReplaceCommand* c) { return stock_clip_replace(c), 0; }
// Gives the track back the very clip held in the slot, unlike the sequence commands, which make
// new ones. With an empty slot it changes nothing.
STOCK uint64_t stock_cliprep_undo(ClipReplaceCommand* c) {
  if (StockSequence* q = c->key.sequence; q && c->slot.clip) stock_set_clip(q, &c->slot, c->key.track, 0);
  return 0;
}
// The slot's own reference goes first. A null control is accepted, so a command that holds no clip
// can be deleted the same way.
STOCK uint64_t stock_cliprep_dtord(ClipReplaceCommand* c) {
  stock_release_ref(c->slot.control);
  delete c;
  return 0;
}
// The null fills the plain destructor's place, so that the deleting one stays fourth as in the
// tables above.
const void* const kClipReplaceVtable[] = {
    reinterpret_cast<const void*>(stock_cliprep_perform), reinterpret_cast<const void*>(stock_cliprep_undo), nullptr,
    reinterpret_cast<const void*>(stock_cliprep_dtord), reinterpret_cast<const void*>(no_merge)};

// "clip-replace T S": track T's clip in sequence S (both from 1) is replaced by a fresh one, as
// an undoable command; then "clip-replace old=A new=B kept=0|1" (kept: the command holds A).
int clip_replace_command(const char* args) {
  int t, n;
  StockProject* p = stock_app().project;
  if (!sequencer || sscanf(args, "%d %d", &t, &n) != 2 || !at(n - 1) || t < 1 || t > int(p->tracks.size())) return 0;
  static ClipReplaceCommand* c;
  static int old_id, new_id;
  c = new ClipReplaceCommand{};
  c->vtable = kClipReplaceVtable;
  c->refs = 1;
  c->project = p;
  // The last field is the key's create flag. At 0 a lookup with this key makes no clips, and the
  // job calls ensure_clips itself.
  c->key = {p->tracks[size_t(t - 1)], at(n - 1), 0};
  ui_run([](void*) {
    StockSequence* q = c->key.sequence;
    ensure_clips(q);
    // Read before the submit, because the replacement may free the old clip and the id could not
    // be read from it afterwards.
    old_id = q->clips[c->key.track].clip->id;
    stock_submit_command(command_manager(), c, nullptr);
    new_id = q->clips[c->key.track].clip->id;
  }, nullptr);
  printf("clip-replace old=%d new=%d kept=%d\n", old_id, new_id, c->slot.clip && c->slot.clip->id == old_id);
  // Released after the printf, which still reads the command's slot; releasing earlier could free
  // it first.
  ui_run([](void*) { command_release(c); }, nullptr);
  return 1;
}

// "time-sig S [NUM BEAT]": sequence S's time-signature list (every sequence shares the stock's
// one); with NUM and BEAT (ticks a beat) its first entry becomes that; then "time-sig S
// NUM/BEAT@START ... shared=U" (U: the sequences holding the list).
int time_sig_command(const char* args) {
  static int n, numerator, beat, got;
  got = sscanf(args, "%d %d %d", &n, &numerator, &beat);
  // One number shows the list and three change it; two are refused, since NUM without BEAT makes
  // no signature.
  if (!sequencer || (got != 1 && got != 3) || !at(n - 1) || (got == 3 && (numerator < 1 || beat < 1))) return 0;
  static std::string text;
  ui_run([](void*) {
    StockSequence* q = at(n - 1);
    // The entry keeps its start tick. The change is made inside the shared list, so it shows in
    // each sequence that holds it.
    if (got == 3 && q->timesig && !q->timesig->empty()) (*q->timesig)[0] = {numerator, beat, (*q->timesig)[0].start};
    text = "time-sig " + std::to_string(n);
    for (const TimeSigEntry& e : q->timesig ? *q->timesig : TimeSigList{})
      text += " " + std::to_string(e.numerator) + "/" + std::to_string(e.beat) + "@" + std::to_string(e.start);
    // The use count of the list's control block, or 0 where the sequence has none.
    text += " shared=" + std::to_string(q->timesig_control ? q->timesig_control->uses : 0);
  }, nullptr);
  printf("%s\n", text.c_str());
  return 1;
}

// "loop S [FROM TO]": sequence S's playback loop; with FROM and TO it covers those bars (from 1,
// both in it); then "loop S bars=FROM-TO ticks=START..END set=FIRST-LAST": bars from the ticks
// (of the first time signature), then the loop's own bar fields in the same counting.
// "seq-bars S N": sequence S gets N bars (of its first time signature), its loop the whole of it.
int seq_bars_command(const char* args) {
  static int n, bars;
  if (!sequencer || sscanf(args, "%d %d", &n, &bars) != 2 || !at(n - 1) || bars < 1 || bars > 999) return 0;
  ui_run([](void*) {
    StockSequence* q = at(n - 1);
    // Ticks in a bar: 4 beats of 960 make 3840, which is also the fallback without a signature.
    // The cast comes before the product so that it is worked out in 64 bits.
    int64_t bar = q->timesig && !q->timesig->empty() ? int64_t((*q->timesig)[0].numerator) * (*q->timesig)[0].beat : 3840;
    // With bars of 3840 ticks, "seq-bars 1 2" gives a length of 7680 and a loop from 0 to 7680.
    q->bars = bars, q->length = bars * bar;
    q->loop_bar_start = 0, q->loop_bar_end = bars, q->loop_start = 0, q->loop_end = q->length;
  }, nullptr);
  printf("seq-bars %d %d\n", n, bars);
  return 1;
}

int loop_command(const char* args) {
  static int n, from, to, got;
  got = sscanf(args, "%d %d %d", &n, &from, &to);
  if (!sequencer || (got != 1 && got != 3) || !at(n - 1) || (got == 3 && (from < 1 || to < from))) return 0;
  static std::string text;
  ui_run([](void*) {
    StockSequence* q = at(n - 1);
    int64_t bar = q->timesig && !q->timesig->empty() ? int64_t((*q->timesig)[0].numerator) * (*q->timesig)[0].beat : 3840;
    if (got == 3) {
      // The end lies just past the last bar. With bars of 3840 ticks, "loop 1 2 3" gives
      // 3840..11520 and bar fields 1 and 3, printed as set=2-3.
      q->loop_start = (from - 1) * bar, q->loop_end = to * bar;
      q->loop_bar_start = int32_t(from - 1), q->loop_bar_end = int32_t(to);
    }
    char line[128];
    // Bars are worked back from the ticks: 3840 / 3840 + 1 = 2 and 11520 / 3840 = 3. The start
    // needs the 1 added, while the end, being exclusive, already is the last bar's number.
    snprintf(line, sizeof line, "loop %d bars=%lld-%lld ticks=%lld..%lld set=%d-%d", n,
             static_cast<long long>(q->loop_start / bar + 1), static_cast<long long>(q->loop_end / bar),
             static_cast<long long>(q->loop_start), static_cast<long long>(q->loop_end), q->loop_bar_start + 1,
             q->loop_bar_end);
    text = line;
  }, nullptr);
  printf("%s\n", text.c_str());
  return 1;
}

// "clips N": sequence N's name and each track's clip id (and events).
int clips_command(const char* args) {
  int n;
  if (!sequencer || sscanf(args, "%d", &n) != 1 || !at(n - 1)) return 0;
  static std::string line;
  static StockSequence* q;
  q = at(n - 1);
  ui_run([](void*) {
    ensure_clips(q);
    line = std::string("clips ") + std::to_string(q->index + 1) + " \"" + q->name.data + "\"";
    for (StockTrack* t : stock_app().project->tracks) {
      auto it = q->clips.find(t);
      // A track without a clip is left out of the line. The others read as name=id/events, so
      // T=105/4 is clip 105 with 4 events.
      if (it == q->clips.end() || !it->second.clip) continue;
      line += std::string(" ") + t->name.data + "=" + std::to_string(it->second.clip->id) + "/" +
              std::to_string(it->second.clip->events.size());
    }
  }, nullptr);
  printf("%s\n", line.c_str());
  return 1;
}

}  // namespace

// Counts clip changes. New clips and the record writer's merge add to it, and a change of events
// in place has to do so too, or clips_as_seen may not notice it.
std::atomic<uint64_t> clip_edits{0};

// Builds a byte image of the sequence's clips and compares it with the one kept from the last
// call. True means nothing changed; otherwise the new state is stored and the answer is false, so
// a second call straight after gives true.
bool clips_as_seen(ClipsSeen* seen, StockProject* p, StockSequence* q) {
  // Compared as raw bytes. Three pointers and a size_t leave no padding; a smaller field could
  // bring in stray bytes that make equal states look different.
  struct Clip {
    StockTrack* track;
    StockClip* clip;
    StockProgram* program;
    size_t events;
  };
  std::vector<unsigned char> now;
  auto put = [&](const void* bytes, size_t n) {
    now.insert(now.end(), static_cast<const unsigned char*>(bytes), static_cast<const unsigned char*>(bytes) + n);
  };
  if (p && q)
    for (const auto& [track, ref] : q->clips) {
      // Clips of tracks that are not in the project's list are passed over before the track
      // pointer is followed.
      if (!ref.clip || std::find(p->tracks.begin(), p->tracks.end(), track) == p->tracks.end()) continue;
      Clip c{track, ref.clip, track->program, ref.clip->events.size()};
      put(&c, sizeof c);
      // The notes are compared by content, since they can change while the program's address stays
      // the same.
      if (track->program) put(&track->program->notes, sizeof track->program->notes);
    }
  uint64_t edits = clip_edits.load();
  // The image holds event counts but not the events, so moving a note would leave it equal; the
  // edit counter covers that case.
  if (edits == seen->edits && p == seen->project && q == seen->sequence && now == seen->clips) return true;
  seen->edits = edits, seen->project = p, seen->sequence = q;
  seen->clips.swap(now);
  return false;
}

// Returns the clip with one use, which the caller must release once it has been stored. The null
// first field of the control tells stock_release_ref that it frees this clip itself.
ClipRef clip_make(const std::vector<StockEvent>& events, bool numbered) {
  clip_edits++;
  auto* c = new StockClip{numbered ? next_clip_id++ : 0, 0, PTHREAD_MUTEX_INITIALIZER, nullptr};
  // The end is a hint: events already in order go in without a search, and others still land in
  // their sorted place.
  for (const StockEvent& e : events) c->events.insert(c->events.end(), e);
  return {c, new ClipControl{nullptr, 1, 1, c}};
}

// Sequence N of the first four holds N notes of pad A01, one a beat.
std::vector<StockEvent> default_events(int index) {
  // Index 2 gives three notes at ticks 0, 960 and 1920. From index 4 on the loop does not run and
  // the list is empty.
  std::vector<StockEvent> e;
  for (int i = 0; index < kNamed && i <= index; i++) e.push_back(note_event(960 * i, 36, 0.8f, 240));
  return e;
}

void ensure_clips(StockSequence* q) {
  // the loader's project: a load gives it its stored values before the application takes it
  VazApplication& app = stock_app();
  StockProject* p = app.loader && app.loader->project ? app.loader->project : app.project;
  for (StockTrack* t : p->tracks) {
    // Existing entries are left alone, so repeated calls overwrite nothing, and a cleared clip
    // stays empty.
    if (q->clips.count(t)) continue;
    ClipRef r = new_clip(default_events(q->index));
    stock_set_clip(q, &r, t, 0);
    stock_release_ref(r.control);
  }
  // bus tracks keep clips as the other tracks do, empty until automation is written
  for (StockTrack* t : p->bus_tracks) {
    if (q->clips.count(t)) continue;
    ClipRef r = new_clip({});
    stock_set_clip(q, &r, t, 0);
    stock_release_ref(r.control);
  }
}

// Gives the track a clip in the sequences that have clips but none for it. With clips set it takes
// the source's events, swing and stored values; with just events set, the events and swing; with
// neither, an empty clip.
void give_clips_of(StockTrack* t, StockTrack* source, int clips, int events) {
  for (int i = 0; at(i); i++) {
    StockSequence* q = at(i);
    // A sequence with no clips at all is left for ensure_clips to fill when it is first needed.
    if (q->clips.empty() || q->clips.count(t)) continue;
    auto from = q->clips.find(source);
    StockClip* s = from != q->clips.end() ? from->second.clip : nullptr;
    ClipRef r = new_clip(s && (clips || events) ? clip_events(s) : Events{});
    if (s && (clips || events)) r.clip->swing = s->swing;
    if (s && clips) {
      // The list is copied under the source's lock, which is let go before clip_value_set locks
      // the new clip, so the two mutexes are not held together.
      pthread_mutex_lock(&s->mutex);
      std::vector<ClipValue> values;  // newest first: added oldest first to keep that order
      for (ClipValue* v = s->values; v; v = v->next) values.push_back(*v);
      pthread_mutex_unlock(&s->mutex);
      // clip_value_set puts new entries at the head, so a source list 3, 2, 1 is added as 1, 2, 3
      // and reads 3, 2, 1 again. The test comes before the decrement because size_t cannot go
      // below zero.
      for (size_t k = values.size(); k-- > 0;) clip_value_set(r.clip, values[k].id, values[k].target, values[k].value);
    }
    stock_set_clip(q, &r, t, 0);
    stock_release_ref(r.control);
  }
}

STOCK StockSequence* stock_sequence_at(void*, int index) { return at(index); }

// Drops one use and frees the clip with its control at the last one. Null is accepted, so callers
// can pass on the control of an empty pair without a test.
STOCK void stock_release_ref(ClipControl* c) {
  if (!c || --c->uses > 0) return;
  // A control with a table is destroyed through its first entry, and nothing below touches it.
  if (c->vtable) return reinterpret_cast<void (*)(ClipControl*)>(static_cast<void* const*>(c->vtable)[0])(c);
  if (c->clip)
    for (ClipValue* v = c->clip->values; v;) delete std::exchange(v, v->next);
  // The stored values are freed above while the clip still exists, since the list's head is a
  // field of it.
  if (c->clip) stock_evlist_dtor(c->clip);
  delete c->clip;
  delete c;
}

STOCK void stock_clip_lookup(ClipRef* out, void*, const ClipKey* key) {
  *out = {nullptr, nullptr};
  // The pair was emptied above, so each early return hands back nulls, which stock_release_ref
  // accepts.
  if (!key->track || !key->sequence) return;
  // Creates the missing clips of all the project's tracks in this sequence, not just the one asked
  // for.
  if (key->create) ensure_clips(key->sequence);
  auto it = key->sequence->clips.find(key->track);
  if (it == key->sequence->clips.end() || !it->second.control) return;
  *out = it->second;
  // The caller gets a use of its own, so the clip lives on if the track is given another one; it
  // has to be released.
  out->control->uses++;
}

// A value is identified by id and target together. A known pair is changed in place and keeps its
// position, while a new one goes to the head, so the list holds no pair twice and runs newest
// first.
void clip_value_set(StockClip* clip, int id, int target, float value) {
  pthread_mutex_lock(&clip->mutex);
  ClipValue* v = clip->values;
  while (v && !(v->id == id && v->target == target)) v = v->next;
  if (v)
    v->value = value;
  else
    clip->values = new ClipValue{clip->values, id, target, value, 0};
  pthread_mutex_unlock(&clip->mutex);
}

// Returns 1 and fills value when the pair is stored, else 0 with value left as it was.
int clip_value_get(StockClip* clip, int id, int target, float* value) {
  pthread_mutex_lock(&clip->mutex);
  ClipValue* v = clip->values;
  while (v && !(v->id == id && v->target == target)) v = v->next;
  if (v) *value = v->value;
  pthread_mutex_unlock(&clip->mutex);
  return v != nullptr;
}

std::string clip_values_text(StockTrack* track, int number) {
  std::string text;
  char line[64];
  for (const StockSequence* q : sequencer ? sequencer->sequences : std::vector<StockSequence*>{}) {
    auto it = q->clips.find(track);
    if (it == q->clips.end() || !it->second.clip) continue;
    std::vector<std::string> lines;  // oldest first, so a load makes the same list
    for (ClipValue* v = it->second.clip->values; v; v = v->next) {
      // The sequence is numbered from 1, and %g writes six significant digits, so a value can come
      // back slightly rounded.
      snprintf(line, sizeof line, "stored %d %d %d %d %g\n", number, q->index + 1, v->id, v->target, double(v->value));
      lines.insert(lines.begin(), line);
    }
    for (auto& l : lines) text += l;
  }
  return text;
}

StockSequence* sequence_of(int index) { return sequencer ? at(index) : nullptr; }
// Without a sequencer this is -1, for which sequence_of gives null.
int sequence_current() { return sequencer ? sequencer->current : -1; }

// The new reference is counted before the old one is dropped, so setting the clip a track already
// has does not free it. The old clip is still alive while stepedit_follow runs, and is released
// last.
STOCK void stock_set_clip(StockSequence* q, const ClipRef* pair, StockTrack* track, int) {
  if (pair->control) pair->control->uses++;
  ClipRef& slot = q->clips[track];
  ClipControl* old = slot.control;
  slot = *pair;
  stepedit_follow();
  stock_release_ref(old);
}

// Puts an empty clip in place of the track's present one, whose map reference stock_set_clip
// drops. It does nothing for a key without a sequence.
STOCK void stock_clip_replace(ClipReplaceCommand* c) {
  StockSequence* q = c->key.sequence;
  if (!q) return;
  ClipRef r = new_clip({});
  stock_set_clip(q, &r, c->key.track, 0);
  stock_release_ref(r.control);
}

// The copy is made before the cell is freed, so text may be the cell itself.
STOCK void stock_set_string(StockString* cell, const StockString* text) {
  StockString copy;
  stock_string_make(&copy, text->data);
  stock_string_free(cell);
  *cell = copy;
  // After the plain copy, data of a short string still points into the local variable, which ends
  // with this call, so it is turned to the cell's own buffer.
  if (cell->data == copy.local) cell->data = cell->local;  // a short string lives in place
}

// The pair of nulls marks the end of the table, so new commands go before it.
const sim_command sequence_commands[] = {
    {"sequence", sequence_command},   {"bar", bar_command},           {"seq-name", seq_name_command},
    {"seq-copy", seq_copy_command},   {"seq-clear", seq_clear_command}, {"seq-convert", seq_convert_command},
    {"clips", clips_command},         {"clip-replace", clip_replace_command}, {"time-sig", time_sig_command},
    {"loop", loop_command},           {"seq-bars", seq_bars_command}, {nullptr, nullptr}};

#pragma GCC diagnostic ignored "-Winvalid-offsetof"
namespace L = stock_layout;
// These offsets must match the stock's layout, so a field moved or resized in one of the
// structures stops the build here.
static_assert(offsetof(ClipReplaceCommand, slot) == L::cliprep_slot && offsetof(ClipReplaceCommand, project) == L::cliprep_project &&
              offsetof(ClipReplaceCommand, key) == L::cliprep_key && offsetof(ClipRef, control) == L::clipref_control);
static_assert(offsetof(StockSequence, name) == L::sequence_name && offsetof(StockSequence, index) == L::sequence_index &&
              offsetof(StockSequence, length) == L::sequence_length &&
              offsetof(StockSequence, loop_start) == L::sequence_loop_start &&
              offsetof(StockSequence, loop_end) == L::sequence_loop_end &&
              offsetof(StockSequence, timesig) == L::sequence_timesig &&
              offsetof(StockSequence, timesig_control) == L::sequence_timesig + 8 &&
              offsetof(StockSequence, bars) == L::sequence_bars &&
              offsetof(StockSequence, loop_bar_start) == L::sequence_loop_bar_start &&
              offsetof(StockSequence, loop_bar_end) == L::sequence_loop_bar_end &&
              offsetof(StockSequence, tempo) == L::sequence_tempo);
// The list's three pointers take 24 bytes, which the stock reads directly, so its type and entry
// size are held fixed.
static_assert(sizeof(TimeSigList) == 24 && sizeof(TimeSigEntry) == L::tsentry_size &&
              offsetof(TimeSigEntry, numerator) == L::tsentry_numerator && offsetof(TimeSigEntry, beat) == L::tsentry_beat);
static_assert(offsetof(ClipControl, uses) == L::control_use_count && offsetof(StockCommand, kind) == L::command_kind);
static_assert(offsetof(StockClip, mutex) == L::clip_mutex && offsetof(StockClip, values) == L::clip_values &&
              offsetof(ClipValue, next) == L::value_next && offsetof(ClipValue, id) == L::value_id &&
              offsetof(ClipValue, target) == L::value_target && offsetof(ClipValue, value) == L::value_value &&
              offsetof(ClipKey, track) == L::clipkey_track && offsetof(ClipKey, sequence) == L::clipkey_sequence &&
              offsetof(ClipKey, create) == L::clipkey_create && sizeof(ClipKey) == L::clipkey_size);
static_assert(offsetof(CopySeqCommand, project) == L::copyseq_project && offsetof(CopySeqCommand, to) == L::copyseq_to &&
              offsetof(ClearSeqCommand, sequence) == L::clearseq_sequence &&
              offsetof(ConvSeqCommand, sequence) == L::convseq_sequence);
