#include "core/crashlog.h"

#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <atomic>

#include "core/bklog.h"
#include "core/peek.h"
#include "core/safefile.h"
#include "core/ucontext_regs.h"

namespace {

constexpr uintptr_t kStockSpan = 0x8000000;
constexpr uintptr_t kLibSpan = 0x400000;
constexpr uintptr_t kWalkSpan = 1 << 20;
constexpr int kWalkLines = 24;
constexpr int kBacktraceMax = 48;
constexpr uintptr_t kAddrBits = 0x0000ffffffffffff;  // drops pointer-authentication bits

std::atomic<int> installed;
uintptr_t stock_base;
uintptr_t lib_base;
int debug_mode;

void put_hex(crash_line& b, uint64_t v) {
  char digits[16];
  int n = 0;
  do {
    digits[n++] = "0123456789abcdef"[v & 15];
    v >>= 4;
  } while (v);
  crash_put(b, "0x");
  while (n > 0 && b.len < sizeof b.text - 1) b.text[b.len++] = digits[--n];
}

void put_dec(crash_line& b, long v) {
  char digits[20];
  int n = 0;
  uint64_t u = v < 0 ? 0 - uint64_t(v) : uint64_t(v);
  do {
    digits[n++] = char('0' + u % 10);
    u /= 10;
  } while (u);
  if (v < 0) crash_put(b, "-");
  while (n > 0 && b.len < sizeof b.text - 1) b.text[b.len++] = digits[--n];
}

void put_ptr(crash_line& b, uintptr_t p) {  // as printf's %p
  if (p)
    put_hex(b, p);
  else
    crash_put(b, "(nil)");
}

// " stock <offset>", " mod <offset>" or " <address>": every code address of a report.
// The library may be loaded within the stock's span: the nearer base below the address wins.
void put_place(crash_line& b, uintptr_t addr) {
  bool in_lib = addr - lib_base < kLibSpan, in_stock = addr - stock_base < kStockSpan;
  if (in_lib && (!in_stock || lib_base > stock_base)) {
    crash_put(b, " mod ");
    put_hex(b, addr - lib_base);
  } else if (in_stock) {
    crash_put(b, " stock ");
    put_hex(b, addr - stock_base);
  } else {
    crash_put(b, " ");
    put_hex(b, addr);
  }
}

void address_line(int fd, const char* what, uintptr_t addr) {
  crash_line b;
  crash_put(b, "  ");
  crash_put(b, what);
  put_place(b, addr);
  crash_emit(fd, b);
}

void signal_line(int fd, int sig, const siginfo_t* info) {
  // only a fault raised by the kernel carries an address
  bool has_addr = info && info->si_code > 0 && (sig == SIGSEGV || sig == SIGBUS);
  char name[17] = {};
  prctl(PR_GET_NAME, name);
  crash_line b;
  crash_put(b, "signal ");
  put_dec(b, sig);
  crash_put(b, " addr ");
  put_ptr(b, has_addr ? uintptr_t(info->si_addr) : 0);
  crash_put(b, " thread \"");
  crash_put(b, name);
  crash_put(b, "\" tid ");
  put_dec(b, long(gettid()));
  crash_emit(fd, b);
}

// Frame records are {saved fp, return address}; read through peek so a bad chain cannot fault.
void frame_walk(int fd, uintptr_t fp, uintptr_t sp) {
  for (int lines = 0; lines < kWalkLines && fp % 8 == 0 && fp >= sp && fp - sp < kWalkSpan; ++lines) {
    address_line(fd, "fp", peek_ptr(fp + 8) & kAddrBits);
    uintptr_t next = peek_ptr(fp);
    if (next <= fp) break;
    fp = next;
  }
}

void backtrace_lines(int fd) {
  void* frames[kBacktraceMax];
  int n = backtrace(frames, kBacktraceMax);
  for (int i = 0; i < n; ++i) {
    uintptr_t a = uintptr_t(frames[i]) & kAddrBits;
    crash_line b;
    crash_put(b, "  #");
    put_dec(b, i);
    put_place(b, a);
    crash_emit(fd, b);
  }
}

}  // namespace

void crash_put(crash_line& b, const char* s) {
  // the last byte stays free for the newline
  while (*s && b.len < sizeof b.text - 1) b.text[b.len++] = *s++;
}

void crash_emit(int fd, crash_line& b) {
  b.text[b.len++] = '\n';
  [[maybe_unused]] ssize_t n = write(fd, b.text, b.len);  // nothing to do about a failure now
}

int crashlog_init(uintptr_t base, int debug) {
  if (installed.exchange(1)) return 0;
  stock_base = base;
  debug_mode = debug;
  Dl_info self;
  if (dladdr(reinterpret_cast<void*>(&crashlog_on_signal), &self)) lib_base = uintptr_t(self.dli_fbase);
  if (debug) {
    void* warm[2];
    backtrace(warm, 2);  // its first use loads the unwinder: not inside the handler
  }
  struct sigaction sa = {};
  sa.sa_sigaction = crashlog_on_signal;
  sa.sa_flags = SA_SIGINFO | SA_RESETHAND;
  sigemptyset(&sa.sa_mask);
  int result = 0;
  for (int sig : {SIGABRT, SIGSEGV, SIGBUS})
    if (sigaction(sig, &sa, nullptr) != 0) result = -1;
  return result;
}

void crashlog_on_signal(int sig, siginfo_t* info, void* context) {
  // never world-writable; a link or a FIFO at the name gets no report and never holds the exit up
  int fd = safefile_open("/tmp/brakmod-crash.txt", O_WRONLY | O_CREAT | O_APPEND, 0644);
  bklog_crash_drain(fd < 0 ? "crashlog: /tmp/brakmod-crash.txt is not a file that can be written, no report\n" : nullptr);
  if (fd >= 0) {
    signal_line(fd, sig, info);
    if (context) {
      interrupted_regs r = interrupted_regs_of(static_cast<const ucontext_t*>(context));
      address_line(fd, "pc", r.pc);
      if (r.has_lr) address_line(fd, "lr", r.lr & kAddrBits);
      frame_walk(fd, r.fp, r.sp);
    }
    if (debug_mode) backtrace_lines(fd);
    close(fd);
  }
  signal(sig, SIG_DFL);
  raise(sig);
}
