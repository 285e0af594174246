// Pad Mix's effect page against the thread's 50 ms cycle: the whole frame of the page (top bar
// with the Bypass box, body, knob row with its focus frame and three cells) redrawn from a
// snapshot that changed, beside a 320 x 240 frame copy timed in the same run. Goal: below 5 %.

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "bench/goal.h"
#include "bench/bench_font.h"
#include "bench/best_time.h"
#include "core/builds/build.h"
#include "mixer/padmix/padmix_page.h"
#include "ui/text.h"

namespace {
constexpr double kCycleNs = 50e6;
}  // namespace

int main() {
  std::vector<uint32_t> frame(320 * 240, 0x123456), copy(320 * 240);
  double memcpy_ns = best_ns(2000, [&](int i) {
    frame[size_t(i) % frame.size()] = uint32_t(i);
    memcpy(copy.data(), frame.data(), frame.size() * 4);
  });
  if (!bench_font_ready()) {
    printf("padmix page redraw: no font\n");
    return 0;
  }
  padmix_page_snapshot p{};
  p.valid = 1, p.active = 1;
  snprintf(p.name, sizeof p.name, "Delay");
  snprintf(p.title, sizeof p.title, "T03 Drums  Slot 2");
  const char* names[6] = {"Time", "Feedback", "Mix", "Sync", "HP", "LP"};
  for (int k = 0; k < 6; k++) {
    p.cells[k].shown = 1;
    snprintf(p.cells[k].name, sizeof p.cells[k].name, "%s", names[k]);
    snprintf(p.cells[k].text, sizeof p.cells[k].text, "%d%%", 10 * k);
    p.cells[k].value = 0.1f * float(k);
  }
  padmix_page_draw_in din{};
  std::vector<uint32_t> top(320 * 31), body(320 * 160), knobs(320 * 40);
  double page_ns = best_ns(200, [&](int i) {
    p.active = uint32_t(i & 1);  // the Bypass box turns over: every region drawn
    din.column = i % 3;
    padmix_page_paint(top.data(), body.data(), knobs.data(), p, din, 0);
  });
  printf("padmix page redraw: %.0f ns of 50 ms: %.3f %% (goal 5 %%); %.1f frame copies\n", page_ns,
         100.0 * page_ns / kCycleNs, page_ns / memcpy_ns);
  bench_goal("padmix effect page redraw", 100.0 * page_ns / kCycleNs, "% of the cycle", 5, true);
  return 0;
}
