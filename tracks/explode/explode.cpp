// Explode on the stock UI thread: count what the current drum track would give, then make the
// new tracks, their pads, names, events and routes inside one named undo step.
#include "tracks/explode/explode.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

#include "core/bklog.h"
#include "core/builds/layout.h"
#include "core/padroute.h"
#include "core/peek.h"
#include "core/sidecar.h"
#include "files/loadguard.h"
#include "mixer/knobfx/knobfx.h"
#include "mixer/padmix/padmix.h"
#include "sample/extract.h"
#include "sequencer/stepscr/stepscr.h"
#include "tracks/midiout/midiout.h"
#include "tracks/newtrack/newtrack.h"
#include "tracks/trkcolour.h"
#include "tracks/trkmute/trkmute.h"
#include "tracks/trkname/trkname.h"

// Built by the MIDI output module; absent, its step is left out.

namespace {

namespace L = stock_layout;
// Splits the current drum track into new tracks according to the notes its events play. A count
// collects those notes, reads the pads and leaves its findings in seen_pads and seen_eval; a run
// counts afresh and plans from these two, so no other evaluation may come between. The run makes
// its refusals before opening the undo group, then duplicates tracks, fills them with pads and
// events, and mutes the source where notes were found. Once the group is open, each way out has to
// close it. The latest counts are shared under last_lock, but the seen_ values have no lock.
constexpr int kPads = 128;
constexpr int kMuteGroup = 1097, kLinkedFirst = 1028, kLinkedLast = 1031;
// Slot s of the program's insert chain is switched by parameter kSlotOnBase + s, so slot 2 uses
// 328.
constexpr int kSlotOnBase = 326, kProgramTarget = 257;

// Null until explode_use_stock is called; until then a count ends with kExplodeNoProject.
const explode_stock* S;
const newtrack_stock* N() { return newtrack_stock_table(); }

// Guards last, which store replaces and explode_last copies out.
std::mutex last_lock;
explode_counts last{-1, -1, 0, -1, 0, 0, 0};

// What the latest evaluation saw, kept for the run's plan.
explode_pads seen_pads;
explode_eval seen_eval;

uintptr_t program_of(uintptr_t track) { return track ? peek_ptr(track + L::track_program) : 0; }
// The class is told by the object's first word, its vtable pointer, so a program of another class
// is refused before drum offsets are used on it.
bool drum_program(uintptr_t program) {
  return program && N() && peek_ptr(program) == N()->drum_program_vtable;
}
uintptr_t current_track(uintptr_t project) { return project ? peek_ptr(project + L::project_current_track) : 0; }

// A null track is not found, even if the array holds a 0.
int index_in(uintptr_t track, const uintptr_t* tracks, int n) {
  for (int i = 0; track && i < n; i++)
    if (tracks[i] == track) return i;
  return -1;
}

uintptr_t controller() {
  uintptr_t setter = N() ? N()->setter() : 0;
  return setter ? peek_ptr(setter + L::setter_controller) : 0;
}

// The vtable check keeps a pointer of another class from being read as a sequencer. N() needs no
// test of its own here, since a nonzero controller already implies it.
uintptr_t sequencer() {
  uintptr_t c = controller(), s = c ? peek_ptr(c + L::controller_sequencer) : 0;
  return s && peek_ptr(s) == N()->sequencer_vtable ? s : 0;
}

// Gives -1 both without a sequencer and when the index cannot be read, through the default passed
// to peek_u32.
int current_sequence_index() {
  uintptr_t s = sequencer();
  return s ? int(peek_u32(s + L::seq_current, uint32_t(-1))) : -1;
}

// The pads are a begin/end array of 8-byte pointers. Pad 5 needs end to be at least begin + 48,
// otherwise 0 is returned. The pad must not be negative; explode_pad_to_track checks that for its
// callers.
uintptr_t pad_instrument(uintptr_t program, int pad) {
  uintptr_t begin = peek_ptr(program + L::program_pads_begin), end = peek_ptr(program + L::program_pads_end);
  return begin && end >= begin + 8 * uintptr_t(pad + 1) ? peek_ptr(begin + 8 * uintptr_t(pad)) : 0;
}

// Occupied slots of an insert chain.
int effects_in(uintptr_t chain) {
  int n = S->count_inserts(chain), used = 0;
  // At most 8 slots are looked at, the same limit explode_fx_mask_of_chain and the submix copy
  // use.
  for (int s = 0; s < n && s < 8; s++) used += S->get_insert(chain, s) != 0;
  return used;
}

// A record as the plan takes it: a note by its number; a parameter event (kinds 0 to 2) on a pad's
// note as automation of that note, on anything else (the track, the program) as an event of every
// track; other kinds are skipped.
struct event_view {
  // type is kEventNote, kEventAutomation, 0 for an event meant for all new tracks, -1 for an
  // unreadable record, or the raw kind of one the plan skips. note has a meaning only for the
  // first two.
  int type, note, param;
};
event_view event_at(uintptr_t record) {
  // The record is copied out whole first, so an unreadable address yields type -1 instead of a
  // crash. The fields are then taken with memcpy because the byte buffer has no alignment
  // guarantee.
  unsigned char e[L::ev_size];
  if (peek_bytes(e, record, sizeof e) != 0) return {-1, 0, 0};
  int32_t param, target;
  memcpy(&param, e + L::ev_param, sizeof param);
  memcpy(&target, e + L::ev_target, sizeof target);
  int kind = e[L::ev_kind];
  if (kind == kEventNote) return {kEventNote, e[L::ev_note] & 0x7f, param};
  if (kind > 2) return {kind, 0, param};
  // Target 36 becomes automation of note 36, while a target of 128 or more, such as
  // kProgramTarget, or a negative one becomes type 0 with no note.
  return target >= 0 && target < 128 ? event_view{kEventAutomation, target, param} : event_view{0, 0, param};
}

// The note numbers of a list's notes.
void notes_of(uintptr_t list, explode_set* notes) {
  // Adds to the set without clearing it, which lets count_all_into gather the notes of many
  // sequences into one set.
  step_walk w = stepscr_walk(list);
  for (uintptr_t at; (at = stepscr_walk_next(&w)) != 0;) {
    event_view e = event_at(at);
    if (e.type == kEventNote) notes->add(e.note);
  }
}

void read_pads(uintptr_t program, explode_pads* pads) {
  *pads = {};
  // If the note table cannot be read, the pads get -1, a value no event's note (0 to 127) can
  // equal.
  if (peek_bytes(pads->note, program + L::program_pad_notes, sizeof pads->note) != 0)
    for (int& n : pads->note) n = -1;
  for (int p = 0; p < kPads; p++) {
    float v = S->param(program, p, kMuteGroup);
    int g = explode_mute_group(v);
    if (g < 0) bkn_log("explode: pad %d mute group %f out of range\n", p + 1, double(v));
    // A mute group outside the range is logged and stored as 0, which the naming step treats as no
    // group.
    pads->group[p] = int8_t(g < 0 ? 0 : g);
    uintptr_t instrument = pad_instrument(program, p);
    // The effects are summed over the whole program because the memory estimate in evaluate works
    // from the total.
    if (instrument) pads->effects += effects_in(instrument + L::instr_inserts);
  }
}

// Steps 1.3: evaluates the note set against the program's pads.
void evaluate(uintptr_t program, const explode_set& notes, explode_counts* c) {
  // Overwrites the seen_ values that explode_run plans from, whatever status comes out.
  read_pads(program, &seen_pads);
  seen_eval = explode_evaluate(seen_pads, notes);
  c->pads = seen_eval.pad_count;
  c->new_tracks = seen_eval.new_tracks;
  long free_mib = loadguard_avail_mib();
  bool short_now = explode_short(free_mib, seen_pads.effects, c->new_tracks);
  if (short_now)
    bkn_log("explode: not enough memory: %d tracks, %d pad FX: need %ld MiB (incl. %d MiB reserve), free %ld MiB\n",
            c->new_tracks, seen_pads.effects, explode_need_mib(seen_pads.effects, c->new_tracks), 250, free_mib);
  c->memory = explode_memory_flag(short_now, seen_pads.effects, short_now ? loadguard_avail_mib() : 0, c->new_tracks);
  c->status = explode_status_of(c->new_tracks, c->drums, short_now);
  // The transport is looked at only when nothing else stands in the way, so kExplodePlaying means
  // that stopping is the one thing still needed.
  if (c->status != kExplodeReady) return;
  uintptr_t s = sequencer(), t = s ? peek_ptr(s + L::seq_transport) : 0;
  // A missing transport or an unreadable flag counts as running, so in doubt the explode is
  // refused.
  if (!t || (peek_u32(t + L::transport_running, 1) & 1)) c->status = kExplodePlaying;
}

int store(const explode_counts& c, explode_counts* out) {
  {
    std::lock_guard g(last_lock);
    // Logged only when the counts differ from the previous ones, so repeated counting does not
    // fill the log.
    if (memcmp(&c, &last, sizeof c) != 0)
      bkn_log("explode: count err %d track %d of %d seq index %d: %d pads with notes -> %d new tracks\n", c.status,
              c.track + 1, c.drums, c.sequence, c.pads, c.new_tracks);
    last = c;
  }
  if (out) *out = c;
  return c.status;
}

// The source of a count: its track, program and list in the current sequence (each 0 when absent).
struct source {
  uintptr_t project, track, program, sequence, list;
};

// Each failure status is set before the check it belongs to, so an early return already carries
// the right reason. The source fields found up to that point stay filled, the others stay 0.
int count_into(explode_counts* c, source* src) {
  *c = {kExplodeNoProject, -1, 0, -1, 0, 0, 0};
  *src = {padroute_project(), 0, 0, 0, 0};
  if (!S || !N() || !src->project) return c->status;
  uintptr_t tracks[kExplodeMax];
  c->drums = padroute_drum_tracks(tracks);
  src->track = current_track(src->project);
  int index = current_sequence_index();
  src->sequence = index >= 0 ? N()->sequence_at(src->project, index) : 0;
  if (!src->track || !src->sequence) return c->status;
  c->sequence = index;
  c->status = kExplodeNotDrum;
  c->track = index_in(src->track, tracks, c->drums);
  src->program = program_of(src->track);
  // The type defaults to 1, so a track whose type cannot be read is refused like one that is not a
  // drum track.
  if (c->track < 0 || peek_u32(src->track + L::track_type, 1) != 0 || !drum_program(src->program)) return c->status;
  c->status = kExplodeNoList;
  src->list = N()->event_list(src->sequence, src->track, 0);
  if (!src->list) return c->status;
  explode_set notes{};
  notes_of(src->list, &notes);
  evaluate(src->program, notes, c);
  return c->status;
}

void count_all_into(explode_counts* c, source* src);

void popup(const char* title, const char* text) {
  if (N()) N()->popup(title, text);
}

long elapsed_ms(const timespec& from) {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  // The nanosecond part may be negative and still adds up: from 1.9 s to 3.1 s is 2000 - 800 =
  // 1200 ms.
  return (now.tv_sec - from.tv_sec) * 1000 + (now.tv_nsec - from.tv_nsec) / 1000000;
}

// Leaves a printable "?" when the name cannot be read, so callers need no error path.
void name_of(uintptr_t track, char* out, size_t size) {
  if (!track || !peek_string(track + L::track_name, out, size)) snprintf(out, size, "?");
}

// A name no other drum track carries: the name, or its first free "%s-%d".
void unique_name(const char* wanted, uintptr_t self, char* out, size_t size) {
  // Compares with the names the tracks carry at this moment, leaving out the track itself so that
  // its present name does not count as taken. If no free suffix is found, the wanted name is used
  // although it is a duplicate.
  uintptr_t tracks[kExplodeMax];
  int n = padroute_drum_tracks(tracks), skip = index_in(self, tracks, n);
  char names[kExplodeMax][128];
  bool taken = false;
  for (int i = 0; i < n; i++) {
    name_of(tracks[i], names[i], sizeof names[i]);
    taken |= i != skip && strcmp(names[i], wanted) == 0;
  }
  if (!taken || !newtrack_free_suffix(wanted, names, n, skip, out, size)) snprintf(out, size, "%s", wanted);
}

// Addresses collected once before anything is changed and then passed read-only to the steps.
// source and program belong to the track being exploded, not to a new one.
struct run_context {
  uintptr_t controller, manager, service, setter, project, sequence, list;
  uintptr_t source, program;
};

// Step 10: the source pad into the new track's program, with its own colour.
void copy_pad(const run_context& r, uintptr_t to, int pad) {
  // The pad keeps its number in the new program, so the notes that played it in the source still
  // fit.
  S->copy_pad(r.controller, r.program, to, pad, pad);
  // The colours are an array of 32-bit values, so pad 3 is read 12 bytes in; the mask keeps the
  // lower 24 bits.
  uint32_t rgb = peek_u32(r.program + L::program_colours + L::colours_pad + 4 * uintptr_t(pad), 0) & 0xffffff;
  const uintptr_t ctx[2] = {r.manager, peek_ptr(r.controller + L::controller_factories)};
  S->set_pad_colour(ctx, to + L::program_colours, pad, rgb);
}

// Step 11 for one sequence: each entry's events into its track's list as one command each.
struct event_tally {
  // An event that goes to several new tracks is counted once for each. failed covers both event
  // lists that could not be filled and mutes that did not work.
  int commands, events, mutes, failed;
};
// Despite the name, the source's events stay where they are: the new tracks receive copies and the
// source is muted in the sequence instead.
void move_events(const run_context& r, const explode_entry* plan, int count, const uintptr_t* made, uintptr_t sequence,
                 int index, bool current, event_tally* t) {
  uintptr_t list = N()->event_list(sequence, r.source, 0);
  step_walk w = stepscr_walk(list);
  // An empty list returns before any set is initialised, so there is nothing to free and the
  // source is not muted here.
  if (!w.left) return;
  // Static buffers are shared between calls, so this must not run twice at once. Each call
  // initialises the sets anew and frees their nodes at the end. The removal set stays empty, as
  // the command only adds.
  alignas(8) static unsigned char sets[kExplodeMax][L::evset_size + 8], removal[L::evset_size + 8];
  extract_rbt_init(removal);
  for (int j = 0; j < count; j++) extract_rbt_init(sets[j]);
  int in[kExplodeMax] = {};
  bool notes = false;
  for (uintptr_t at; (at = stepscr_walk_next(&w)) != 0;) {
    event_view e = event_at(at);
    notes |= e.type == kEventNote;
    // Bit j stands for plan entry j: a mask of binary 101 puts the event into sets 0 and 2.
    uint32_t to = explode_event_entries(plan, count, e.type, e.note, e.param);
    for (int j = 0; j < count; j++)
      if ((to >> j) & 1) {
        S->evset_insert(uintptr_t(sets[j]), at);
        in[j]++;
      }
  }
  for (int j = 0; j < count; j++) {
    // Plan and tracks run in opposite directions: with 3 entries, entry 0 goes to made[2] and
    // entry 2 to made[0]. An entry without events asks for no list and gets no command.
    uintptr_t target = in[j] ? N()->event_list(sequence, made[count - 1 - j], 0) : 0;
    if (in[j] && target && extract_evlist_cmd(r.controller, target, removal, sets[j], "Explode Track", 0)) {
      t->commands++;
      t->events += in[j];
    } else if (in[j]) {
      t->failed++;
    }
    // Freed whether or not the command succeeded. The header's parent link is the root of the
    // tree, from which the nodes are released.
    N()->evset_free(uintptr_t(sets[j]), peek_ptr(uintptr_t(sets[j]) + L::evset_header + L::rb_parent));
  }
  N()->evset_free(uintptr_t(removal), peek_ptr(uintptr_t(removal) + L::evset_header + L::rb_parent));
  // A sequence holding only automation gets its copies, but the source is not muted there.
  if (!notes) return;
  if (current) {
    // The current sequence is muted through the live program, any other by its index. A result of
    // 0 from the second way counts neither as a mute nor as a failure.
    trkmute_explode_mute(r.setter, r.program);
    t->mutes++;
  } else {
    int m = trkmute_mute_in_seq(r.setter, r.source, index);
    t->failed += m < 0;
    t->mutes += m > 0;
  }
}

// Step 13's RT Swing: the source's into the new track's list wherever both exist.
int copy_swing(const run_context& r, uintptr_t track) {
  // Sequences are walked from 0 until the first missing one, with 1024 as the upper bound. One
  // without a list for either track is passed over and not counted.
  int copied = 0;
  for (int i = 0; i < 1024; i++) {
    uintptr_t q = N()->sequence_at(r.project, i);
    if (!q) break;
    uintptr_t from = N()->event_list(q, r.source, 0), to = N()->event_list(q, track, 0);
    if (!from || !to) continue;
    unsigned char swing[16];
    // The 16 bytes hold a 64-bit amount followed by two floats, at offsets 8 and 12.
    if (peek_bytes(swing, from + L::clip_swing, sizeof swing) != 0) continue;
    int64_t amount;
    float a, b;
    memcpy(&amount, swing, 8);
    memcpy(&a, swing + 8, 4);
    memcpy(&b, swing + 12, 4);
    S->set_list_swing(r.controller, to, amount, a, b);
    copied++;
  }
  return copied;
}

// Step 8: fewer tracks than planned.
int stopped(const run_context& r, newtrack_group g, int made, int planned, int before) {
  // The group is closed before the undo, so that the duplicates made so far form a finished step
  // that can be taken back.
  newtrack_group_close(g);
  uintptr_t tracks[kExplodeMax];
  int now = padroute_drum_tracks(tracks);
  // Without an added track an undo would take back an earlier step of the user's. The depth
  // defaults to 1, so an unreadable one also skips the undo.
  if (now > before && peek_u32(r.manager + L::cmdmgr_depth, 1) == 0) S->undo(r.manager);
  int after = padroute_drum_tracks(tracks);
  bkn_log("explode: %d of %d tracks made -- stopped, drum tracks %d -> %d\n", made, planned, before, after);
  // The user is asked to press undo only if the number of drum tracks is not back at its old
  // value.
  popup("Explode", after == before ? "Not Done" : "Not Done: Press Undo");
  return kExplodeNotDone;
}

}  // namespace

// Only the pointer is kept, so the table must live as long as explode is used.
void explode_use_stock(const explode_stock* stock) { S = stock; }
const explode_stock* explode_stock_table() { return S; }

int explode_count(explode_counts* out) {
  explode_counts c;
  source src;
  count_into(&c, &src);
  return store(c, out);
}

int explode_count_all(explode_counts* out) {
  explode_counts c;
  source src;
  count_all_into(&c, &src);
  return store(c, out);
}

namespace {

// The count of the current sequence supplies the track and program and does the basic checks; its
// result is then replaced by an evaluation over all sequences.
void count_all_into(explode_counts* out, source* src) {
  explode_counts& c = *out;
  int status = count_into(&c, src);
  // The range test relies on the order of the status values. Statuses outside it, such as playing,
  // are worked out again below. A track without a list in the current sequence is therefore
  // refused for All Seqs too.
  if (status >= kExplodeNoProject && status <= kExplodeNoList) return;
  // The source has to be muted in sequences other than the current one, so All Seqs is refused
  // where that is not possible.
  if (!trkmute_seq_mute_ok()) {
    c.status = kExplodeNoAllSeqs;
  } else {
    explode_set notes{};
    for (int i = 0; i < 1024; i++) {
      uintptr_t q = N()->sequence_at(src->project, i), list = q ? N()->event_list(q, src->track, 0) : 0;
      if (!q) break;
      if (list) notes_of(list, &notes);
    }
    evaluate(src->program, notes, &c);
  }
  bkn_log("explode: All Seqs count err %d: %d pads with notes -> %d new tracks\n", c.status, c.pads, c.new_tracks);
}

}  // namespace

void explode_last(explode_counts* out) {
  std::lock_guard g(last_lock);
  *out = last;
}

// Returns 1 only if the route was changed, which the run uses to record the pad. A missing
// instrument or a pad out of range gives 0.
int explode_pad_to_track(uintptr_t program, int pad) {
  uintptr_t instrument = S && pad >= 0 && pad < kPads ? pad_instrument(program, pad) : 0;
  if (!instrument) return 0;
  uintptr_t cell = instrument + L::instr_out;
  // Only a route of type 2 with index 0 is changed, so pads sent elsewhere keep their output. The
  // defaults of 0 and 1 make an unreadable route fail the test.
  if (peek_u32(cell + L::route_type, 0) != 2 || peek_u32(cell + L::route_index, 1) != 0) return 0;
  alignas(8) unsigned char route[L::route_size];
  knobfx_route(uintptr_t(route), 0, 0);
  S->set_output_route(cell, uintptr_t(route));
  return 1;
}

int explode_run(int to_submix, int all) {
  explode_counts c;
  source src;
  if (all)
    count_all_into(&c, &src);
  else
    count_into(&c, &src);
  // Stored before the status is judged, so explode_last reports this run's count even when the run
  // is refused.
  int status = store(c, nullptr);
  if (status != kExplodeReady) {
    const char* text = status == kExplodePlaying ? "Press STOP First" : status == kExplodeNoMemory ? "Not Enough Memory"
                       : status == kExplodeTooMany ? "16 Tracks Max" : "Not Done";
    // For a single sequence only the playing and memory refusals raise a popup here; the other
    // reasons go back through the return value. All Seqs shows a text for each refusal.
    if (all || status == kExplodePlaying || status == kExplodeNoMemory) popup("Explode", text);
    return status;
  }
  if (N()->question()) {
    bkn_log("explode: a dialog is open -- no explode\n");
    return kExplodeNotDone;
  }
  run_context r{};
  uintptr_t app = padroute_ac50();
  r.service = app ? peek_ptr(app + L::app_track_service) : 0;
  if (!newtrack_context_check(&r.controller, &r.manager) || !r.service) {
    bkn_log("explode: context check failed (cf %p ports %p mgr %p) -- no explode\n",
            reinterpret_cast<void*>(r.controller), reinterpret_cast<void*>(r.service),
            reinterpret_cast<void*>(r.manager));
    return kExplodeNotDone;
  }
  r.setter = N()->setter();
  r.project = src.project;
  r.sequence = src.sequence;
  r.source = src.track;
  r.program = src.program;
  explode_entry plan[kExplodeMax];
  // Uses the seen_ values left by the count above. A plan whose size differs from the count is
  // refused while nothing has been changed yet.
  int count = explode_plan(seen_pads, seen_eval, plan);
  if (count != c.new_tracks) {
    bkn_log("explode: %d units for %d new tracks -- no explode\n", count, c.new_tracks);
    popup("Explode", "Not Done");
    return kExplodeNotDone;
  }
  // Step 5: To Submix only when the source has effects; else a plain Explode.
  unsigned fx = to_submix ? explode_fx_mask(r.program) : 0;
  // d is the zero-based submix, -1 when none is free or no effects are to be moved; the logs show
  // d + 1.
  int d = fx ? explode_free_submix() : -1;
  if (fx) {
    // The copy check below needs a valid submix, so it is reached only after these two have
    // passed. All of them come before the undo group opens, so a refusal leaves nothing to undo.
    const char* refused = d < 0 ? "No Free Submix" : !padmix_qlink_ok(r.controller) ? "Not Done" : nullptr;
    if (refused) {
      bkn_log("explode: To Submix but no free submix (%d) or Q-Link check failed -- no explode\n", d);
    } else if (!padmix_slot_copy_ok(padmix_program_chain(r.program), fx, knobfx_submix(d))) {
      bkn_log("explode: To Submix: the FX cannot be copied -- no explode\n");
      refused = "FX Cannot Be Copied";
    }
    if (refused) {
      popup("Explode", refused);
      return kExplodeNotDone;
    }
  }

  timespec started;
  clock_gettime(CLOCK_MONOTONIC, &started);
  bkn_log("explode: run src %p seq %p ports %p, %d new tracks, depth %d%s\n", reinterpret_cast<void*>(r.source),
          reinterpret_cast<void*>(r.sequence), reinterpret_cast<void*>(r.service), count,
          int(peek_u32(r.manager + L::cmdmgr_depth, 0)), all ? ", All Seqs" : "");
  // Kept until step 13, where a track missing from this list is recognised as new.
  uintptr_t before_tracks[kExplodeMax];
  int before = padroute_drum_tracks(before_tracks);
  char source_name[64], object[16];
  name_of(r.source, source_name, sizeof source_name);
  snprintf(object, sizeof object, "T%02d", c.track + 1);
  newtrack_group g = newtrack_group_open(r.manager, "Explode", object);

  // Step 7: the duplicates, each right after the one before.
  uintptr_t made[kExplodeMax];
  // Each duplicate is made from the one before it, not from the source. The first copy is emptied
  // below, so the later ones start out empty without being erased themselves.
  uintptr_t tmpl = r.source;
  int made_count = 0;
  for (int i = 0; i < count; i++) {
    uintptr_t tracks[kExplodeMax];
    int n = padroute_drum_tracks(tracks), at = index_in(tmpl, tracks, n);
    // The list is read again in each round because the last duplicate changed it. With 16 drum
    // tracks already present (n > 15) no further one is tried.
    if (at < 0 || n > 15 || !newtrack_source_ok(tmpl)) {
      bkn_log("explode: Duplicate %d of %d: template %d of %d not usable -- stop\n", i + 1, count, at + 1, n);
      break;
    }
    int rc = N()->duplicate_track(r.controller, r.service, 0, tmpl, 0, 0, 0);
    int n2 = padroute_drum_tracks(tracks);
    uintptr_t copy = current_track(r.project);
    // The return code alone is not trusted: the track count must have grown by one and the new
    // current track must be a drum track standing right after its template.
    if (rc != 0 || n2 != n + 1 || index_in(copy, tracks, n2) != at + 1 || !drum_program(program_of(copy))) {
      bkn_log("explode: Duplicate %d of %d: r %d, tracks %d -> %d -- stop\n", i + 1, count, rc, n, n2);
      break;
    }
    if (i == 0) {
      const uint64_t all_pads[2] = {~uint64_t(0), ~uint64_t(0)};
      uintptr_t colour_ctx[2] = {r.manager, peek_ptr(r.controller + L::controller_factories)};
      // Two words of ones select all 128 pads. The pad colours and, for To Submix, the copied
      // inserts go too, before this track becomes the next template.
      S->erase_pad_mask(r.controller, program_of(copy), uintptr_t(all_pads));
      N()->padcolour_clear(colour_ctx, program_of(copy) + L::program_colours, 0);
      if (fx) newtrack_clear_inserts(r.controller, program_of(copy));
    }
    made[made_count++] = copy;
    tmpl = copy;
  }
  // Stops before names, pads or events are touched, so only the duplicates have to be undone.
  if (made_count < count) return stopped(r, g, made_count, count, before);

  // Steps 9 and 10: names and pads; plan entry j goes to the (count - j)-th track made.
  for (int j = 0; j < count; j++) {
    uintptr_t track = made[count - 1 - j];
    char wanted[64], name[64];
    // A mute group names the whole track; otherwise a used pad gives its own name, and an unused
    // one its number counted from 1, so pad 0 becomes "Pad 1".
    if (plan[j].group)
      snprintf(wanted, sizeof wanted, "Mute Group %d", plan[j].group);
    else if (S->pad_in_use(r.program, plan[j].pad))
      S->pad_name(r.program, plan[j].pad, wanted, sizeof wanted);
    else
      snprintf(wanted, sizeof wanted, "Pad %d", plan[j].pad + 1);
    // The names are set one after another, so if two entries want the same one, the second finds
    // it taken by the first.
    unique_name(wanted, track, name, sizeof name);
    newtrack_set_name(r.controller, track, name);
  }
  for (int p = kPads - 1; p >= 0; p--) {
    int j = explode_entry_of(plan, count, seen_pads, p);
    // A pad that belongs to no plan entry gets no copy of its own; it can still come along as a
    // linked pad.
    if (j < 0) continue;
    uintptr_t to = program_of(made[count - 1 - j]);
    copy_pad(r, to, p);
    for (int id = kLinkedFirst; id <= kLinkedLast; id++) {
      int linked = explode_linked_pad(S->param(r.program, p, id));
      // Pads that this one links to are copied into the same program, even if they also belong to
      // another entry or to none; without them the links would point at empty pads.
      if (linked >= 0) copy_pad(r, to, linked);
    }
  }

  // Step 11: the events.
  event_tally tally{};
  int sequences = 0;
  if (all) {
    for (int i = 0; i < 1024; i++) {
      uintptr_t q = N()->sequence_at(r.project, i);
      if (!q) break;
      move_events(r, plan, count, made, q, i, i == c.sequence, &tally);
      sequences++;
    }
  } else {
    move_events(r, plan, count, made, r.sequence, c.sequence, true, &tally);
    sequences = 1;
  }
  bkn_log("explode: events of %d sequence(s): %d command(s) with %d events, source muted in %d, %d failed, %ld ms\n",
          sequences, tally.commands, tally.events, tally.mutes, tally.failed, elapsed_ms(started));
  // A failure does not stop the run: the remaining steps still follow and the group is closed, so
  // one undo takes back the whole.
  if (tally.failed) popup("Explode", "Not All Done: Press Undo");

  // Step 12: the first new track current.
  newtrack_redo_evfix();
  // Read again because the duplicates shifted the positions, and newtrack_set_current takes an
  // index, not an address.
  uintptr_t tracks[kExplodeMax];
  int n = padroute_drum_tracks(tracks);
  newtrack_set_current(index_in(made[0], tracks, n));
  newtrack_redo_select(made[0]);

  // Step 13: what each new track gets besides.
  for (int i = 0; i < n; i++) {
    // Tracks that were there before the run are skipped, so their colours and routes stay as they
    // are.
    if (index_in(tracks[i], before_tracks, before) >= 0) continue;
    uintptr_t track = tracks[i], program = program_of(track);
    track_colour_set(track, track_colour_next_unused(track_colour(r.source)));
    bkn_log("explode: new track %d: RT Swing of %d sequence(s) copied\n", i + 1, copy_swing(r, track));
    uint64_t used[2] = {}, out[2] = {};
    int routed = 0;
    for (int p = 0; p < kPads; p++) {
      if (!S->pad_in_use(program, p)) continue;
      // used marks the filled pads, whose names are copied below; out marks just those whose route
      // was changed, for the redo note.
      used[p / 64] |= uint64_t(1) << (p % 64);
      if (explode_pad_to_track(program, p)) {
        out[p / 64] |= uint64_t(1) << (p % 64);
        routed++;
      }
    }
    newtrack_redo_note(track, out);
    if (routed) bkn_log("explode: new track %d: %d pads Out Master -> Track\n", i + 1, routed);
    if (fx) {
      newtrack_clear_inserts(r.controller, program);
      alignas(8) unsigned char route[L::route_size];
      knobfx_route(uintptr_t(route), 1, d);
      S->set_output_route(program + L::program_strip + L::strip_route, uintptr_t(route));
      bkn_log("explode: new track %d -> Submix %d\n", i + 1, d + 1);
    }
    char name[64];
    name_of(track, name, sizeof name);
    // Pad names are filed under the track's name, so entries left from an earlier track of this
    // name are dropped before the source's are copied in.
    sidecar_padname_drop(name);
    sidecar_padname_copy(source_name, name, used);
  }

  // Step 14: the effects once onto the submix, the source's switched off.
  if (fx) {
    uintptr_t chain = padmix_program_chain(r.program);
    // The on state of the source's chain is passed on, so effects that were switched off do not
    // start to sound on the submix.
    int on = peek_u32(chain + L::inserts_on, 0) & 1;
    bool copied = true;
    // Ends at the first slot that fails. The source's slots are switched off only after all copies
    // succeeded, so a failure does not silence its effects.
    for (int slot = 0; slot < 8 && copied; slot++)
      if ((fx >> slot) & 1) copied = padmix_slot_copy(chain, slot, knobfx_submix(d), on) == 0;
    if (copied) {
      for (int slot = 0; slot < 8; slot++)
        if ((fx >> slot) & 1) S->set_param(r.setter, r.program, kProgramTarget, kSlotOnBase + slot, 0.0f);
    } else {
      popup("Explode", "FX Failed: Press Undo");
    }
    bkn_log("explode: To Submix %d: slots 0x%x %s\n", d + 1, fx, copied ? "copied, source off" : "FAILED");
  }

  // Step 15.
  trkname_seen_update();
  newtrack_renumber(r.controller);
  // Closed after the renumbering, so that this belongs to the same undo step.
  newtrack_group_close(g);
  midiout_sync();
  int after = padroute_drum_tracks(tracks);
  bkn_log("explode: done, drum tracks %d -> %d (expected %d), depth %d, source muted now %d, current %d\n", before,
          after, before + count, int(peek_u32(r.manager + L::cmdmgr_depth, 0)), trkmute_muted(r.source),
          index_in(current_track(r.project), tracks, after) + 1);
  return 0;
}

// A program that is not a drum program gives 0, which makes the run a plain Explode.
unsigned explode_fx_mask(uintptr_t program) {
  return drum_program(program) ? explode_fx_mask_of_chain(padmix_program_chain(program)) : 0;
}

unsigned explode_fx_mask_of_chain(uintptr_t chain) {
  if (!S || !chain) return 0;
  unsigned mask = 0;
  int n = S->count_inserts(chain);
  // Bit s stands for slot s: effects in slots 0 and 3 give 0x9.
  for (int slot = 0; slot < n && slot < 8; slot++)
    if (S->get_insert(chain, slot)) mask |= 1u << slot;
  return mask;
}

uintptr_t explode_current_program() { return program_of(current_track(padroute_project())); }
