// Undo history trimming: the oldest undo steps go before the RAM or the internal storage runs out.
#pragma once
#include "core/common.h"

// The steps a free-space trim keeps of `size` with `index` steps that can be undone: half, at
// least 10, and never a redo step or the current one; `size` or more: nothing to trim.
long undotrim_keep(long size, long index);
// The size of the stock's history list (a block list of 24-byte entries, 21 a block, read by
// safe reads from its block pointers at `list`), or -1 when unreadable or above 4,096.
long undotrim_list_size(uintptr_t list);
// The same for the command manager's history; its current index (steps that can be undone), -1
// unreadable.
long undotrim_history_size(uintptr_t manager);
long undotrim_history_index(uintptr_t manager);
// The i-th oldest step when it is a compound command (`group_vt`), else 0.
uintptr_t undotrim_history_step(uintptr_t manager, long i, uintptr_t group_vt);

// The stock classes the trim tells apart (addresses of their vtables).
struct undotrim_classes {
  uintptr_t group;        // a compound step
  uintptr_t sample_file;  // holds a shared reference to a sample file
  uintptr_t path[9];      // read sample files by their path
};
// Checks the steps from..to-1 that stay: 1 when every one is a compound command whose children
// are all there, none a compound nor a path command; else 0 and *offender the first offending
// class (0 for a missing child or a step that is no compound).
int undotrim_kept_ok(uintptr_t manager, long from, long to, const undotrim_classes& c, uintptr_t* offender);

// A sample file of a deleted step: the control block of its sample (a weak reference taken) and
// its path; 64 of them at most, 520 bytes each.
struct undotrim_file {
  uintptr_t control;
  char path[512];
};
static_assert(sizeof(undotrim_file) == 520);
constexpr int kUndotrimFiles = 64;
// Collects the sample files of steps 0..count-1 (each control block once, paths of at most 511
// bytes), taking a weak reference to each: how many. `weak_add` takes it (an atomic increment).
int undotrim_collect(uintptr_t manager, long count, const undotrim_classes& c, undotrim_file* out, int max,
                     void (*weak_add)(uintptr_t control));

// 1 when a path lies directly in the folder (folder, "/", a name without "/").
int undotrim_in_folder(const char* folder, const char* path);
// 1 when an entry of the pool (a vector of 32-byte standard strings at `pool`) names the path,
// case ignored; 0 when none does; -1 when the pool or an entry that might name it cannot be read
// (the file is kept then).
int undotrim_pooled(uintptr_t pool, const char* path);
// Whether a collected file may go: 0 delete, else what keeps it: 1 in use, 2 not directly in
// the folder, 3 not a regular file (links not followed), 4 pooled or the pool unreadable
// (`pooled` not 0).
int undotrim_keeps(const char* folder, const char* path, int use, int pooled);

// The RAM trim's stock calls, made on the stock UI thread with the engine stopped.
struct undotrim_ram_ops {
  void (*trim_to)(uintptr_t manager, long keep);  // the oldest steps go so `keep` stay; announced
  uintptr_t (*monitor)();                         // the stock memory monitor, 0 when not located
  void (*measure)(uintptr_t monitor);             // the monitor measures again
  double (*level)();                              // its RAM level 0..1, -1 unknown
  long (*size)(uintptr_t manager);
  long (*index)(uintptr_t manager);
};
struct undotrim_ram_result {
  double level;    // the last level read
  long size, index;
  long gone;       // steps removed
};
// Removes the oldest step, one at a time, while `level` is at or above `threshold`, the index is
// above 1 and fewer than `size` steps went; stops when the monitor, the level, the size or the
// index cannot be read, or the size falls below the index.
undotrim_ram_result undotrim_ram_loop(const undotrim_ram_ops& ops, uintptr_t manager, double threshold, double level,
                                      long size, long index);

// The thresholds (the test setters run on the command-file thread): 0 set, -1 refused (logged).
BKN_EXPORT int undotrim_limit_set(long mib) BKN_WEAK;       // 1..65,536 MiB free on /data
BKN_EXPORT int undotrim_ramlevel_set(long percent) BKN_WEAK;  // 1..100 % RAM level
long undotrim_limit();
int undotrim_ram_percent();
long undotrim_last_trimmed();
void undotrim_set_last_trimmed(long size);  // the size a free-space trim left, -1 none yet (or a new limit)
// The stock memory monitor's RAM level 0..1, or -1 unknown; the installer hands the reader over.
void undotrim_use_level(double (*level)());
double undotrim_ram_level();

BKN_EXPORT void undotrim_init(uintptr_t base) BKN_WEAK;
