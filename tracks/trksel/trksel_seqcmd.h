// Sequence commands: around the stock Copy, Clear and Convert Sequence commands the module keeps
// snapshots of the sequence's clip table and puts the very clips back after Undo and Redo.
#pragma once
#include "core/common.h"

constexpr int kSnapshotEntries = 32;
constexpr int kSnapshotNodes = 512;

struct clip_entry {
  uintptr_t track;  // the table's key
  uintptr_t clip;
  uintptr_t control;  // the clip's control block (use count)
};
struct clip_snapshot {
  int count;  // -1: no sequence, or more entries than a snapshot holds
  clip_entry entries[kSnapshotEntries];
};

// What the snapshots need of the stock.
struct seqcmd_stock {
  void (*release_ref)(uintptr_t control);  // drops one strong reference
  // sets the track's clip of the sequence from a {clip, control} pair
  void (*set_clip)(uintptr_t sequence, const uintptr_t* pair, uintptr_t track, int flags);
};
void seqcmd_use_stock(const seqcmd_stock& stock, int debug);

// The sequence's clip table in track order, each clip with one more strong reference.
clip_snapshot seqcmd_snapshot(uintptr_t sequence);
void seqcmd_release(clip_snapshot& s);

enum seqcmd_node_kind { kKept = 0, kBefore = 1 };  // taken before an Undo / before a perform
// Stores the snapshot as the command's node of that kind, replacing (and releasing) an older
// one: 1 when one was replaced. A snapshot that is not stored is released.
int seqcmd_store(uintptr_t command, int kind, clip_snapshot& s, bool* stored);
// Puts the command's snapshot of that kind back into the sequence: the clips put back, 0 when
// no track matched, -1 without a snapshot. The snapshot's references are dropped.
int seqcmd_put_back(uintptr_t command, uintptr_t sequence, int kind, int* kept, int* now);
// The command is destroyed: its snapshots go. Returns the clips released of that kind.
int seqcmd_forget(uintptr_t command, int kind);
int seqcmd_nodes();

// The wraps' bodies: the stock entry runs inside. `label` names the command kind in the log.
uint64_t seqcmd_perform(const char* label, uintptr_t command, uintptr_t sequence, bool snapshots,
                        uint64_t (*stock)(uintptr_t command));
uint64_t seqcmd_undo(const char* label, uintptr_t command, uintptr_t sequence, uint64_t (*stock)(uintptr_t command));
void seqcmd_destroyed(int deleting, uintptr_t command);

void seqcmd_reset_for_tests();
