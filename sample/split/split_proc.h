// Starting `stemcut`, following its output on one pipe and stopping it.
#pragma once
#include <sys/types.h>

#include "sample/split/split_io.h"

// posix_spawn of argv[0] with exactly envp, /dev/null as input and both outputs on a pipe whose
// read end comes back. 0, or an errno.
int split_spawn(char* const argv[], char* const envp[], pid_t* pid, int* read_end);

enum split_stop { kSplitGoOn, kSplitStopCancel, kSplitStopMemory };
struct split_watch {
  void* ctx;
  split_stop (*check)(void* ctx);  // asked about every 500 ms while no stop is pending
  void (*log)(const char* text);
  int64_t kill_after_ms;  // after SIGTERM (2,001)
};
// Reads the pipe to its end, feeding `lines`; a stop sends SIGTERM, then SIGKILL once when the
// child is still there kill_after_ms later. Returns the stop decided (kSplitGoOn: none).
split_stop split_follow(int fd, pid_t pid, split_lines* lines, const split_watch& watch);
// waitpid retried on EINTR: 0 with the status, or -1 (ECHILD included).
int split_reap(pid_t pid, int* status);
int64_t split_now_ms();
