// Drum tracks created, deleted, moved, duplicated and inserted, each as one named stock undo
// step, on the stock UI thread; the posts queue them there from any thread.
#include <atomic>
#include <cstdio>
#include <cstring>

#include "core/bklog.h"
#include "core/builds/layout.h"
#include "core/padroute.h"
#include "core/peek.h"
#include "core/sidecar.h"
#include "core/utf8.h"
#include "mixer/padmix/padmix.h"
#include "sequencer/rtswing.h"
#include "tracks/midiout/midiout.h"
#include "tracks/newtrack/newtrack.h"
#include "tracks/trkcolour.h"
#include "tracks/trkname/trkname.h"
#include "tracks/trksel/trksel.h"

namespace {

namespace L = stock_layout;
constexpr int kPads = 128;
constexpr uint32_t kUniversalMarker = 0x229ed0;
constexpr int kTrackMute = 256, kPadMute = 526;

const newtrack_stock* S() { return newtrack_stock_table(); }

// Lets callers pass a function that may be null, such as the midiout ones, without testing it
// first.
void call(void (*fn)()) {
  if (fn) fn();
}

// What every operation works in, read and checked before it touches the stock.
struct context {
  uintptr_t controller, project, manager, service;
};

// Follows the pointers from the setter to the controller and on to its project and command
// manager, each read guarded by the one before. It passes only if the app holds the same
// controller, padroute reports the same project and every needed object exists. The fields are
// filled in even when the check fails, and the depth is only logged.
bool check_context(context* c) {
  uintptr_t setter = S() ? S()->setter() : 0, app = padroute_ac50();
  c->controller = setter ? peek_ptr(setter + L::setter_controller) : 0;
  uintptr_t held = app ? peek_ptr(app + L::app_controller) : 0;
  c->project = c->controller ? peek_ptr(c->controller + L::controller_project) : 0;
  c->manager = c->controller ? peek_ptr(c->controller + L::controller_commands) : 0;
  uintptr_t s0 = c->controller ? peek_ptr(c->controller + L::controller_services) : 0;
  uintptr_t s1 = c->controller ? peek_ptr(c->controller + L::controller_services + 8) : 0;
  c->service = app ? peek_ptr(app + L::app_track_service) : 0;
  int depth = c->manager ? int(peek_u32(c->manager + L::cmdmgr_depth, 0)) : -1;
  bkn_log("newtrack: context cf %p (app's %p) project %p (current %p) manager %p depth %d services %p %p track "
          "service %p\n",
          reinterpret_cast<void*>(c->controller), reinterpret_cast<void*>(held), reinterpret_cast<void*>(c->project),
          reinterpret_cast<void*>(padroute_project()), reinterpret_cast<void*>(c->manager), depth,
          reinterpret_cast<void*>(s0), reinterpret_cast<void*>(s1), reinterpret_cast<void*>(c->service));
  return S() && c->controller && c->controller == held && c->project && c->project == padroute_project() &&
         c->manager && s0 && s1 && c->service;
}

int drum_tracks(uintptr_t tracks[kNewtrackMax]) { return padroute_drum_tracks(tracks); }

uintptr_t current_track(uintptr_t project) { return project ? peek_ptr(project + L::project_current_track) : 0; }
uintptr_t program_of(uintptr_t track) { return track ? peek_ptr(track + L::track_program) : 0; }
bool drum_program(uintptr_t program) { return program && peek_ptr(program) == S()->drum_program_vtable; }

// A null track gives -1 and never matches a null entry.
int index_in(uintptr_t track, const uintptr_t* tracks, int n) {
  for (int i = 0; track && i < n; i++)
    if (tracks[i] == track) return i;
  return -1;
}

// Falls back to "?" so that the buffer holds a printable name either way.
void name_of(uintptr_t track, char* out, size_t size) {
  if (!track || !peek_string(track + L::track_name, out, size)) snprintf(out, size, "?");
}

uintptr_t pad_instrument(uintptr_t program, int pad) {
  uintptr_t begin = peek_ptr(program + L::program_pads_begin), end = peek_ptr(program + L::program_pads_end);
  // The list must reach past the wanted entry: pad 5 needs at least 48 bytes between begin and
  // end. Otherwise the result is null, which callers take as no instrument.
  return begin && end >= begin + 8 * uintptr_t(pad + 1) ? peek_ptr(begin + 8 * uintptr_t(pad)) : 0;
}

float pad_param(uintptr_t instrument, int id) {
  uintptr_t params = peek_ptr(instrument + L::instr_params);
  uint32_t bits = params ? peek_u32(params + 4 * uintptr_t(id), 0) : 0;
  float value;
  // The parameter is read as raw bits and copied into a float, without converting the integer
  // value. A missing parameter block gives 0.0.
  memcpy(&value, &bits, sizeof value);
  return value;
}

bool muted(uintptr_t cell) { return peek_u32(cell, 0) & 1; }

// The position of the track among the project's non-bus tracks, or -1.
long nonbus_position(uintptr_t project, uintptr_t track) {
  uintptr_t begin = peek_ptr(project + L::project_nonbus), end = peek_ptr(project + L::project_nonbus + 8);
  // Looks at 64 entries at most, and a null or empty list falls through to -1.
  for (long i = 0; begin && begin + 8 * uintptr_t(i) < end && i < 64; i++)
    if (peek_ptr(begin + 8 * uintptr_t(i)) == track) return i;
  return -1;
}

long all_tracks(uintptr_t project) {
  uintptr_t begin = peek_ptr(project + L::project_tracks), end = peek_ptr(project + L::project_tracks + 8);
  return begin && end >= begin ? long((end - begin) / 8) : 0;
}

// A new program's pads show the Universal colour; the stock's pad colour settings 4 and 0.
void reset_pad_colours(const context& c, uintptr_t program) {
  uintptr_t block = program + L::program_colours;
  uintptr_t ctx[2] = {c.manager, peek_ptr(c.controller + L::controller_factories)};
  bool own = false;
  // Stops at the first pad whose low 24 bits are not zero; the top byte is ignored. The clear
  // below is then done once for the block, and skipped when no pad has a colour.
  for (int p = 0; p < kPads && !own; p++) own = (peek_u32(block + L::colours_pad + 4 * uintptr_t(p), 0) & 0xffffff) != 0;
  if (own) S()->padcolour_clear(ctx, block, 0);
  S()->set_universal_colour(ctx, block, kUniversalMarker);
  S()->padcolour_option_a(ctx, block, 4);
  S()->padcolour_option_b(ctx, block, 0);
}

void copy_swing_and_colour(uintptr_t project, uintptr_t previous, uintptr_t track, int* swing) {
  track_colour_set(track, track_colour_next_unused(track_colour(previous)));
  *swing = rtswing_copy ? rtswing_copy(project, previous, track) : 0;
}

// One stock add: the new track must be the last drum track, current and a drum program.
bool add_one(const context& c, int* count) {
  uintptr_t before[kNewtrackMax];
  int n = drum_tracks(before);
  // Zero means success here. The result is not relied on alone: the track list is read again below
  // and compared with the one from before.
  uint8_t failed = S()->add_drum_track(c.controller, 1, 0, 0, 0);
  uintptr_t tracks[kNewtrackMax], current = current_track(c.project);
  *count = drum_tracks(tracks);
  bkn_log("newtrack: create -> %d, tracks %d -> %d, current %p (index %d)\n", failed, n, *count,
          reinterpret_cast<void*>(current), index_in(current, tracks, *count));
  uintptr_t program = program_of(current);
  // The steps below write to the current track and its program, so they must not run on an older
  // track that merely stayed current.
  if (failed || *count != n + 1 || current != tracks[*count - 1] || !drum_program(program)) return false;
  reset_pad_colours(c, program);
  int pads = 0, kept = 0;
  // With keep_loop_mode 0 only the LOOP flag is set and the layer's loop value is left alone.
  newtrack_loop_pads(program, 0, &pads, &kept);
  bkn_log("newtrack: LOOP flag set on %d pads\n", pads);
  char name[32];
  snprintf(name, sizeof name, "Track %d", *count);
  newtrack_set_name(c.controller, current, name);
  // Pad names are kept under the track's name, so entries left by an earlier track called the same
  // would otherwise show up on this one.
  sidecar_padname_drop(name);
  int swing = 0;
  // Reading before[n - 1] needs at least one existing drum track; newtrack_create returns early
  // when there is none.
  copy_swing_and_colour(c.project, before[n - 1], current, &swing);
  newtrack_redo_note(current, nullptr);
  char program_name[64];
  if (!peek_string(program + L::program_name, program_name, sizeof program_name)) snprintf(program_name, 64, "?");
  bkn_log("newtrack: made track %d %p prog %p: name \"%s\", program \"%s\", muted %d, track mute %d (the set lands "
          "async), RT Swing of %d seq(s)\n",
          *count, reinterpret_cast<void*>(current), reinterpret_cast<void*>(program), name, program_name,
          muted(program + L::program_mute), muted(current + L::track_mute), swing);
  return true;
}

void close_group(const newtrack_group& g) { newtrack_group_close(g); }

// ---- the delete check's questions ----

int owner_guard() { return S()->owner_guard; }
int dialog_open() { return S()->question(); }
// Shared by the probe functions below. context_ok fills it, transport and delete_target read it,
// and newtrack_delete takes its copy after the verdict, so the context question has to come before
// the others.
context checked;
int context_ok() { return check_context(&checked); }

uintptr_t transport(int* playing) {
  uintptr_t seq = checked.controller ? peek_ptr(checked.controller + L::controller_sequencer) : 0;
  // On this path `playing` is not written, so the caller must look at the returned transport
  // first.
  if (!seq || peek_ptr(seq) != S()->sequencer_vtable) return 0;
  uintptr_t t = peek_ptr(seq + L::seq_transport);
  *playing = t && (peek_u32(t + L::transport_running, 0) & 1);
  return t;
}

uintptr_t delete_target(int index, int* type, long* position, long* tracks, uintptr_t* there) {
  uintptr_t all[kNewtrackMax];
  int n = drum_tracks(all);
  // An index out of range returns 0 and leaves all the outputs untouched.
  if (index < 0 || index >= n) return 0;
  *type = int(peek_u32(all[index] + L::track_type, uint32_t(-1)));
  *position = S()->track_position(checked.project, all[index]);
  *tracks = all_tracks(checked.project);
  // Reads back which track the project holds at that position, so the verdict can compare it with
  // the one meant. Outside the list `there` is not written.
  if (*position >= 0 && *position < *tracks)
    *there = peek_ptr(peek_ptr(checked.project + L::project_tracks) + 8 * uintptr_t(*position));
  return all[index];
}

// Hands the questions to newtrack_delete_verdict as functions, which keeps the decision apart from
// the reads of stock memory.
const newtrack_delete_probe kProbe = {owner_guard, dialog_open, context_ok, transport, delete_target};

// ---- posts ----

std::atomic<int> pending_create{-1}, pending_delete{-1}, pending_move{0}, pending_dup{-1};

// Without the stock table or its post function the request is dropped silently, and the value
// stored by the caller stays pending until a later post runs.
void post(void (*run)(void*)) {
  if (S() && S()->post) ui_post(S()->post, run);
}

// "T%02d NAME" with the name cut to 10 characters (up to 4 bytes each).
constexpr size_t kLabel = 48;
void label(char out[kLabel], int index, uintptr_t track) {
  char name[32];
  name_of(track, name, sizeof name);
  // The fixed-size copy may end inside a UTF-8 character, so it is cut back to a whole one before
  // characters are counted.
  name[utf8_cut(name, sizeof name - 1)] = 0;
  snprintf(out, kLabel, "T%02d %.*s", index + 1, int(utf8_prefix(name, 10)), name);
}

void popup(const char* title, const char* text) { S()->popup(title, text); }

}  // namespace

// The target is the zero-based index that should exist afterwards: with 3 tracks, target 5 adds
// T04 to T06. It is capped at 15, so at most 16 tracks result. The return value is the drum track
// count, unchanged when the request is refused, so callers compare counts to learn whether it
// worked.
int newtrack_create(int target) {
  if (target > 15) target = 15;
  uintptr_t tracks[kNewtrackMax];
  int n = drum_tracks(tracks);
  if (n == 0 || target < n || !S()) return n;
  if (S()->question()) {
    bkn_log("newtrack: a dialog is open -- no new track\n");
    return n;
  }
  bkn_log("newtrack: target %d of %d\n", target + 1, n);
  context c;
  if (!check_context(&c)) {
    bkn_log("newtrack: context check failed -- no new track\n");
    return n;
  }
  // Checked before the group is opened, so a refusal leaves no empty undo step. reset_pad_colours
  // later passes the first factory on to the stock.
  if (!peek_ptr(c.controller + L::controller_factories) || !peek_ptr(c.controller + L::controller_factories + 8)) {
    bkn_log("newtrack: no program factories -- no new track\n");
    return n;
  }
  char object[32];
  if (target == n)
    snprintf(object, sizeof object, "T%02d", n + 1);
  else
    snprintf(object, sizeof object, "T%02d-T%02d", n + 1, target + 1);
  newtrack_group g = newtrack_group_open(c.manager, target == n ? "New Track" : "New Tracks", object);
  int count = n;
  // add_one updates count itself. The first failure ends the loop, but tracks already added remain
  // in the group.
  while (count < target + 1 && add_one(c, &count)) {
  }
  // Reached after a failed add as well, so the open and close stay paired.
  close_group(g);
  trkname_seen_update();
  call(midiout_sync);
  count = drum_tracks(tracks);
  bkn_log("newtrack: group closed, depth %d, %d drum tracks\n", int(peek_u32(c.manager + L::cmdmgr_depth, 0)), count);
  return count;
}

int newtrack_delete_check(int index) {
  uintptr_t tracks[kNewtrackMax];
  // Cleared first, so a verdict reached before the context question cannot leave pointers from an
  // earlier check behind.
  checked = {};
  return S() ? newtrack_delete_verdict(kProbe, index, drum_tracks(tracks)) : kDeleteRefused;
}

int newtrack_delete(int index) {
  uintptr_t tracks[kNewtrackMax];
  int n = drum_tracks(tracks);
  // Any verdict but kDeleteOk returns the unchanged count before a group is opened. On success the
  // verdict has also filled `checked`, which is used from here on.
  if (newtrack_delete_check(index) != kDeleteOk) return n;
  const context c = checked;
  uintptr_t track = tracks[index], current = current_track(c.project);
  char name[32];
  name_of(track, name, sizeof name);
  // The delete addresses a track by this position, while a move uses the place among the non-bus
  // tracks. The two must not be mixed up.
  long position = S()->track_position(c.project, track);
  bkn_log("newtrack: delete drum track %d \"%s\" (pool index %ld), current %p, depth %d\n", index + 1, name, position,
          reinterpret_cast<void*>(current), int(peek_u32(c.manager + L::cmdmgr_depth, 0)));
  trkname_seen_update();
  char object[16];
  snprintf(object, sizeof object, "T%02d", index + 1);
  newtrack_group g = newtrack_group_open(c.manager, "Delete Track", object);
  // Begin comes before the stock delete and end after the sync, so the whole removal lies between
  // them.
  call(midiout_removal_begin);
  int32_t positions[1] = {int32_t(position)};
  // Laid out like a std::vector's three pointers: begin, end and end of capacity, for one element.
  // The storage is this stack frame.
  int32_t* vector[3] = {positions, positions + 1, positions + 1};
  S()->delete_tracks(c.controller, vector, c.service);
  // Done inside the group so that one undo restores both track and names. Deleting the second of
  // three turns "Track 3" into "Track 2".
  newtrack_renumber(c.controller);
  close_group(g);
  call(midiout_sync);
  call(midiout_removal_end);
  int count = drum_tracks(tracks);
  current = current_track(c.project);
  bkn_log("newtrack: deleted: tracks %d -> %d, current %p (index %d), depth %d\n", n, count,
          reinterpret_cast<void*>(current), index_in(current, tracks, count),
          int(peek_u32(c.manager + L::cmdmgr_depth, 0)));
  return count;
}

// Moves the current drum track by `direction` places, -1 for up and 1 for down. At either end it
// only shows a popup and opens no group.
void newtrack_move(int direction) {
  uintptr_t tracks[kNewtrackMax];
  int n = drum_tracks(tracks);
  int i = S() ? index_in(current_track(padroute_project()), tracks, n) : -1;
  if (i < 0 || S()->question()) {
    bkn_log("newtrack: move: no current drum track (%d of %d) or a dialog -- no move\n", i + 1, n);
    return;
  }
  int j = i + direction;
  if (j < 0 || j >= n) {
    popup("Move Track", j < 0 ? "First Track" : "Last Track");
    return;
  }
  context c;
  if (!check_context(&c)) {
    bkn_log("newtrack: move: context check failed -- no move\n");
    return;
  }
  // Takes the neighbour's place in the non-bus list, because the stock move expects that position
  // and not the drum index.
  long position = nonbus_position(c.project, tracks[j]);
  if (position < 0) {
    bkn_log("newtrack: move: track %d not in the non-bus list -- no move\n", j + 1);
    return;
  }
  char from[kLabel], to[kLabel];
  // Both labels are made before the move, since renumbering may change the names they show.
  label(from, i, tracks[i]);
  label(to, j, tracks[j]);
  trkname_seen_update();
  char object[16];
  snprintf(object, sizeof object, "T%02d", i + 1);
  uintptr_t moved = tracks[i];
  newtrack_group g = newtrack_group_open(c.manager, "Move Track", object);
  S()->move_track(c.controller, moved, position);
  newtrack_renumber(c.controller);
  close_group(g);
  int count = drum_tracks(tracks);
  // Success is judged from a fresh track list: the same count, and the moved track at the wanted
  // index.
  bool ok = count == n && index_in(moved, tracks, count) == j;
  bkn_log("newtrack: move track %d -> %d (non-bus %ld): %s, depth %d\n", i + 1, j + 1, position,
          ok ? "ok" : "NOT moved", int(peek_u32(c.manager + L::cmdmgr_depth, 0)));
  char text[2 * kLabel + 4];
  snprintf(text, sizeof text, "%s <> %s", from, to);
  popup(ok ? "Swap Tracks" : "Move Track Failed", text);
  trksel_refresh();
}

// Duplicates drum track `source`, zero-based, and returns the copy's index or -1. The copy belongs
// directly behind its source: source 2 is T03, its copy has index 3 and is T04. With more than 15
// tracks there is no room, and the request is refused.
int newtrack_dup_with(int source, int clips, int events) {
  uintptr_t tracks[kNewtrackMax];
  int n = drum_tracks(tracks);
  if (source < 0 || source >= n || n > 15 || !S()) {
    bkn_log("newtrack: dup track %d of %d refused\n", source + 1, n);
    return -1;
  }
  if (S()->question()) {
    bkn_log("newtrack: a dialog is open -- no dup\n");
    return -1;
  }
  context c;
  if (!check_context(&c) || !newtrack_source_ok(tracks[source])) {
    bkn_log("newtrack: dup: context or source check failed -- no dup\n");
    return -1;
  }
  uintptr_t from = tracks[source];
  trkname_seen_update();
  char object[16];
  snprintf(object, sizeof object, "T%02d", source + 2);
  newtrack_group g = newtrack_group_open(c.manager, "Dup. Track", object);
  int r = S()->duplicate_track(c.controller, c.service, 0, from, clips, events, 0);
  int count = drum_tracks(tracks);
  uintptr_t copy = current_track(c.project), program = program_of(copy);
  // All three must hold before the copy is touched, since the current track may otherwise be one
  // the user already had.
  bool ok = r == 0 && count == n + 1 && index_in(copy, tracks, count) == source + 1;
  if (ok && drum_program(program)) {
    char name[32], source_name[32];
    // A provisional default name. The track behind may carry the same one, which newtrack_renumber
    // below sorts out by shifting the later default names.
    snprintf(name, sizeof name, "Track %d", source + 2);
    newtrack_set_name(c.controller, copy, name);
    // The copy takes over the source's mutes, so program and track mute are switched off to make
    // it audible.
    if (muted(program + L::program_mute)) S()->set_bool(program + L::program_mute, 0);
    if (muted(copy + L::track_mute)) S()->set_track_param(S()->setter(), copy, kTrackMute, nullptr, 0, 0.0f);
    // Pad mutes are reset just for a copy without clips; with clips they stay as duplicated.
    if (!clips) {
      int off = 0;
      for (int p = 0; p < kPads; p++) {
        uintptr_t instrument = pad_instrument(program, p);
        if (instrument && pad_param(instrument, kPadMute) >= 0.5f) {
          S()->set_pad_param(c.controller, program, p, kPadMute, 0.0f);
          off++;
        }
      }
      bkn_log("newtrack: dup: %d pad mutes off\n", off);
    }
    track_colour_set(copy, track_colour_next_unused(track_colour(from)));
    newtrack_redo_note(copy, nullptr);
    uint64_t used[2] = {};
    // One bit per pad over two words: pad 70 sets bit 6 of the second word. Only pads in use are
    // marked for the name copy.
    for (int p = 0; p < kPads; p++)
      if (S()->pad_in_use(program, p)) used[p / 64] |= uint64_t(1) << (p % 64);
    name_of(copy, name, sizeof name);
    name_of(from, source_name, sizeof source_name);
    // Old entries under the new name go first, then the source's are copied. This must precede the
    // renumbering, which may change the names both calls use as keys.
    sidecar_padname_drop(name);
    sidecar_padname_copy(source_name, name, used);
    newtrack_renumber(c.controller);
  }
  close_group(g);
  // Waits until the group is closed and is needed only when clips were copied.
  if (clips && ok) newtrack_resync_clip();
  trkname_seen_update();
  call(midiout_sync);
  trksel_refresh();
  count = drum_tracks(tracks);
  copy = current_track(c.project);
  char name[32];
  name_of(copy, name, sizeof name);
  bkn_log("newtrack: dup track %d -> %d (clips %d events %d), r %d, tracks %d -> %d, current %p \"%s\", depth %d\n",
          source + 1, source + 2, clips, events, r, n, count, reinterpret_cast<void*>(copy), name,
          int(peek_u32(c.manager + L::cmdmgr_depth, 0)));
  return ok ? source + 1 : -1;
}

int newtrack_dup(int source, int clips) { return newtrack_dup_with(source, clips, 0); }

// Appends a track and then moves it into place: after index 1 of 4 tracks, the new one starts at
// index 4 and goes to 2. Returns the new index or -1. A -1 after the append leaves the track in
// the project, so it does not mean that nothing changed.
int newtrack_insert_after(int index) {
  uintptr_t tracks[kNewtrackMax];
  int n = drum_tracks(tracks);
  if (index < 0 || index >= n || n > 15) return -1;
  if (newtrack_create(n) != n + 1) return -1;
  uintptr_t made = current_track(padroute_project());
  drum_tracks(tracks);
  // The current track must be the one just appended, as it is the one moved below.
  if (made != tracks[n]) return -1;
  if (index + 1 == n) return n;
  context c;
  if (!check_context(&c)) return -1;
  // The track now behind `index` gives up its place to the new one.
  long position = nonbus_position(c.project, tracks[index + 1]);
  if (position < 0) return -1;
  trkname_seen_update();
  S()->move_track(c.controller, made, position);
  newtrack_renumber(c.controller);
  int count = drum_tracks(tracks);
  bool ok = index_in(made, tracks, count) == index + 1;
  bkn_log("newtrack: insert after track %d: %s (non-bus %ld)\n", index + 1, ok ? "ok" : "NOT moved", position);
  trksel_refresh();
  return ok ? index + 1 : -1;
}

// The stock takes its own string type, so one is built in a local buffer, passed to the rename and
// freed afterwards. Missing stock, controller or track makes this a no-op.
void newtrack_set_name(uintptr_t controller, uintptr_t track, const char* name) {
  if (!S() || !controller || !track) return;
  alignas(8) unsigned char text[L::stock_string_size];
  S()->string_make(text, name);
  S()->rename_track(controller, track, text);
  S()->string_free(text);
}

namespace {

// `tracks` must be in the same order as the names array, because the callback receives just an
// index.
struct rename_ctx {
  uintptr_t controller;
  const uintptr_t* tracks;
};

void rename_by_index(void* ctx, int index, const char* name) {
  auto* r = static_cast<rename_ctx*>(ctx);
  newtrack_set_name(r->controller, r->tracks[index], name);
}

// Sets the track's name field directly instead of calling rename_track, so it needs no controller.
// Here ctx is the track array itself.
void write_by_index(void* ctx, int index, const char* name) {
  alignas(8) unsigned char text[L::stock_string_size];
  S()->string_make(text, name);
  S()->set_string(static_cast<const uintptr_t*>(ctx)[index] + L::track_name, text);
  S()->string_free(text);
}

}  // namespace

// Renames go through rename_track. The delete, move and duplicate operations call this before
// closing their group, which puts the new names into the same undo step.
void newtrack_renumber(uintptr_t controller) {
  uintptr_t tracks[kNewtrackMax];
  int n = drum_tracks(tracks);
  char names[kNewtrackMax][32];
  for (int i = 0; i < n; i++) name_of(tracks[i], names[i], sizeof names[i]);
  rename_ctx ctx{controller, tracks};
  newtrack_renumber_names(names, n, rename_by_index, &ctx);
  trkname_seen_rekey();
}

void newtrack_unique_names() {
  uintptr_t tracks[kNewtrackMax];
  int n = S() ? drum_tracks(tracks) : 0;
  char names[kNewtrackMax][128];
  for (int i = 0; i < n; i++) name_of(tracks[i], names[i], sizeof names[i]);
  if (newtrack_unique_names_of(names, n, write_by_index, tracks) > 0) trkname_seen_update();
}

// Returns 0 when nothing was done, 1 when the LOOP flag was set, and 2 when the layer also took
// over its region's loop value. A pad without layers or with the flag already on gives 0, so a
// second run changes nothing.
int newtrack_loop_pad(uintptr_t program, int pad, int keep_loop_mode) {
  uintptr_t instrument = S() ? pad_instrument(program, pad) : 0;
  if (!instrument || int(peek_u32(instrument + L::instr_layers, 0)) < 1) return 0;
  uintptr_t layer = instrument + L::instr_layer1;
  if (peek_u32(layer + L::layer_flags, 0) & 1) return 0;
  int result = 1;
  if (keep_loop_mode && (peek_u32(instrument + L::instr_loop_mode, 0) & 1)) {
    uintptr_t region = S()->layer_region(layer);
    int loop = region ? int(peek_u32(region + L::region_loop, uint32_t(-1))) : -1;
    // -1 stands for no region or no readable value. An equal value is not written again, and the
    // result then stays 1.
    if (loop >= 0 && loop != int(peek_u32(layer + L::layer_loop, 0))) {
      S()->set_layer_loop(layer + L::layer_loop, loop);
      result = 2;
    }
  }
  S()->set_bool(layer + L::layer_loop_flag, 1);
  return result;
}

void newtrack_loop_pads(uintptr_t program, int keep_loop_mode, int* set, int* kept) {
  *set = *kept = 0;
  for (int p = 0; p < kPads; p++) {
    int r = newtrack_loop_pad(program, p, keep_loop_mode);
    *set += r > 0;
    *kept += r == 2;
  }
}

void newtrack_loop_fix() {
  uintptr_t tracks[kNewtrackMax];
  int n = S() ? drum_tracks(tracks) : 0;
  // Starts at index 1, so the first drum track is left as it is.
  for (int i = 1; i < n; i++) {
    uintptr_t program = program_of(tracks[i]);
    if (!drum_program(program)) continue;
    int set = 0, kept = 0;
    newtrack_loop_pads(program, 1, &set, &kept);
    bkn_log("newtrack: load: track %d: LOOP flag set on %d pads, loop mode kept on %d\n", i + 1, set, kept);
  }
}

int newtrack_source_ok(uintptr_t track) {
  uintptr_t project = padroute_project();
  if (!project || !track || !S()) return 0;
  int type = int(peek_u32(track + L::track_type, uint32_t(-1)));
  uintptr_t program = program_of(track);
  uintptr_t lookup = S()->program_by_name(project, track + L::track_name);
  char name[32];
  name_of(track, name, sizeof name);
  bkn_log("newtrack: source %p \"%s\" type %d prog %p lookup %p\n", reinterpret_cast<void*>(track), name, type,
          reinterpret_cast<void*>(program), reinterpret_cast<void*>(lookup));
  // Looking the program up by the track's name must lead back to this track's own program. If
  // another program answers to the name, the track is refused as a source.
  return type == 0 && drum_program(program) && lookup == program;
}

void newtrack_clear_inserts(uintptr_t controller, uintptr_t program) {
  if (!S() || !S()->count_inserts || !drum_program(program)) return;
  uintptr_t chain = padmix_program_chain(program);
  if (!chain) return;
  int n = S()->count_inserts(chain);
  // Slots are counted from the chain but capped at 8; empty ones are skipped.
  for (int slot = 0; slot < n && slot < 8; slot++) {
    if (!S()->get_insert(chain, slot)) continue;
    // Asked again before each removal. A failure ends the run, and slots already emptied stay
    // empty.
    if (!padmix_qlink_ok(controller)) {
      bkn_log("newtrack: Q-Link check failed -- track inserts kept\n");
      return;
    }
    // The slot is addressed as 320 plus its index, so the third slot is 322, and writing 0 removes
    // the insert.
    S()->set_param(S()->setter(), program, 257, 320 + slot, 0.0f);
    bkn_log("newtrack: track insert slot %d removed\n", slot + 1);
  }
}

// The index travels through the atomic because the posted function takes no data. Two posts before
// the UI thread runs leave the later index; the first callback takes it and the second finds -1
// and does nothing.
void newtrack_post(int index) {
  pending_create.store(index);
  post([](void*) {
    int i = pending_create.exchange(-1);
    if (i >= 0) newtrack_create(i);
  });
}

void newtrack_delete_post(int index) {
  pending_delete.store(index);
  post([](void*) {
    int i = pending_delete.exchange(-1);
    if (i >= 0) newtrack_delete(i);
  });
}

// Uses 0 as the idle value, since -1 is a valid direction here.
void newtrack_move_post(int direction) {
  pending_move.store(direction);
  post([](void*) {
    int d = pending_move.exchange(0);
    if (d) newtrack_move(d);
  });
}

void newtrack_dup_post(int source, int clips, int events) {
  // Packs the three arguments into one word so that they change together: source 3 with clips and
  // no events is 3 + 256 = 259. A source of -1 becomes 255, which newtrack_dup_with refuses as out
  // of range.
  pending_dup.store((source & 0xff) | (clips ? 1 << 8 : 0) | (events ? 1 << 9 : 0));
  post([](void*) {
    int w = pending_dup.exchange(-1);
    if (w >= 0) newtrack_dup_with(w & 0xff, (w >> 8) & 1, (w >> 9) & 1);
  });
}

// Both outputs are written even when the check fails and may then be null, so the return value
// decides whether they can be used.
int newtrack_context_check(uintptr_t* controller, uintptr_t* manager) {
  context c{};
  bool ok = check_context(&c);
  *controller = c.controller;
  *manager = c.manager;
  return ok;
}
