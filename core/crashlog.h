// Crash report for SIGABRT, SIGSEGV and SIGBUS, appended to /tmp/brakmod-crash.txt.
#pragma once
#include <csignal>
#include "core/common.h"

int crashlog_init(uintptr_t base, int debug);  // installs the handler once; sigaction result
void crashlog_on_signal(int sig, siginfo_t* info, void* context);

// A report line, built without stdio or allocation (the handler's rules): text is cut so that
// its newline always fits.
struct crash_line {
  char text[160];
  size_t len = 0;
};
void crash_put(crash_line& line, const char* text);
void crash_emit(int fd, crash_line& line);  // adds the newline and writes the line
