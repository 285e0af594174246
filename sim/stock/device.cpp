// Codec and surface words the audio and light code read.
#include <cstdio>

#include "sim/stock/commands.h"
#include "sim/stock/stock.h"

extern "C" const volatile uint32_t stock_i2s_playback_buffer[2];

// TAP TEMPO light level for the beat, from the per-beat table.
STOCK int stock_tap_light_level(const uint8_t* per_beat, long beat) {
  int level;
  asm volatile(
      ".global stock_tapled_site\n"
      "stock_tapled_site:\n"
      "  ldrb %w0, [%1, %2]\n"
      : "=r"(level)
      : "r"(per_beat), "r"(beat));
  return level;
}

// A fault inside stock code, for the crash report.
STOCK void stock_fault(volatile int* where) { *where = 1; }

void device_dump() {
  static const uint8_t per_beat[4] = {127, 40, 40, 40};
  printf("i2s frames=%u periods=%u\n", stock_i2s_playback_buffer[0], stock_i2s_playback_buffer[1]);
  printf("tap level=%d\n", stock_tap_light_level(per_beat, 0));
}

extern "C" char __executable_start[];

static int crash_command(const char*) {
  printf("crash in stock_fault at stock 0x%lx\n", uintptr_t(stock_fault) - uintptr_t(__executable_start));
  fflush(stdout);
  stock_fault(nullptr);
  return 1;
}

const sim_command device_commands[] = {{"crash", crash_command}, {nullptr, nullptr}};
