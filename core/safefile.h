// Files at fixed or user-chosen paths, opened and replaced so that a planted link, a FIFO or a
// half-written file can never hang the stock application or damage what was there before.
#pragma once
#include "core/common.h"

#include <stdio.h>
#include <sys/types.h>

// Opens `path` without following a link at its last component and without blocking on a FIFO,
// and keeps it only when it is a regular file. A control channel must also belong to this user,
// be writable by nobody else and have one link (a hard link to a file of ours is not a request).
// Returns the descriptor (close-on-exec, still non-blocking, which changes nothing for a regular
// file) or -1 with errno set (EINVAL: not a regular file; EPERM: a control channel with the wrong
// owner, mode or link count). Async-signal-safe.
enum safefile_kind { kSafefilePlain, kSafefileControl };
int safefile_open(const char* path, int flags, mode_t mode, safefile_kind kind = kSafefilePlain);

// Reads a whole regular file through safefile_open into buf (at most cap bytes). Returns the
// byte count, or -1 with errno (EFBIG: the file holds more than cap bytes; buf holds the first
// cap). A read error is an error, never a short file.
long safefile_read(const char* path, char* buf, size_t cap);

// Replaces `path` with what `fill` writes: a stale "<path>.new" is removed, the new file is
// created O_CREAT|O_EXCL|O_NOFOLLOW with `mode`, flushed and fsynced, renamed over `path`, and
// the folder is fsynced. On any failure the old file stays as it was and no ".new" is left.
// Returns 0, or -1 with errno. `fill` returns false when it could not write everything.
int safefile_replace(const char* path, mode_t mode, bool (*fill)(FILE* f, void* ctx), void* ctx);

// The temporary file of a replace, "<path><suffix>": the name is written into temp (false when it
// does not fit in size bytes), then safefile_create removes a stale one and creates it
// O_WRONLY|O_CREAT|O_EXCL|O_NOFOLLOW, close-on-exec, with `mode`. Returns the descriptor or -1
// with errno.
bool safefile_temp_name(const char* path, const char* suffix, char* temp, size_t size);
int safefile_create(const char* temp, mode_t mode);
// fsync of the folder holding `path`, so a rename into it survives a power cut. 0 or -1.
int safefile_sync_folder(const char* path);
