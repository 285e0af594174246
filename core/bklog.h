// Lock-free log ring drained into /tmp/brakmod.log by the "bkn-log" writer thread.
#pragma once
#include "core/common.h"

// printf-style, one line per call; callers start with their prefix and a colon and end with "\n".
BKN_EXPORT void bkn_log(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void bklog_start();        // starts the writer once; lines logged before wait in the ring
void bklog_flush();        // drains the ring into the file on the calling thread
// Signal-safe drain for the crash handler; `note`, a whole line, is written after the ring's lines.
void bklog_crash_drain(const char* note = nullptr);
