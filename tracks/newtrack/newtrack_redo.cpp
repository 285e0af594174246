// What an undo group that made drum tracks must get back when the stock redoes it: a record per
// outermost group, kept in a ring of eight. UI thread only, so no lock.
#include <cstdio>
#include <cstring>

#include "core/bklog.h"
#include "tracks/newtrack/newtrack.h"

namespace {

newtrack_track_reader reader;

// The group being made.
newtrack_item made[kNewtrackMax];
int made_count;
int pending_explode;
uintptr_t remembered_current;

newtrack_redo_record ring[kRedoSlots];
int next_slot;

void read_name(uintptr_t track, char out[32]) {
  if (!reader.name || !reader.name(track, out, 32)) snprintf(out, 32, "?");
}

// A zero track ends the loop at once, so it gives -1 and can't match a zero entry in the list.
int index_of(uintptr_t track, const uintptr_t* tracks, int count) {
  for (int i = 0; track && i < count; i++)
    if (tracks[i] == track) return i;
  return -1;
}

}  // namespace

void newtrack_redo_use(const newtrack_track_reader& r) { reader = r; }

void newtrack_redo_begin() {
  made_count = 0;
  memset(made, 0, sizeof made);
  pending_explode = 0;
  remembered_current = 0;
}

// Calls for one track merge: its item is found again and the pad bits are ORed in, so 0x1 then 0x4
// leaves 0x5. A null pads still registers the track. Once kNewtrackMax tracks are held, a new one
// is ignored.
void newtrack_redo_note(uintptr_t track, const uint64_t* pads) {
  newtrack_item* item = nullptr;
  for (int i = 0; i < made_count && !item; i++)
    if (made[i].track == track) item = &made[i];
  if (!item && made_count < kNewtrackMax) {
    item = &made[made_count++];
    item->track = track;
  }
  if (item && pads) {
    item->pads[0] |= pads[0];
    item->pads[1] |= pads[1];
  }
}

void newtrack_redo_evfix() { pending_explode = 1; }
void newtrack_redo_select(uintptr_t track) { remembered_current = track; }

int newtrack_redo_file(uintptr_t key, const uintptr_t* tracks, int count) {
  newtrack_redo_record r{};
  r.key = key;
  r.tracks = count;
  r.explode = pending_explode;
  // Positions are kept, not addresses, so newtrack_redo_same_tracks can look them up in the list
  // it is handed later. -1 means no track was selected or it is not in this list.
  r.current = index_of(remembered_current, tracks, count);
  for (int i = 0; i < made_count; i++) {
    int at = index_of(made[i].track, tracks, count);
    if (at < 0) continue;
    newtrack_redo_entry& e = r.entry[r.count++];
    e.index = at;
    e.colour = reader.colour ? reader.colour(made[i].track) : 0;
    e.pads[0] = made[i].pads[0];
    e.pads[1] = made[i].pads[1];
    read_name(made[i].track, e.name);
  }
  // Cleared ahead of the early return, so a group that files nothing leaves no state for the next
  // one.
  newtrack_redo_begin();
  if (!key || !r.count) return -1;
  int slot = -1;
  for (int i = 0; i < kRedoSlots; i++)
    if (ring[i].key == key) slot = i;
  if (slot < 0) slot = next_slot;
  // The cursor moves only when its own slot is written: at 7 a new key fills slot 7 and the cursor
  // wraps to 0, while refiling a key held in slot 3 leaves it at 7.
  if (slot == next_slot) next_slot = (next_slot + 1) % kRedoSlots;
  ring[slot] = r;
  bkn_log("newtrack: redo fix for group %p: %d new track(s) of %d\n", reinterpret_cast<void*>(key), r.count, r.tracks);
  return slot;
}

newtrack_redo_record* newtrack_redo_find(uintptr_t key) {
  newtrack_redo_record* found = nullptr;
  // Key 0 marks an empty slot, so it must not match.
  for (auto& r : ring)
    if (key && r.key == key) found = &r;
  return found;
}

bool newtrack_redo_same_tracks(newtrack_redo_record* r, const uintptr_t* tracks, int count) {
  bool same = count == r->tracks;
  for (int i = 0; same && i < r->count; i++) {
    const newtrack_redo_entry& e = r->entry[i];
    char name[32] = "";
    same = e.index >= 0 && e.index < count;
    if (same) read_name(tracks[e.index], name);
    same = same && strcmp(name, e.name) == 0;
  }
  if (same) return true;
  bkn_log("newtrack: redo of group %p: not the same tracks (%d, kept %d) -- no fix\n", reinterpret_cast<void*>(r->key),
          count, r->tracks);
  // Zeroing the key empties the slot, so newtrack_redo_find no longer returns this record.
  r->key = 0;
  return false;
}

void newtrack_redo_forget_all() {
  memset(ring, 0, sizeof ring);
  newtrack_redo_begin();
}
