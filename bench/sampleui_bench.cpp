// The Split screen's and the Tail page's threads, per cycle. Split (100 ms): the chooser page with
// a ready estimate and the running page drawn into the 320 x 231 buffer, each with the compare
// against the last buffer that decides whether the regions are updated; goal below 5 % of the
// cycle. Tail (50 ms), idle (the Sample screen at another B1 page): the safe reads of the page and
// label checks, the shown values and the marker that stays off; goal below 0.1 % of the cycle.

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "bench/bench_font.h"
#include "bench/best_time.h"
#include "bench/goal.h"
#include "core/builds/build.h"
#include "core/builds/layout.h"
#include "core/peek.h"
#include "sample/splitui.h"
#include "sample/tail.h"
#include "ui/text.h"

namespace {
namespace L = stock_layout;
constexpr double kSplitCycleNs = 100e6, kTailCycleNs = 50e6;

splitui_view ready_view() {
  splitui_view v{};
  v.stems = 15, v.quality = 0, v.merge = 0, v.cursor = 1, v.phase = kSplitIdle, v.valid = 1;
  split_check& c = v.estimate;
  c.why = 0, c.seconds = 72, c.threads = 3, c.estimate = 72, c.free_ram = 2000, c.ram_need = 800, c.fast_fits = 1;
  c.outputs = 4, c.track = 1, c.pad = 0;
  const int32_t pads[4] = {5, 6, 7, 8}, masks[4] = {2, 4, 1, 8};
  memcpy(c.pads, pads, sizeof pads);
  memcpy(c.masks, masks, sizeof masks);
  snprintf(c.name, sizeof c.name, "Loop 120 BPM");
  v.started = c;
  return v;
}

double split_cycle_ns(const splitui_view& v) {
  static std::vector<uint32_t> page(kSplituiW * kSplituiH), last(kSplituiW * kSplituiH);
  static int changed;
  double ns = best_ns(50, [&](int) {
    splitui_draw(page.data(), v);
    if (memcmp(page.data(), last.data(), page.size() * 4) != 0) {
      memcpy(last.data(), page.data(), page.size() * 4);
      changed++;
    }
  });
  return ns;
}

// A Sample screen in memory as the stock lays it out: its B1 row at page 1 with three labels.
alignas(8) unsigned char smode[4096], row[512], labels[3 * L::stock_string_size];

template <class T>
void put(unsigned char* at, size_t offset, T v) {
  memcpy(at + offset, &v, sizeof v);
}
}  // namespace

int main() {
  if (!bench_font_ready()) {
    printf("sampleui: no font\n");
    return 0;
  }
  bool ok = true;
  splitui_view chooser = ready_view();
  double ns = split_cycle_ns(chooser);
  printf("Split chooser page, drawn and compared: %.0f ns = %.3f %% of 100 ms (goal: below 5 %%)\n", ns,
         100 * ns / kSplitCycleNs);
  ok &= bench_goal("Split chooser page draw", 100 * ns / kSplitCycleNs, "% of 100 ms", 5, true);
  splitui_view running = chooser;
  running.phase = kSplitSplitting;
  running.progress = {kSplitSplitting, 30, 100, "", 0};
  running.left_s = 40, running.bar = 120;
  ns = split_cycle_ns(running);
  printf("Split running page, drawn and compared: %.0f ns = %.3f %% of 100 ms (goal: below 5 %%)\n", ns,
         100 * ns / kSplitCycleNs);
  ok &= bench_goal("Split running page draw", 100 * ns / kSplitCycleNs, "% of 100 ms", 5, true);

  put(smode, L::smode_b1, uintptr_t(row));
  put(row, L::b1row_page, int32_t(1));
  put(row, L::b1row_labels_begin, uintptr_t(labels));
  put(row, L::b1row_labels_end, uintptr_t(labels + sizeof labels));
  const tail_geometry g{441000, 44100, 0, 88200, 0, 14, 82, 292, 114, 14, 306};
  static int sink;
  ns = best_ns(20000, [&](int) {
    uintptr_t r = peek_ptr(uintptr_t(smode) + L::smode_b1);
    uintptr_t begin = peek_ptr(r + L::b1row_labels_begin), end = peek_ptr(r + L::b1row_labels_end);
    int labels_n = int((end - begin) / L::stock_string_size);
    int page = int32_t(peek_u32(peek_ptr(uintptr_t(smode) + L::smode_b1) + L::b1row_page, uint32_t(-1)));
    int64_t t = now_ms64();
    const float s = t >= 0 ? 0.3f : -1.0f, l = 0.5f;
    tail_marker m = tail_marker_of(g, s, l);
    sink += labels_n + page + (page == 3 && m.x >= 0);
  });
  printf("Tail page thread, idle cycle (page closed): %.0f ns = %.4f %% of 50 ms (goal: below 0.1 %%)\n", ns,
         100 * ns / kTailCycleNs);
  ok &= bench_goal("Tail idle cycle", 100 * ns / kTailCycleNs, "% of 50 ms", 0.1, true);
  return ok ? 0 : 1;
}
