// Named undo groups around stock commands, and what a stock Redo of a group that made drum
// tracks leaves out, put back. UI thread only.
#include <cstring>

#include "core/bklog.h"
#include "core/builds/layout.h"
#include "core/padroute.h"
#include "core/peek.h"
#include "mixer/knobfx/knobfx.h"
#include "sequencer/undo.h"
#include "tracks/explode/explode.h"
#include "tracks/newtrack/newtrack.h"
#include "tracks/trkcolour.h"
#include "tracks/trksel/trksel.h"

namespace {

namespace L = stock_layout;

// Puts stock commands into named undo groups and repairs drum tracks after such a group is redone.
// Opening the outermost group starts a redo record; when the depth is back at 0, the record is
// filed under the manager's last group. A later redo looks that key up, checks that the drum
// tracks still match, and applies colours, pad routes, the Explode fix and the current track
// again. The shared stock table must be set first; without it, opening, closing and redo have no
// effect.
const newtrack_stock* stock;

int manager_depth(uintptr_t manager) { return int(peek_u32(manager + L::cmdmgr_depth, 0)); }

uint32_t colour_of(uintptr_t track) { return track_colour(track); }
int name_of(uintptr_t track, char* out, size_t size) { return peek_string(track + L::track_name, out, size) > 0; }

bool is_drum_program(uintptr_t program) {
  return program && stock->drum_program_vtable && peek_ptr(program) == stock->drum_program_vtable;
}

// The Explode fix on the current drum tracks.
void run_evfix(newtrack_redo_record* r, int first_run, const uintptr_t* tracks, int n) {
  if (!stock) return;
  newtrack_evfix_stock e{padroute_project(), stock->sequence_at, stock->event_list, stock->evset_free,
                         stock->group_vtable, stock->evlist_vtable};
  // newtrack_evfix calls these pointers untested. The two vtables need no test: a 0 there matches
  // no command, because the walk rules out a null vtable itself.
  if (e.project && e.sequence_at && e.event_list && e.evset_free) newtrack_evfix(r, first_run, e, tracks, n);
}

}  // namespace

void newtrack_use_stock(const newtrack_stock& s) {
  stock = &s;
  newtrack_redo_use({colour_of, name_of});
}

const newtrack_stock* newtrack_stock_table() { return stock; }

newtrack_group newtrack_group_open(uintptr_t manager, const char* verb, const char* object) {
  newtrack_group token{};
  token.manager = manager;
  if (!stock || !manager) return token;
  // Tested before group_begin, so that a nested group stays part of the record its outermost group
  // began.
  if (manager_depth(manager) == 0) newtrack_redo_begin();
  char name[48];
  undo_name(name, sizeof name, verb, object);
  alignas(8) unsigned char text[L::stock_string_size], second[L::stock_string_size];
  stock->string_make(text, name);
  stock->string_make(second, "");
  stock->group_begin(token.record, manager, text, second);
  stock->string_free(text);
  stock->string_free(second);
  bkn_log("newtrack: group \"%s %s\" open, depth %d\n", verb ? verb : "", object ? object : "", manager_depth(manager));
  return token;
}

void newtrack_group_close(newtrack_group token) {
  if (!stock || !token.manager) return;
  // Ending the group comes first, because newtrack_redo_done acts only at depth 0; closing a
  // nested group therefore files nothing.
  stock->group_end(token.record);
  newtrack_redo_done(token.manager);
}

void newtrack_redo_done(uintptr_t manager) {
  if (!manager || manager_depth(manager) != 0) return;
  uintptr_t tracks[kNewtrackMax];
  int n = padroute_drum_tracks(tracks);
  uintptr_t key = knobfx_last_group(manager);
  if (newtrack_redo_file(key, tracks, n) < 0) return;
  newtrack_redo_record* r = newtrack_redo_find(key);
  if (r->explode) run_evfix(r, 1, tracks, n);
}

void newtrack_resync_clip() {
  uintptr_t tracks[kNewtrackMax];
  int n = padroute_drum_tracks(tracks), c = newtrack_current_index();
  if (n < 2 || c < 0) return;
  // Moves to a neighbour and back, so the selection really changes twice: from index 0 by way of
  // 1, from 3 by way of 2.
  newtrack_set_current(c == 0 ? 1 : c - 1);
  newtrack_set_current(c);
  bkn_log("newtrack: current clip resync on track %d\n", c + 1);
}

void newtrack_history(uintptr_t group, int how) {
  if (how < 0) {
    newtrack_redo_forget_all();
    return;
  }
  if (how != 1 || !stock) return;
  newtrack_redo_record* r = newtrack_redo_find(group);
  if (!r) return;
  uintptr_t tracks[kNewtrackMax];
  int n = padroute_drum_tracks(tracks);
  // Must pass before the loop, which uses the stored indexes on the present track list.
  if (!newtrack_redo_same_tracks(r, tracks, n)) return;
  int routes = 0;
  for (int i = 0; i < r->count; i++) {
    const newtrack_redo_entry& e = r->entry[i];
    uintptr_t track = tracks[e.index];
    track_colour_set(track, e.colour);
    uintptr_t program = peek_ptr(track + L::track_program);
    if (!is_drum_program(program) || !explode_pad_to_track) continue;
    // One bit per pad in two 64-bit words: pad 70 is bit 6 of word 1.
    for (int pad = 0; pad < 128; pad++)
      if ((e.pads[pad / 64] >> (pad % 64)) & 1) routes += explode_pad_to_track(program, pad);
  }
  bkn_log("newtrack: redo of group %p: colour of %d track(s) again, %d pad(s) Out Track again\n",
          reinterpret_cast<void*>(group), r->count, routes);
  if (r->explode) run_evfix(r, 0, tracks, n);
  // The current track is restored before the resync, which works from whichever track is current.
  if (r->current >= 0) newtrack_set_current(r->current);
  newtrack_resync_clip();
}

int newtrack_current_index() {
  uintptr_t tracks[kNewtrackMax], project = padroute_project();
  uintptr_t current = project ? peek_ptr(project + L::project_current_track) : 0;
  int n = padroute_drum_tracks(tracks);
  for (int i = 0; i < n; i++)
    if (tracks[i] == current) return i;
  return -1;
}

void newtrack_set_current(int index) {
  if (trksel_set_current) {
    trksel_set_current(index);
    return;
  }
  uintptr_t tracks[kNewtrackMax], project = padroute_project();
  int n = padroute_drum_tracks(tracks);
  // Fallback without trksel: an index outside the drum tracks selects nothing.
  if (stock && stock->select_track && project && index >= 0 && index < n) stock->select_track(project, tracks[index]);
}
