#include "core/bklog.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "core/safefile.h"

namespace {

constexpr int kSlots = 512;
constexpr int kLineMax = 496;
constexpr size_t kStagingSize = 16384;
constexpr uint64_t kRotateSize = 2097152;
constexpr int kFlushWaitMs = 1000;  // what a line another thread never finishes costs a flush
constexpr const char* kLogPath = "/tmp/brakmod.log";
constexpr const char* kRotatedPath = "/tmp/brakmod.log.1";
// never world-writable; safefile_open adds no link, no blocking and a regular file only
constexpr int kOpenFlags = O_WRONLY | O_CREAT | O_APPEND;
constexpr mode_t kLogMode = 0644;

// For lap n a slot is free at state 2n and published at 2n + 1.
struct log_slot {
  std::atomic<uint64_t> state;
  uint32_t len;
  char text[kLineMax];
};
static_assert(sizeof(log_slot) == 512);

enum { kWriterNone, kWriterRunning, kWriterSync };

constinit log_slot ring[kSlots];
constinit std::atomic<uint64_t> head;  // next ticket to fill
constinit std::atomic<uint64_t> tail;  // next ticket to drain
std::atomic<uint32_t> dropped;
std::atomic<int> writer_state{kWriterNone};
std::atomic<int> writer_started;
std::atomic<int> drain_flag;
std::atomic<int> sleeping;

// Owned by whoever holds the drain flag.
char staging[kStagingSize];
size_t staged;
int log_fd = -1;
uint64_t file_size;

uint64_t free_state(uint64_t ticket) { return 2 * (ticket / kSlots); }

void sleep_1ms() {
  timespec ts{0, 1000000};
  nanosleep(&ts, nullptr);
}

void take_drain_flag() {
  for (int expected = 0; !drain_flag.compare_exchange_strong(expected, 1, std::memory_order_acquire); expected = 0)
    sleep_1ms();
}

void release_drain_flag() { drain_flag.store(0, std::memory_order_release); }

bool published(uint64_t ticket) {
  return ring[ticket % kSlots].state.load(std::memory_order_acquire) == free_state(ticket) + 1;
}

void write_all(int fd, const char* buf, size_t len) {
  while (len > 0) {
    ssize_t n = write(fd, buf, len);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    buf += n;
    len -= size_t(n);
  }
}

void write_staging() {
  if (staged > 0 && log_fd >= 0) write_all(log_fd, staging, staged);
  staged = 0;
}

bool open_log(int extra_flags) {
  log_fd = safefile_open(kLogPath, kOpenFlags | extra_flags, kLogMode);
  if (log_fd < 0) return false;
  struct stat st;
  file_size = fstat(log_fd, &st) == 0 ? uint64_t(st.st_size) : 0;
  return true;
}

void rotate() {
  write_staging();
  close(log_fd);
  bool moved = rename(kLogPath, kRotatedPath) == 0;
  if (!open_log(moved ? 0 : O_TRUNC)) return;
  int n = snprintf(staging, kStagingSize, "=== brakmod log continued pid=%d ===\n", int(getpid()));
  staged = size_t(n);
  file_size += staged;
}

void append(const char* text, size_t len) {
  if (log_fd < 0 && !open_log(0)) return;
  if (staged + len > kStagingSize) write_staging();
  memcpy(staging + staged, text, len);
  staged += len;
  file_size += len;
  if (file_size > kRotateSize) rotate();
}

// Caller holds the drain flag.
void drain() {
  uint64_t t = tail.load(std::memory_order_relaxed);
  for (; published(t); ++t) {
    log_slot& s = ring[t % kSlots];
    append(s.text, s.len);
    s.state.store(free_state(t) + 2, std::memory_order_release);
    tail.store(t + 1, std::memory_order_release);
  }
  if (uint32_t lost = dropped.exchange(0)) {
    char line[64];
    int n = snprintf(line, sizeof line, "=== %u log lines dropped ===\n", lost);
    append(line, size_t(n));
  }
  write_staging();
}

long futex(std::atomic<int>* word, int op, int val) {
  return syscall(SYS_futex, reinterpret_cast<int*>(word), op, val, nullptr, nullptr, 0);
}

void keep_off_cpu3() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) != 0 || !CPU_ISSET(3, &set) || CPU_COUNT(&set) < 2) return;
  CPU_CLR(3, &set);
  sched_setaffinity(0, sizeof set, &set);
}

void* writer_main(void*) {
  prctl(PR_SET_NAME, "bkn-log");
  keep_off_cpu3();
  for (;;) {
    take_drain_flag();
    drain();
    sleeping.store(1);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (published(tail.load(std::memory_order_relaxed))) {
      release_drain_flag();
      continue;
    }
    uint32_t lost = dropped.load();
    release_drain_flag();
    if (lost == 0)
      while (sleeping.load() == 1) futex(&sleeping, FUTEX_WAIT_PRIVATE, 1);
    sleeping.store(0);
  }
}

int start_writer_thread() {
  pthread_attr_t attr;
  int err = pthread_attr_init(&attr);
  if (err) return err;
  sched_param prio{};
  pthread_attr_setstacksize(&attr, 128 * 1024);
  pthread_attr_setinheritsched(&attr, PTHREAD_EXPLICIT_SCHED);
  pthread_attr_setschedpolicy(&attr, SCHED_OTHER);
  pthread_attr_setschedparam(&attr, &prio);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  err = pthread_create(&thread, &attr, writer_main, nullptr);
  pthread_attr_destroy(&attr);
  return err;
}

void wake_writer() {
  std::atomic_thread_fence(std::memory_order_seq_cst);
  if (sleeping.load() == 1 && sleeping.exchange(0) == 1) futex(&sleeping, FUTEX_WAKE_PRIVATE, 1);
}

}  // namespace

void bkn_log(const char* fmt, ...) {
  char line[kLineMax + 1];
  va_list ap;
  va_start(ap, fmt);
  int len = vsnprintf(line, sizeof line, fmt, ap);
  va_end(ap);
  if (len <= 0) return;
  if (len > kLineMax) {
    len = kLineMax;
    memcpy(line + kLineMax - 4, "...\n", 4);
  }

  uint64_t c = head.load(std::memory_order_relaxed);
  for (;;) {
    uint64_t want = free_state(c);
    uint64_t state = ring[c % kSlots].state.load(std::memory_order_acquire);
    if (state == want) {
      if (head.compare_exchange_weak(c, c + 1, std::memory_order_relaxed)) break;
    } else if (state > want) {
      c = head.load(std::memory_order_relaxed);
    } else {
      dropped.fetch_add(1);  // the slot still holds last lap's line: ring full
      return;
    }
  }
  log_slot& s = ring[c % kSlots];
  memcpy(s.text, line, size_t(len));
  s.len = uint32_t(len);
  s.state.store(free_state(c) + 1, std::memory_order_release);

  switch (writer_state.load(std::memory_order_acquire)) {
    case kWriterRunning:
      wake_writer();
      break;
    case kWriterSync:
      bklog_flush();
      break;
    default:
      break;  // waits in the ring until the writer starts
  }
}

void bklog_start() {
  if (writer_started.exchange(1)) return;
  writer_state.store(kWriterRunning, std::memory_order_release);
  int err = start_writer_thread();
  if (err == 0) return;
  writer_state.store(kWriterSync, std::memory_order_release);
  bklog_flush();
  bkn_log("bklog: writer thread failed (%d): synchronous log\n", err);
}

void bklog_flush() {
  // Another thread may hold an earlier slot it has not filled yet (preempted between its claim
  // and its publish); the drain stops there, so wait for it, or the caller's own lines stay out.
  const uint64_t end = head.load(std::memory_order_acquire);
  take_drain_flag();
  drain();
  for (int waited = 0; tail.load(std::memory_order_relaxed) < end && waited < kFlushWaitMs; ++waited) {
    release_drain_flag();
    sleep_1ms();
    take_drain_flag();
    drain();
  }
  release_drain_flag();
}

void bklog_crash_drain(const char* note) {
  int tries = 0;
  for (int expected = 0; !drain_flag.compare_exchange_strong(expected, 1, std::memory_order_acquire); expected = 0) {
    if (++tries == 100) return;
    sleep_1ms();
  }
  // the flag stays taken: the process is about to end
  int fd = log_fd >= 0 ? log_fd : safefile_open(kLogPath, kOpenFlags, kLogMode);
  if (fd < 0) return;
  uint64_t end = head.load(std::memory_order_acquire);
  for (uint64_t t = tail.load(std::memory_order_relaxed); t < end; ++t) {
    if (!published(t)) continue;
    const log_slot& s = ring[t % kSlots];
    if (write(fd, s.text, s.len) != ssize_t(s.len)) break;
  }
  if (note) write_all(fd, note, strlen(note));
  if (fd != log_fd) close(fd);
}

__attribute__((destructor)) static void lib_fini() { bklog_flush(); }
