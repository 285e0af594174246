#include "core/peek.h"

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "core/builds/layout.h"

namespace {

constexpr uintptr_t kLowestReadable = 0x10000;

std::atomic<int> self_pid;
// /proc/self/mem, opened on the first ENOSYS from process_vm_readv (qemu-user); -1 before.
std::atomic<int> mem_fd{-1};

int own_pid() {
  int pid = self_pid.load(std::memory_order_relaxed);
  if (pid == 0) {
    pid = int(getpid());
    self_pid.store(pid, std::memory_order_relaxed);
  }
  return pid;
}

int open_mem_fallback() {
  int fd = open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  int none = -1;
  if (!mem_fd.compare_exchange_strong(none, fd)) {
    close(fd);  // another thread switched first
    return none;
  }
  return fd;
}

// Both forms report a bad address as a short read or an error, never as a fault.
ssize_t read_own(void* dst, uintptr_t src, size_t len) {
  int fd = mem_fd.load(std::memory_order_acquire);
  if (fd < 0) {
    iovec local{dst, len};
    iovec remote{reinterpret_cast<void*>(src), len};
    ssize_t n = process_vm_readv(own_pid(), &local, 1, &remote, 1, 0);
    if (n >= 0 || errno != ENOSYS) return n;
    fd = open_mem_fallback();
    if (fd < 0) return -1;
  }
  return pread(fd, dst, len, off_t(src));
}

// One call over ranges [0, n): the ranges read whole are marked; returns how many ranges the
// call settled (read, or the one that stopped it), or -1 when only the fallback can read.
int readv_own(const peek_range* r, int n, unsigned char* ok) {
  iovec local[kPeekBatch], remote[kPeekBatch];
  if (n > kPeekBatch) n = kPeekBatch;
  for (int i = 0; i < n; i++) {
    local[i] = {r[i].dst, r[i].len};
    remote[i] = {reinterpret_cast<void*>(r[i].src), r[i].len};
  }
  ssize_t got = process_vm_readv(own_pid(), local, unsigned(n), remote, unsigned(n), 0);
  if (got < 0) {
    if (errno == ENOSYS) return -1;
    ok[0] = 0;  // the first range is refused whole
    return 1;
  }
  // the kernel stops at the first range it cannot read whole
  int i = 0;
  for (size_t left = size_t(got); i < n && r[i].len <= left; i++) {
    ok[i] = 1;
    left -= r[i].len;
  }
  if (i == n) return n;
  ok[i] = 0;
  return i + 1;
}

int copy_captured(void* dst, const void* src, int op) {
  if (op == 2) memcpy(dst, src, sizeof ui_closure::captured);
  return 0;
}

}  // namespace

uint64_t peek_ptr(uintptr_t addr) {
  uint64_t v = 0;
  if (addr <= kLowestReadable || read_own(&v, addr, sizeof v) != sizeof v) return 0;
  return v;
}

uint32_t peek_u32(uintptr_t addr, uint32_t dflt) {
  uint32_t v = 0;
  if (addr <= kLowestReadable || read_own(&v, addr, sizeof v) != sizeof v) return dflt;
  return v;
}

int peek_bytes(void* dst, uintptr_t src, size_t len) {
  return read_own(dst, src, len) == ssize_t(len) ? 0 : -1;
}

int peek_ranges(const peek_range* ranges, int n, unsigned char* ok) {
  int done = 0;
  while (done < n) {
    int fd = mem_fd.load(std::memory_order_acquire);
    int settled = fd < 0 ? readv_own(ranges + done, n - done, ok + done) : -1;
    if (settled < 0) {
      if (fd < 0 && (fd = open_mem_fallback()) < 0) {
        memset(ok + done, 0, size_t(n - done));
        return int(std::count(ok, ok + n, 1));
      }
      for (; done < n; done++) {
        const peek_range& r = ranges[done];
        ok[done] = pread(fd, r.dst, r.len, off_t(r.src)) == ssize_t(r.len);
      }
      break;
    }
    done += settled;
  }
  return int(std::count(ok, ok + n, 1));
}

void peek_use_mem_fallback() {
  if (mem_fd.load() < 0) open_mem_fallback();
}

size_t peek_string(uintptr_t record, char* out, size_t size) {
  if (size == 0) return 0;
  out[0] = 0;
  uint64_t data = record ? peek_ptr(record + stock_layout::string_data) : 0;
  uint64_t length = data ? peek_ptr(record + stock_layout::string_size) : 0;
  size_t n = length < size ? size_t(length) : size - 1;
  if (!data || peek_bytes(out, data, n) != 0) {
    out[0] = 0;  // a short read leaves part of the bytes behind
    return 0;
  }
  out[n] = 0;
  return size_t(length);
}

void peek_forget_pid() {
  self_pid.store(0, std::memory_order_relaxed);
  // the inherited descriptor still shows the parent's memory
  int fd = mem_fd.exchange(-1);
  if (fd >= 0) close(fd);
}

uint32_t now_ms_at(int64_t sec, long nsec) {
  return (uint32_t(sec) * 1000u + uint32_t(nsec / 1000000)) | 1u;
}

uint32_t now_ms() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return now_ms_at(ts.tv_sec, ts.tv_nsec);
}

int64_t now_ms64() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void ui_post(stock_post_fn post, void (*invoker)(void* captured), uint64_t a, uint64_t b) {
  ui_closure c;
  memcpy(c.captured, &a, sizeof a);
  memcpy(c.captured + sizeof a, &b, sizeof b);
  c.manager = copy_captured;
  c.invoker = invoker;
  post(&c);
}
