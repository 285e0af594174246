// Ejecting a card or drive: the library's own `umount` decodes the mount table's octal escapes
// of paths under /media/, retries once when the drive is busy, logs the app's open files that
// keep it busy and tells the user; the "ejectfix" wrap of the stock eject removes the empty stock
// folders and mount points the stock leaves under /media.
#pragma once
#include <sys/mount.h>  // umount, as the C library declares it: ejectfix.cpp exports its own

#include <cstddef>
#include <cstdint>

#include "core/common.h"
#include "ui/dialog.h"

// The notice goes through the library's dialog (dialog_ask); null shows none.
void sdaccess_use(int (*ask)(const dialog_spec*));
// The path with each backslash and three octal digits (the first 0-3) turned into that byte:
// 1 with the decoded path in out, 0 when the path is to be used as given (no escape, or the copy
// would reach 511 bytes).
int sdaccess_decode(const char* path, char out[512]);
// The unmount of a path under /media/ through `next`, with the retry, the log and the notice;
// the result and errno are next's.
int sdaccess_umount(int (*next)(const char*), const char* path);

BKN_EXPORT void ejectfix_init(uintptr_t base);
// After the stock eject: under `media` ("/media"), every entry that is a folder on the same
// device as `media` loses its empty VAZ-Sample folders, then itself when empty.
void ejectfix_after_eject(const char* media);
