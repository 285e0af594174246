// The mixer views on the Pad Mix thread and the stock UI thread, on the unit tests' stock world:
// a Ch. Mixer frame whose meters did not change (nine strips, a TrueType font) against a copy of
// the snapshot, timed in the same run (goal: at most 3 copies); and a Pad Mixer
// refresh of 128 listed pads that neither rebuilds the list nor rescans the notes, as a share of
// the Pad Mix thread's 50 ms cycle (goal: below 0.5 %). Best of seven rounds each.

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "bench/bench_font.h"
#include "bench/best_time.h"
#include "bench/goal.h"
#include "core/builds/build.h"
#include "mixer/mixview/mixview.h"
#include "tests/mixer/mixmeter/mixmeter_world.h"
#include "ui/text.h"

namespace {

using namespace mixmeter_world;
constexpr double kCycleNs = 50e6;

double ns_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
}

// A Ch. Mixer of the input, seven tracks and the master with meters that stay put.
void frame_figures() {
  world w;
  w.master = &w.add_program(false);
  w.input = &w.add_program(false);
  for (int i = 0; i < 7; i++) {
    track& t = w.add_track("Track " + std::to_string(i + 1));
    w.note(t, 40);
    t.prog->chan().put(kProgramChannel + kUsers + 4, 0.25f);  // a peak, the same every frame
  }
  mixview_forget();
  bool shown[3] = {};
  for (int i = 0; i < 8; i++) w.refresh(1), mixview_frame(1, 0, "Pad", 0, 0, shown);
  static mixer_snapshot copy;
  // the timed frames meet what a Pad Mix cycle meets: a refresh of unchanged meters publishes
  // nothing new, so the frame's copy stays the published one
  uint32_t seen = mixmeter_snapshot_since(&copy, 0);
  w.refresh(1);
  if (mixmeter_snapshot_since(&copy, seen) != seen) printf("mixview: an unchanged refresh moved the snapshot\n");
  double copy_ns = best_ns(2000, [&](int) { mixmeter_snapshot(&copy); });
  double frame_ns = best_ns(2000, [&](int) { mixview_frame(1, 0, "Pad", 0, 0, shown); });
  printf("mixview frame, meters unchanged (%d strips): %.0f ns, snapshot copy %.0f ns: %.2f copies\n", copy.count,
         frame_ns, copy_ns, frame_ns / copy_ns);
  bench_goal("mixview unchanged frame", frame_ns / copy_ns, "snapshot copies", 3, false);
  mixview_forget();
}

// The Pad Mixer on a track whose 128 pads all hold a sample and a note in the sequence.
void refresh_figures() {
  world w;
  w.master = &w.add_program(false);
  track& t = w.add_track("Kit");
  for (int pad = 0; pad < 128; pad++) {
    t.prog->notes[pad] = pad;
    t.prog->in_use[pad] = true;
    w.note(t, pad, pad * 10);
  }
  w.selected = 0;
  for (int i = 0; i < 3; i++) w.refresh(2);
  static mixer_snapshot s;
  mixmeter_snapshot(&s);
  // only the refreshes that keep their list and their notes are timed
  double plain_ns = 1e30;
  for (int round = 0; round < 7; round++) {
    double sum = 0;
    int timed = 0;
    for (int i = 0; i < 500; i++) {
      int n = mixmeter_refresh_count();
      auto t0 = std::chrono::steady_clock::now();
      mixmeter_refresh();
      double ns = ns_since(t0);
      if (n % 10 != 0) sum += ns, timed++;
    }
    plain_ns = std::min(plain_ns, sum / timed);
  }
  printf("mixmeter Pad Mixer refresh (%d pads listed), no rebuild or rescan: %.0f ns of 50 ms: %.4f %%\n", s.count,
         plain_ns, 100.0 * plain_ns / kCycleNs);
  bench_goal("mixmeter 128-pad refresh", 100.0 * plain_ns / kCycleNs, "% of the cycle", 0.5, true);
}

}  // namespace

// No stock Message popup here; in the library the object locator answers.
int context_message_active() { return 0; }

int main() {
  if (!bench_font_ready()) {
    printf("mixview: no font\n");
    return 0;
  }
  frame_figures();
  refresh_figures();
  return 0;
}
