// Track automate's passes: the first gathers the tracks and asks, the answers write the ramps or
// remove the points, each as one stock Undo step. Stock UI thread.
#include "sequencer/stepscr/stepscr_automate.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "core/bklog.h"
#include "core/builds/layout.h"
#include "core/padroute.h"
#include "core/peek.h"
#include "sequencer/autoseq/autoseq.h"
#include "sequencer/stepscr/stepscr_stock.h"
#include "sequencer/undo.h"

// Runs the step screen's automation job, dispatching on the job's flag. The asking pass fills one
// shared set: tracks, programs, event lists and record templates in entries 0 to count - 1, with
// entry `count` kept for the submix bus. An answer posts the same job again with another flag, and
// that pass first checks that the set still matches the project. Writing settles the targets,
// inserts and routing before the ramps; removing counts the points before it opens an Undo group.
// The set, the range texts and the knob values live in stepscr_auto, so a pass with another flag
// depends on an asking pass having run before it.
stepscr_automate_state stepscr_auto;

namespace {

namespace L = stock_layout;
stepscr_automate_state& A = stepscr_auto;
automate_set& U = stepscr_auto.set;

constexpr int kProgramTarget = 257;
// A slot's parameter number is base + slot * stride + parameter: parameter 12 in slot 2 (0-based)
// gives 0x6000 + 0x2000 + 0xC = 0x800C.
constexpr int kInsertParam = 0x6000, kSlotStride = 0x1000;
constexpr int kSkippedTrackType = 4;  // the stock's own kind; the job leaves such tracks out
constexpr int kPads = 128;
constexpr int kNameSize = 80;
constexpr int kRouteKindTrack = 0, kRouteKindSubmix = 1, kRouteKindOut = 2;

// Entries are null until an environment is set, so each call through E() tests its entry first.
stepscr_automate_env no_env{};
const stepscr_automate_env* env_now = &no_env;
const stepscr_automate_env& E() { return *env_now; }

uintptr_t program_of(uintptr_t track) { return track ? peek_ptr(track + L::track_program) : 0; }
uintptr_t program_out(uintptr_t program) { return program + L::program_strip + L::strip_route; }
// An unreadable cell gives -1, which matches none of the route kinds, so entry_route takes it as
// mixed.
int route_kind(uintptr_t cell) { return int(peek_u32(cell + L::route_type, uint32_t(-1))); }
int route_index(uintptr_t cell) { return int(peek_u32(cell + L::route_index, uint32_t(-1))); }

// Meant for filter targets: the volume has effect id 0 and no insert to look for. A missing
// program or lookup reads as "not there" (-1).
int find_effect(uintptr_t program, int target) {
  return program && E().track_find ? E().track_find(program, stepscr_automate_effect(target)) : -1;
}
bool has_free_slot(uintptr_t program) { return program && E().track_free && E().track_free(program) >= 0; }
bool has_submix_entry() { return U.programs[U.count] != 0; }
// The submix entry joins the tracks for points only for a set of several tracks whose bus has a
// list: the one case a write goes there.
bool submix_counts() { return U.count > 1 && U.lists[U.count] && has_submix_entry(); }

// The pads of a drum program that are in use and have an Out of their own: the first whose Out
// is not (kind, index), or -1.
int pad_out_elsewhere(uintptr_t program, int kind, int index, int* got_kind, int* got_index) {
  const stepscr_fns& f = stepscr_fn();
  // The pads are an array of 8-byte instrument pointers between begin and end; the loop stops at
  // 128 pads or at the array's end, whichever comes first.
  uintptr_t begin = peek_ptr(program + L::program_pads_begin), end = peek_ptr(program + L::program_pads_end);
  for (int pad = 0; begin && pad < kPads && begin + 8 * uintptr_t(pad) < end; pad++) {
    uintptr_t instrument = peek_ptr(begin + 8 * uintptr_t(pad));
    if (!instrument || !f.pad_in_use || !f.pad_in_use(program, pad)) continue;
    int k = route_kind(instrument + L::instr_out), x = route_index(instrument + L::instr_out);
    // A pad that follows its track, or goes to the wanted Out itself, does not count as elsewhere.
    if (k == kRouteKindTrack || (k == kind && x == index)) continue;
    *got_kind = k;
    *got_index = x;
    return pad;
  }
  return -1;
}

// Entry i's Out, with its submix for kRouteSubmix.
int entry_route(int i, int* submix) {
  uintptr_t cell = program_out(U.programs[i]);
  int kind = route_kind(cell), index = route_index(cell);
  // Out (2,0) is the main route, (1,3) is submix index 3, and (2,1), another output, counts as
  // mixed.
  int r = kind == kRouteKindOut && index == 0      ? kRouteMain
          : kind == kRouteKindSubmix && index >= 0 ? kRouteSubmix
                                                   : kRouteMixed;
  if (r == kRouteMixed) {
    bkn_log("stepscr: automate: T%02d Out (%d,%d): mixed\n", U.numbers[i], kind, index);
    return r;
  }
  // on the first output every pad with an Out of its own goes round the track's
  int k = 0, x = 0;
  // On a submix a pad may have an Out of its own as long as it is that same submix; its sound
  // still passes the bus.
  int pad = r == kRouteSubmix ? pad_out_elsewhere(U.programs[i], kRouteKindSubmix, index, &k, &x)
                              : pad_out_elsewhere(U.programs[i], -1, -1, &k, &x);
  if (pad >= 0) {
    bkn_log("stepscr: automate: T%02d pad %d Out (%d,%d): mixed\n", U.numbers[i], pad + 1, k, x);
    return kRouteMixed;
  }
  *submix = r == kRouteSubmix ? index : -1;
  return r;
}

bool in_set(uintptr_t track) {
  for (int i = 0; i < U.count; i++)
    if (U.tracks[i] == track) return true;
  return false;
}

// The project's bus track of submix `submix`, or 0.
uintptr_t bus_track(int submix) {
  uintptr_t project = padroute_project();
  uintptr_t begin = project ? peek_ptr(project + L::project_bus_tracks) : 0;
  uintptr_t end = project ? peek_ptr(project + L::project_bus_tracks + 8) : 0;
  // The whole 8-byte entry must lie inside the array: submix 2 sits at begin + 16 and needs an end
  // of at least begin + 24.
  uintptr_t at = begin + 8 * uintptr_t(submix);
  return begin && submix >= 0 && at + 8 <= end ? peek_ptr(at) : 0;
}

// The set's tracks are still the project's drum tracks with their programs, on the same range.
bool set_unchanged(const step_job& job, int64_t to) {
  // The set holds raw addresses from the time of the question, and the user may have edited the
  // project since. Each track must still be listed, in whatever order, and have the same program;
  // an empty set fails too, so an answer without a gathered set does nothing.
  uintptr_t drums[kAutoTracks];
  int n = padroute_drum_tracks(drums);
  for (int i = 0; i < U.count; i++) {
    bool found = false;
    for (int t = 0; t < n && !found; t++) found = drums[t] == U.tracks[i];
    if (!found || program_of(U.tracks[i]) != U.programs[i]) return false;
  }
  return U.count > 0 && job.from == U.from && to == U.to;
}

// The range's texts and the set's undo object "S%02d/T%02d%s %s to %s".
void range_texts() {
  stepscr_tick_text(A.from_text, sizeof A.from_text, U.from);
  stepscr_tick_text(A.to_text, sizeof A.to_text, U.to);
}
// With sequence index 0, first track T01 and three tracks in the set, the text starts "S01/T01+2".
void object_text(char* out, size_t size) {
  stepscr_automate_range_text(out, size, A.sequence_index + 1, U.numbers[0], U.count - 1, A.from_text, A.to_text);
}

void close_group(void* group) {
  if (stepscr_fn().group_end) stepscr_fn().group_end(group);
}

void not_done() {
  if (!E().popup || E().popup("Automate", "Not Done") != 0) bkn_log("stepscr: automate: no stock popup\n");
}

// The pass's undo group; refused, nothing is written and the user is told.
bool open_group(uintptr_t host, const char* name, void* group, const char* what) {
  if (stepscr_undo_open(host, name, group) == 1) return true;
  bkn_log("stepscr: track automate %s: no Undo group -- nothing\n", what);
  not_done();
  return false;
}

// Refreshes the model before raising the change counter, so whoever sees the new count finds the
// refreshed model.
void done() {
  stepscr_model_refresh();
  stepscr_st.changes.fetch_add(1);
}

// ---- the first pass ----

void first_pass(const step_job& job, const step_edit_ctx& c, int64_t to, int64_t end) {
  // Zeroing also drops inserts noted for an earlier popup and leaves the route at mixed until the
  // Outs have been read.
  memset(&U, 0, sizeof U);
  A.sequence = c.sequence;
  A.sequence_index = int(peek_u32(c.sequence + L::sequence_index, 0));
  U.from = job.from;
  U.to = to;
  U.end = end;
  // 0 is a valid submix, so "none" has to be -1.
  U.submix = -1;
  uintptr_t drums[kAutoTracks];
  int n = padroute_drum_tracks(drums);
  const stepscr_fns& f = stepscr_fn();
  for (int i = 0; i < n && i < kAutoTracks && U.count < kAutoTracks; i++) {
    // Mask bit i stands for place i in the drum track list: mask 0x0005 picks T01 and T03.
    if (!(job.mask >> i & 1)) continue;
    uintptr_t track = drums[i], program = program_of(track);
    if (int(peek_u32(track + L::track_type, 0)) == kSkippedTrackType) continue;
    uintptr_t list = f.event_list ? f.event_list(c.sequence, track, 0) : 0;
    // count grows only after every test has passed, so the arrays stay packed and a rejected track
    // leaves no gap; numbers[] keeps the track's number for the texts.
    if (!list || !automate_target(program, -1, &U.targets[U.count])) continue;
    U.tracks[U.count] = track;
    U.programs[U.count] = program;
    U.lists[U.count] = list;
    U.numbers[U.count] = i + 1;
    U.count++;
  }
  // With no entry there is no question, and count stays 0, which set_unchanged refuses later.
  if (!U.count) {
    bkn_log("stepscr: track automate mask %04x: no drum track with a clip -- nothing\n", job.mask);
    return;
  }
  int submix = -1;
  // The route must be stored before the submix entry is built: stepscr_automate_submix_entry sets
  // it back to mixed when the bus has no event list.
  U.route = stepscr_automate_routes(&submix);
  if (U.route == kRouteSubmix && stepscr_automate_submix_entry(c.sequence, submix) == 0) {
    uintptr_t all[kAutoTracks];
    int m = padroute_drum_tracks(all);
    // Tracks outside the set that play into the same submix; a filter there would change their
    // sound too, so stepscr_automate_submix_has wants this to be 0.
    for (int t = 0; t < m; t++) U.others += stepscr_automate_on_submix(all[t], U.submix);
  }
  // The question shows these texts and the later passes use them in their Undo names, so they are
  // made before asking.
  range_texts();
  // The answers post a copy of this job with their own flag.
  A.job = job;
  stepscr_automate_ask();
}

// ---- writing ----

// Entry i gets the target's effect (added when missing) and its record; 0 when adding failed.
bool prepare_insert(int i, int target, automation_target* t) {
  // Runs inside the open Undo group. Whether the effect was found or added, the record and the
  // insert end up with the same rest value.
  uintptr_t program = U.programs[i];
  int slot = find_effect(program, target);
  bool added = false;
  char who[24];
  if (i == U.count)
    snprintf(who, sizeof who, "Submix %d", U.submix + 1);
  else
    snprintf(who, sizeof who, "T%d", U.numbers[i]);
  if (slot < 0) {
    slot = E().track_add ? E().track_add(program, stepscr_automate_effect(target), -1) : -1;
    if (slot < 0) {
      bkn_log("stepscr: track automate %s: lane %d add failed -- stopped\n", stepscr_automate_target_name(target),
              i + 1);
      return false;
    }
    if (E().track_set) E().track_set(program, slot, kFilterParam, stepscr_automate_default(target));
    // Noted for the closing popup, which names the added inserts; 0 in added_target means none,
    // which works because target 0, the volume, never adds one.
    U.added_target[i] = target;
    U.added_slot[i] = slot;
    added = true;
    bkn_log("stepscr: automate %s %s added in slot %d\n", who, stepscr_automate_target_name(target), slot + 1);
  } else if (E().inserts_on) {
    // The effect is already there, so nothing is added; the program's inserts are switched on so
    // that the ramp is heard.
    E().inserts_on(program);
  }
  // Built after the add because the parameter number depends on the slot.
  stepscr_automate_record(i, target, t);
  // A fresh insert rests at the target's default whatever the read in the record returned.
  if (added) t->rest = stepscr_automate_default(target);
  if (E().track_set) E().track_set(program, slot, kFilterParam, t->rest);
  return true;
}

void popup_message(int target, int submix, const char* message) {
  bkn_log("stepscr: track automate %s To Submix: no submix (%d) or the routes changed -- nothing\n",
          stepscr_automate_target_name(target), submix + 1);
  char text[48];
  // The message serves as the format: index 2 in "Submix %d Inserts Full" gives "Submix 3 Inserts
  // Full", and a message without %d ignores the extra argument.
  snprintf(text, sizeof text, message, submix + 1);
  if (!E().popup || E().popup("Automate", text) != 0) bkn_log("stepscr: automate: no stock popup\n");
}

// Goes from checks to routing, inserts and ramps. Each early return up to the opening of the group
// comes before any insert or ramp, so it leaves no Undo step behind.
void write_pass(const step_job& job, uintptr_t host) {
  int target = A.target.load(), mode = job.flag;
  int inserts = stepscr_automate_new_inserts(target);
  // The submix is used when the user chose it, or without a second question when it already has
  // the filter and carries no track outside the set.
  bool on_submix = mode == kAutoOnSubmix || (mode == kAutoWrite && stepscr_automate_submix_has(target));
  if (stepscr_automate_is_filter(target)) {
    // One new insert goes in without asking. With two or more, the second question decides, and
    // its answer comes back as kAutoTrackFx or kAutoOnSubmix, which do not ask again.
    if (mode == kAutoWrite && inserts > 1) return stepscr_automate_ask_where(target, inserts);
    int first = -1;
    // Tested before the group opens, so one full track stops the pass before the others get their
    // filters.
    if (!on_submix && stepscr_automate_full_tracks(target, &first) > 0) {
      bkn_log("stepscr: track automate %s: T%02d inserts full -- nothing\n", stepscr_automate_target_name(target),
              U.numbers[first]);
      return stepscr_automate_full_question(first);
    }
  }
  int start = A.start.load(), end = A.end.load(), curve = A.curve.load();
  // Filters have no log ramp here; the question may still show Log, and the pass writes it as
  // linear.
  if (stepscr_automate_is_filter(target) && curve == kAutoLog) curve = kAutoLinear;

  int submix = -1;
  if (on_submix) {
    // The free submix is looked up again, as the one offered in the question may have been taken
    // since.
    submix = U.route == kRouteMain     ? stepscr_automate_up().free_submix.call_or(-1)
             : U.route == kRouteSubmix ? U.submix
                                       : -1;
    const char* message = nullptr;
    if (submix < 0) {
      message = "No Free Submix";
    } else {
      // Must run before the checks below: it fills entry `count` with the bus that they read, and
      // on failure it sets U.route to mixed.
      int entry = stepscr_automate_submix_entry(A.sequence, submix);
      // The Outs are read afresh and compared with the route that the question was based on.
      int now = -1, route = stepscr_automate_routes(&now);
      uintptr_t bus = U.programs[U.count];
      // The bus is looked at for a slot only when its entry was built; otherwise the program in
      // that place need not belong to this submix.
      if (entry == 0 && find_effect(bus, target) < 0 && !has_free_slot(bus))
        message = "Submix %d Inserts Full";
      else if (route != U.route || entry != 0)
        message = "Not Done";
    }
    if (message) return popup_message(target, submix, message);
  }

  char name[kNameSize];
  automate_name(name, sizeof name, stepscr_automate_target_name(target), A.sequence_index + 1, U.numbers[0],
                U.count - 1, A.from_text, A.to_text);
  unsigned char group[24];
  if (!open_group(host, name, group, stepscr_automate_target_name(target))) return;
  bool failed = false, routed = false;
  // Tracks on the main output are moved to the submix here; with kRouteSubmix they are there
  // already.
  if (U.route == kRouteMain && on_submix) {
    routed = stepscr_automate_up().route_sub.call_or(-1, U.tracks, U.count, submix) == 0;
    failed = !routed;
  }
  // every insert goes in before any ramp, so a filter that cannot go in leaves no lane behind
  int first = on_submix ? U.count : 0, last = on_submix ? U.count : U.count - 1, written = 0;
  // One place more than there are tracks, as the bus entry has index `count`, which can be 16.
  automation_target records[kAutoTracks + 1];
  for (int i = first; i <= last && !failed; i++) {
    // For the volume this copy is the final record. A filter's is replaced in prepare_insert, and
    // the bus has no template of its own.
    records[i] = i < U.count ? U.targets[i] : automation_target{};
    failed = stepscr_automate_is_filter(target) && !prepare_insert(i, target, &records[i]);
  }
  for (int i = first; i <= last && !failed; i++)
    if (automate_ramp(host, U.lists[i], &records[i], U.from, U.to, start, end, curve, U.end) > 0) written++;
  // the submix's one ramp is the write: without it the routing and its filter are no result
  if (on_submix && !failed && written == 0) failed = true;
  // Closed on failure too, so that what was written so far is one Undo step.
  close_group(group);
  if (routed && !failed)
    stepscr_automate_up().route_group.call(peek_ptr(host + L::host_manager));
  else if (routed)
    stepscr_automate_up().route_back.call();  // the stock's Undo does not hold an Out
  if (failed)
    bkn_log("stepscr: track automate %s: FAILED in the group (one Undo puts it back)\n",
            stepscr_automate_target_name(target));
  bkn_log("stepscr: track automate %s mask %04x ticks %" PRId64 "..%" PRId64 " %d%%..%d%% %s: %d tracks\n",
          stepscr_automate_target_name(target), job.mask, U.from, U.to, start, end, stepscr_automate_curve_name(curve),
          written);
  if (failed) {
    // what the group holds is one Undo away; the user is told it did not go through
    for (int& a : U.added_target) a = 0;
    not_done();
  } else {
    char object[64], title[40];
    object_text(object, sizeof object);
    snprintf(title, sizeof title, "Automate %s", stepscr_automate_target_name(target));
    // With nothing written the title is null, and the popup then shows at most the inserts that
    // were added.
    stepscr_automate_popup(written ? title : nullptr, object);
  }
  done();
}

// ---- removing ----

void remove_pass(const step_job& job, uintptr_t host) {
  bool all = job.flag == kAutoRemoveAll;
  int target = all ? -1 : A.target.load();
  const char* what = all ? "all" : stepscr_automate_target_name(target);
  // Counted before the group opens, so a removal that finds no points leaves no empty Undo step.
  if (stepscr_automate_points(target) == 0) return void(bkn_log("stepscr: track automate remove %s: nothing\n", what));
  char object[64], verb[32], name[kNameSize];
  object_text(object, sizeof object);
  if (all) {
    snprintf(verb, sizeof verb, "Remove All");
    // Cuts the text at its first space: "S01/T01+2" stays and the range is dropped from the name
    // and the popup.
    if (char* space = strchr(object, ' ')) *space = 0;
  } else {
    snprintf(verb, sizeof verb, "Remove %s", what);
  }
  undo_name(name, sizeof name, verb, object);
  unsigned char group[24];
  if (!open_group(host, name, group, what)) return;
  int points = 0, tracks = 0;
  for (int i = 0; i < U.count + (submix_counts() ? 1 : 0); i++) {
    int here = 0;
    // One round for a single target, three when all go.
    for (int k = all ? 0 : target; k <= (all ? kAutoTargets - 1 : target); k++) {
      automation_target t;
      // The bus entry has no volume record, so only the filters are looked at there.
      if (i == U.count && !stepscr_automate_is_filter(k)) continue;
      if (!stepscr_automate_record(i, k, &t)) continue;
      here += automate_remove(host, U.lists[i], &t, U.from, U.to, U.end, all ? 1 : 0);
    }
    points += here;
    // Adds 1 for an entry that lost points, however many targets they were on.
    tracks += here > 0;
  }
  close_group(group);
  if (autoseq_history_done) autoseq_history_done();
  bkn_log("stepscr: track automate remove %s ticks %" PRId64 "..%" PRId64 ": %d points on %d tracks\n", what, U.from,
          U.to, points, tracks);
  // points were there when the pass began: none removed is a removal that did not go through
  if (points == 0)
    not_done();
  else if (!E().popup || E().popup(verb, object) != 0)
    bkn_log("stepscr: automate: no stock popup\n");
  done();
}

}  // namespace

// Keeps the pointer and makes no copy, so the environment must outlive its use;
// stepscr_automate_bind passes a static one.
void stepscr_automate_use_env(const stepscr_automate_env* env) { env_now = env ? env : &no_env; }
const stepscr_automate_env& stepscr_automate_env_now() { return E(); }

// A static inside the function is built on the first call, so hooks can be filled in at startup
// whatever the order of the source files.
stepscr_automate_upper& stepscr_automate_up() {
  static stepscr_automate_upper up;
  return up;
}

const char* stepscr_automate_target_name(int target) {
  return target == kAutoLpFilter ? "LP Filter" : target == kAutoHpFilter ? "HP Filter" : "Volume";
}
const char* stepscr_automate_curve_name(int curve) {
  return curve == kAutoLog ? "Log" : curve == kAutoSCurve ? "S-Curve" : "Linear";
}
int stepscr_automate_effect(int target) {
  return target == kAutoLpFilter ? kLpFilterId : target == kAutoHpFilter ? kHpFilterId : 0;
}
float stepscr_automate_default(int target) { return target == kAutoLpFilter ? 1.0f : 0.0f; }

// The volume record is the template from the first pass. A filter's is built anew on each call,
// because its slot may have moved or gone since the question opened.
int stepscr_automate_record(int i, int target, automation_target* out) {
  *out = i < U.count ? U.targets[i] : automation_target{};
  if (!stepscr_automate_is_filter(target)) return i < U.count;
  uintptr_t program = U.programs[i];
  int slot = find_effect(program, target);
  if (slot < 0) return 0;
  // Without a getter, or when the reading is negative, the target's default stands in.
  float rest = E().track_get ? E().track_get(program, slot, kFilterParam) : -1.0f;
  *out = {kProgramTarget,
          kInsertParam + slot * kSlotStride + kFilterParam,
          1.0f,
          rest < 0 ? stepscr_automate_default(target) : rest,
          program,
          kProgramTarget,
          0};
  return 1;
}

// The set has a common route only if all its tracks share both kind and submix: T01 on submix 1
// and T02 on submix 2 is mixed, and so is an empty set.
int stepscr_automate_routes(int* submix) {
  *submix = -1;
  int route = -1, first = -1;
  for (int i = 0; i < U.count; i++) {
    int s = -1, r = entry_route(i, &s);
    // entry_route has logged the reason already.
    if (r == kRouteMixed) return kRouteMixed;
    if (route < 0) {
      route = r, first = s;
    } else if (r != route || s != first) {
      uintptr_t cell = program_out(U.programs[i]);
      bkn_log("stepscr: automate: T%02d Out (%d,%d): mixed\n", U.numbers[i], route_kind(cell), route_index(cell));
      return kRouteMixed;
    }
  }
  if (route == kRouteSubmix) *submix = first;
  return route < 0 ? kRouteMixed : route;
}

int stepscr_automate_submix_entry(uintptr_t sequence, int submix) {
  // Activated first, so that the lookups below see the submix in use.
  if (E().submix_activate) E().submix_activate(submix);
  uintptr_t bus = bus_track(submix), program = program_of(bus);
  uintptr_t list = 0;
  // The bus found in the project and the library's own lookup must give the same program; if they
  // differ, the entry is not built.
  if (bus && program && E().submix_program && E().submix_program(submix) == program) {
    U.submix = submix;
    U.programs[U.count] = program;
    U.tracks[U.count] = 0;
    list = stepscr_fn().event_list ? stepscr_fn().event_list(sequence, bus, 0) : 0;
    U.lists[U.count] = list;
  }
  if (list) return 0;
  // Callers offer or write to a submix by U.route, so a bus without a list must not leave it at
  // kRouteSubmix.
  U.route = kRouteMixed;
  return -1;
}

int stepscr_automate_on_submix(uintptr_t track, int submix) {
  uintptr_t program = program_of(track);
  // Tracks in the set are left out: the count is about the others that a filter on the bus would
  // touch.
  if (!track || !program || in_set(track) || submix < 0) return 0;
  uintptr_t cell = program_out(program);
  if (route_kind(cell) == kRouteKindSubmix && route_index(cell) == submix) return 1;
  const stepscr_fns& f = stepscr_fn();
  uintptr_t begin = peek_ptr(program + L::program_pads_begin), end = peek_ptr(program + L::program_pads_end);
  // The track's own Out goes elsewhere, but one pad in use that is sent to the submix is enough.
  for (int pad = 0; begin && pad < kPads && begin + 8 * uintptr_t(pad) < end; pad++) {
    uintptr_t instrument = peek_ptr(begin + 8 * uintptr_t(pad));
    if (!instrument || !f.pad_in_use || !f.pad_in_use(program, pad)) continue;
    uintptr_t out = instrument + L::instr_out;
    if (route_kind(out) == kRouteKindSubmix && route_index(out) == submix) return 1;
  }
  return 0;
}

int stepscr_automate_has_points(int target) {
  for (int i = 0; i < U.count + (submix_counts() ? 1 : 0); i++) {
    automation_target t;
    if (i == U.count && !stepscr_automate_is_filter(target)) continue;
    if (stepscr_automate_record(i, target, &t) && automate_has(U.lists[i], &t, U.from, U.to, U.end)) return 1;
  }
  return 0;
}

// Sums what automate_remove returns with host 0, while remove_pass gives it the real host inside
// its group. The question shows its Remove labels by this sum.
int stepscr_automate_points(int target) {
  int sum = 0;
  for (int i = 0; i < U.count + (submix_counts() ? 1 : 0); i++)
    for (int k = target < 0 ? 0 : target; k <= (target < 0 ? kAutoTargets - 1 : target); k++) {
      automation_target t;
      if (i == U.count && !stepscr_automate_is_filter(k)) continue;
      if (stepscr_automate_record(i, k, &t)) sum += automate_remove(0, U.lists[i], &t, U.from, U.to, U.end, target < 0);
    }
  return sum;
}

// True when the bus filter can serve the whole set: several tracks, all on that submix, nobody
// else on it, and the filter already there.
int stepscr_automate_submix_has(int target) {
  return U.route == kRouteSubmix && U.count > 1 && U.others == 0 && stepscr_automate_is_filter(target) &&
         has_submix_entry() && find_effect(U.programs[U.count], target) >= 0;
}

// Counts tracks that lack the filter and have room for it. Of four tracks, one with the filter,
// one full and two with room, this gives 2 and stepscr_automate_full_tracks gives 1.
int stepscr_automate_new_inserts(int target) {
  if (!stepscr_automate_is_filter(target) || stepscr_automate_submix_has(target)) return 0;
  int n = 0;
  for (int i = 0; i < U.count; i++) n += find_effect(U.programs[i], target) < 0 && has_free_slot(U.programs[i]);
  return n;
}

int stepscr_automate_full_tracks(int target, int* entry) {
  int n = 0;
  *entry = -1;
  for (int i = 0; i < U.count; i++)
    if (find_effect(U.programs[i], target) < 0 && !has_free_slot(U.programs[i])) {
      if (*entry < 0) *entry = i;
      n++;
    }
  return n;
}

void stepscr_track_automate(const step_job& job) {
  step_edit_ctx c;
  int64_t step_ticks = 0, length = 0;
  if (!stepscr_prologue(&c, "track automate", &step_ticks, &length)) return;
  uintptr_t host = peek_ptr(c.controller + L::stepedit_host);
  if (!host || job.from < 0) return;
  // The end is cut to the length: ticks 0 to 400 with a length of 384 become 0 to 384. The answers
  // compare against the cut value, so the same step is done on every pass.
  int64_t to = job.to < length ? job.to : length;
  if (job.from >= to) return;
  if (job.flag == kAutoAsk) return first_pass(job, c, to, length);
  if (!set_unchanged(job, to)) return void(bkn_log("stepscr: track automate: the tracks changed -- nothing\n"));
  if (job.flag == kAutoRemove || job.flag == kAutoRemoveAll) return remove_pass(job, host);
  if (job.flag == kAutoWrite || job.flag == kAutoTrackFx || job.flag == kAutoOnSubmix) write_pass(job, host);
}
