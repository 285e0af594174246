// Pad Mix's thread against its 50 ms cycle: an idle cycle (Pad Mix closed, nothing shown: a few
// reads of the mode words and the screen queries), a full strip redraw (top bar, body, knob row),
// the seven effect-group icons (the list draws one a row) and the model's refresh (the view
// record built from the stock and copied under the view mutex), each beside a 320 x 240 frame
// copy timed in the same run. Goals: the idle cycle below 0.1 % of the cycle, the strip redraw
// below 5 %, a refresh below 1 %.

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "bench/goal.h"
#include "bench/bench_font.h"
#include "bench/best_time.h"
#include "bench/safe_reads.h"
#include "core/builds/build.h"
#include "core/builds/layout.h"
#include "core/uithread.h"
#include "mixer/fxfilter.h"
#include "mixer/padmix/padmix_screen.h"
#include "mixer/padmix/padmix_state.h"
#include "tests/mixer/padmix/padmix_world.h"
#include "ui/text.h"

namespace {

constexpr double kCycleNs = 50e6;
alignas(8) uint8_t mm_bytes[64];
int reads;

int screen_query() { return ++reads, 1; }
int64_t now() { return 0; }
int painted(int) { return ++reads, 0; }
int update(int, const uint32_t*, int) { return 0; }

// One refresh of the level over a project of 16 drum tracks whose current track holds four
// effects, a master of eight slots (four hidden) and two submixes; its time and safe reads.
void refresh_bench(double memcpy_ns) {
  using namespace padmix_world;
  world w;
  uintptr_t current = 0;
  for (int i = 0; i < 16; i++) {
    char name[16];
    snprintf(name, sizeof name, "Drums %d", i + 1);
    uintptr_t t = w.add_track(name, true);
    if (i == 6) current = t;
  }
  w.select(current);
  uintptr_t chain = w.chain_of(w.program_of(current));
  const fx_kind kinds[4] = {fx_kind::delay, fx_kind::color_comp_lower, fx_kind::long_name, fx_kind::pad_fx};
  for (int slot = 0; slot < 4; slot++) w.load(chain, slot, kinds[slot]);
  uintptr_t master = w.chain_of(w.master.at());
  w.chain_count(master, 8);
  for (int slot = 0; slot < 8; slot++) w.load(master, slot, kinds[slot % 4]);
  w.add_submixes(2);
  for (int level : {PM_TRACK, PM_MASTER}) {
    padmix_st().level = level;
    padmix_refresh();
    safe_reads = 0;
    double ns = best_ns(2000, [](int) { padmix_refresh(); });
    printf("padmix refresh (%s level): %.0f ns (%ld safe reads) of 50 ms: %.4f %% (goal 1 %%); %.2f frame copies\n",
           padmix_level_name(level), ns, safe_reads / (7 * 2000), 100.0 * ns / kCycleNs, ns / memcpy_ns);
    char name[64];
    snprintf(name, sizeof name, "padmix refresh, %s level", padmix_level_name(level));
    bench_goal(name, 100.0 * ns / kCycleNs, "% of the cycle", 1, true);
  }
}

}  // namespace

int main() {
  ui_thread_claim();  // the refresh runs on the UI thread only
  uint32_t base = 8360, top = 12416;
  memcpy(mm_bytes + stock_layout::modes_current, &base, 4);
  memcpy(mm_bytes + stock_layout::modes_top, &top, 4);
  static const padmix_screen_stock s{nullptr, nullptr, nullptr, screen_query, screen_query, nullptr, now,
                                     nullptr, nullptr, nullptr, nullptr,      nullptr,      nullptr, nullptr,
                                     nullptr, painted, update,  nullptr,      nullptr, nullptr};
  padmix_screen_use(&s);
  padmix_st().mode_manager = uintptr_t(mm_bytes);
  std::vector<uint32_t> frame(320 * 240, 0x123456), copy(320 * 240);
  double memcpy_ns = best_ns(2000, [&](int i) {
    frame[size_t(i) % frame.size()] = uint32_t(i);
    memcpy(copy.data(), frame.data(), frame.size() * 4);
  });
  padmix_cycle();
  reads = 0;
  double idle_ns = best_ns(20000, [](int) { padmix_cycle(); });
  int per_cycle = reads / (7 * 20000);
  printf("padmix idle cycle: %.0f ns (%d screen queries) of 50 ms: %.5f %% (goal 0.1 %%); frame copy %.0f ns\n", idle_ns,
         per_cycle, 100.0 * idle_ns / kCycleNs, memcpy_ns);
  bench_goal("padmix idle cycle", 100.0 * idle_ns / kCycleNs, "% of the cycle", 0.1, true);
  refresh_bench(memcpy_ns);

  std::vector<uint32_t> rows(320 * 160);
  fxfilter_icon(rows.data(), 320, 160, 0, 40, 1, 4, 44, 0xFFFFFF);  // the masks are made at first use
  double icons_ns = best_ns(2000, [&](int) {
    for (int g = 1; g <= kFxGroups; g++) fxfilter_icon(rows.data(), 320, 160, 0, 40, g, 40 * (g - 1), 44, 0xFFFFFF);
  });
  printf("padmix group icons: %.0f ns for all %d of 50 ms: %.5f %%; %.2f frame copies\n", icons_ns, kFxGroups,
         100.0 * icons_ns / kCycleNs, icons_ns / memcpy_ns);

  if (!bench_font_ready()) {
    printf("padmix strip redraw: no font\n");
    return 0;
  }
  padmix_view v{};
  v.level = PM_TRACK, v.slot_count = 4, v.gain = 0.8f, v.volume = 0.6f, v.out_zone = 0.3f, v.group = 2;
  v.group_count = 8, v.midi_channel = 1, v.inputs_on = -1;
  snprintf(v.title, sizeof v.title, "Track 03 Drums");
  snprintf(v.out_name, sizeof v.out_name, "Master");
  for (int i = 0; i < 3; i++) v.slots[i] = {1, i != 1, 0x44454c59, "Delay Tape"};
  padmix_draw_in din{};
  din.row = 1, din.knobfx_slot = -1;
  std::vector<uint32_t> top_px(320 * 31), body(320 * 160), knobs(320 * 40);
  double strip_ns = best_ns(200, [&](int i) {
    din.row = i & 3;
    padmix_draw_top(top_px.data(), v, din);
    padmix_draw_body(body.data(), v, din);
    padmix_draw_knobs(knobs.data(), v, din);
  });
  printf("padmix strip redraw: %.0f ns of 50 ms: %.3f %% (goal 5 %%); %.1f frame copies\n", strip_ns,
         100.0 * strip_ns / kCycleNs, strip_ns / memcpy_ns);
  bench_goal("padmix strip redraw", 100.0 * strip_ns / kCycleNs, "% of the cycle", 5, true);
  return 0;
}
