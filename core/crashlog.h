// Crash report for SIGABRT, SIGSEGV and SIGBUS, appended to /tmp/brakmod-crash.txt.
#pragma once
#include <csignal>
#include "core/common.h"

int crashlog_init(uintptr_t base, int debug);  // installs the handler once; sigaction result
void crashlog_on_signal(int sig, siginfo_t* info, void* context);
