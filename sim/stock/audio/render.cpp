// The stock render engine's progress report: the engine calls it from its own thread with its
// status (low byte 2: a write error), the frames written and the fraction done.
#include <atomic>
#include <cstdint>

#include "sim/stock/stock.h"

struct RenderEngine;

namespace {
std::atomic<int> reports{0};
}

STOCK int stock_render_report(RenderEngine* engine, int status, int value, float fraction) {
  (void)engine, (void)value, (void)fraction;
  reports.fetch_add(1);
  return status & 0xff;
}
