#include "sim/stock/project/memory.h"

#include <sys/mount.h>
#include <sys/statvfs.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sim/stock/commands.h"
#include "sim/stock/objects.h"
#include "sim/stock/project/samples.h"
#include "sim/stock/project/undo.h"

namespace {

std::atomic<double> total_bytes{2048.0 * 1024 * 1024};

double held_bytes() { return double(samples_pool_bytes() + command_history_bytes()); }

}  // namespace

STOCK void stock_memmon_update(void* monitor) {
#ifndef VAZ_STOCK_130
  if (auto* m = static_cast<VazMemoryUsageMonitor*>(monitor)) m->level = float(held_bytes() / total_bytes.load());
#else
  (void)monitor;
#endif
  asm volatile("" ::: "memory");
}

void stock_memmon_measure() {
#ifndef VAZ_STOCK_130
  stock_memmon_update(stock_object("VazMemoryUsageMonitor"));
#endif
}

namespace {

// The level the monitor holds, -1 without one.
double monitor_level() {
#ifndef VAZ_STOCK_130
  if (auto* m = static_cast<VazMemoryUsageMonitor*>(stock_object("VazMemoryUsageMonitor"))) return m->level;
#endif
  return -1;
}

// "mem-total MB": the device's memory the monitor measures against; "mem-total =L" the total at
// which what is held now reads L (a test's shortcut). "mem-total level=L" after a measure (-1
// without a monitor).
int mem_total_command(const char* args) {
  double v;
  if (args[0] == '=') {
    if (sscanf(args + 1, "%lf", &v) != 1 || v <= 0 || v > 1) return 0;
    static double level;
    level = v;
    ui_run([](void*) { total_bytes.store(held_bytes() / level); }, nullptr);
  } else {
    if (sscanf(args, "%lf", &v) != 1 || v <= 0) return 0;
    total_bytes.store(v * 1024 * 1024);
  }
  ui_run([](void*) { stock_memmon_measure(); }, nullptr);
  printf("mem-total level=%.3f\n", monitor_level());
  return 1;
}

// "mem-level": the level the monitor holds now (-1 without one).
int mem_level_command(const char*) {
  printf("mem-level %.3f\n", monitor_level());
  return 1;
}

// "data-room MB": /data (the device's own tmpfs) remounted at what it holds plus MB, so that MB
// stay free: "data-room free=N" (MiB, from statvfs).
int data_room_command(const char* args) {
  long mb;
  struct statvfs s;
  if (sscanf(args, "%ld", &mb) != 1 || mb < 1 || statvfs("/data", &s) != 0) return 0;
  unsigned long long used = (unsigned long long)(s.f_blocks - s.f_bfree) * s.f_frsize;
  char options[64];
  snprintf(options, sizeof options, "size=%llu", used + (unsigned long long)mb * 1024 * 1024);
  if (mount("tmpfs", "/data", "tmpfs", MS_REMOUNT, options) != 0 || statvfs("/data", &s) != 0) {
    printf("data-room failed: %s\n", strerror(errno));
    return 1;
  }
  printf("data-room free=%llu\n", (unsigned long long)s.f_bavail * s.f_frsize >> 20);
  return 1;
}

}  // namespace

const sim_command memory_commands[] = {{"mem-total", mem_total_command},
                                       {"mem-level", mem_level_command},
                                       {"data-room", data_room_command},
                                       {nullptr, nullptr}};
