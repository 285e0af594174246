// Recovery at boot: the newest pending recovery project the safety net left, asked about once.
#pragma once
#include "core/common.h"

// The folders (fixed on the device; tests pass their own).
struct recover_paths {
  const char* snap;  // the marker folder, "/data/bkn-snap"
  const char* user;  // the user project folder, "/data/UserContent/Projects/User"
};
// A marker's recovery name is usable: begins "BKN-Recovery-", at most 63 bytes, no "/".
int recover_name_ok(const char* name);
// Picks the newest valid marker: 1 with its recovery name in `name`, 0 when there is none.
// Markers without a project file are deleted, and so are the markers of the older valid ones.
int recover_choose(const recover_paths& p, char* name, size_t size);
// Deletes a marker; a marker already gone is silent.
void recover_unmark(const recover_paths& p, const char* name);
// Delete: every entry of the data folder (sub-folders are not entered and stay), the folder, the
// project file.
void recover_delete(const recover_paths& p, const char* name);

// The loaded-project path file kept around a load: the bytes it held (below 8,192), or that it
// was absent, and put back afterwards by a replace (never a truncate and write in place).
struct recover_kept {
  char bytes[8192];
  long size;  // -1 absent, -2 unreadable or too long: nothing is put back
  unsigned mode;  // its permission bits, kept by the replace
};
void recover_keep(const char* path, recover_kept* k);
void recover_put_back(const char* path, const recover_kept* k);

BKN_EXPORT void recover_init(uintptr_t base) BKN_WEAK;
