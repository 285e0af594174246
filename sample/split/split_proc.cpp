/*
 * Runs the stem program as a child process and turns its output into lines. split_spawn gives the
 * pipe's read end, split_follow reads it until the child closes its side or a stop is carried out,
 * and split_reap then collects the exit status. split_follow neither closes the pipe nor waits for
 * the child, so both are left to its caller.
 */
#include "sample/split/split_proc.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

int64_t split_now_ms() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

int split_spawn(char* const argv[], char* const envp[], pid_t* pid, int* read_end) {
  int p[2];
  if (pipe2(p, O_CLOEXEC) != 0) return errno ? errno : EIO;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_t acts;
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_init(&acts);
  sigset_t none, all;
  // A child inherits the blocked and ignored signals of its parent; clearing both lets SIGTERM
  // work on it.
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  posix_spawn_file_actions_addopen(&acts, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&acts, p[1], 1);
  posix_spawn_file_actions_adddup2(&acts, p[1], 2);
  int rc = posix_spawn(pid, argv[0], &acts, &attr, argv, envp);
  posix_spawn_file_actions_destroy(&acts);
  posix_spawnattr_destroy(&attr);
  // The parent's copy of the write end must go, or the read end would never report the end of the
  // output.
  close(p[1]);
  if (rc != 0) {
    close(p[0]);
    return rc;
  }
  *read_end = p[0];
  return 0;
}

split_stop split_follow(int fd, pid_t pid, split_lines* lines, const split_watch& watch) {
  split_stop stop = kSplitGoOn;
  int64_t kill_at = -1;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    // The timeout lets the watch be asked even when the child prints nothing.
    int r = poll(&p, 1, 500);
    if (r < 0 && errno != EINTR) break;
    if (r > 0) {
      char chunk[1024];
      size_t room = split_lines_room(lines);
      ssize_t n = read(fd, chunk, room < sizeof chunk ? room : sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      split_lines_feed(lines, chunk, size_t(n));
    }
    if (kill_at >= 0) {
      if (split_now_ms() >= kill_at) {
        kill(pid, SIGKILL);
        kill_at = split_now_ms() + 3600 * 1000;
      }
      // Reading goes on while a stop is pending, so a child that still writes cannot block on a
      // full pipe.
      continue;
    }
    split_stop now = watch.check ? watch.check(watch.ctx) : kSplitGoOn;
    if (now != kSplitGoOn) {
      stop = now;
      kill(pid, SIGTERM);
      kill_at = split_now_ms() + watch.kill_after_ms;
    }
  }
  return stop;
}

int split_reap(pid_t pid, int* status) {
  for (;;) {
    pid_t r = waitpid(pid, status, 0);
    if (r == pid) return 0;
    if (r < 0 && errno == EINTR) continue;
    return -1;
  }
}
