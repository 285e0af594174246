/*
 * Defines process_vm_readv in place of the C library's: it adds to both counters, then makes the
 * system call, so failed reads count too.
 */
#include "bench/safe_reads.h"

#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

long safe_reads, safe_read_calls;

extern "C" ssize_t process_vm_readv(pid_t pid, const struct iovec* local, unsigned long liovcnt,
                                    const struct iovec* remote, unsigned long riovcnt, unsigned long flags) {
  safe_reads += long(riovcnt);
  safe_read_calls++;
  return syscall(SYS_process_vm_readv, pid, local, liovcnt, remote, riovcnt, flags);
}
