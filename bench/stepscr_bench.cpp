// The step screen's recurring costs over a project laid out as the stand-in lays it out (event
// lists are libstdc++ ordered trees of 56-byte records): the UI-thread model refresh, which builds
// the shown page and the follow page, for a dense Pad View (768 cells a page) and Track Views of
// 16 tracks of 1,000 and of 10,000 notes, as shares of the thread's 30 ms cycle, with the safe
// reads and the system calls each event record costs; and the quiet cycle of the screen thread
// (nothing changed) as a multiple of one memcpy of the model. Goals: bench/README.md.
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "bench/goal.h"
#include "bench/safe_reads.h"
#include "core/builds/layout.h"
#include "core/context.h"
#include "core/peek.h"
#include "core/padroute.h"
#include "core/settings.h"
#include "sequencer/stepscr/stepscr.h"
#include "sequencer/stepscr/stepscr_state.h"
#include "sequencer/stepscr/stepscr_stock.h"
#include "sequencer/stepscr/stepscr_walk.h"
#include "tests/event_tree.h"

namespace L = stock_layout;

namespace {

constexpr double kCycleNs = 30e6;

double now_ns() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return 1e9 * double(ts.tv_sec) + double(ts.tv_nsec);
}

template <size_t N>
struct object {
  alignas(8) unsigned char bytes[N] = {};
  uintptr_t at() const { return uintptr_t(bytes); }
  template <class T>
  void put(size_t offset, T v) {
    memcpy(bytes + offset, &v, sizeof v);
  }
};

struct track {
  object<128> obj;
  object<2048> program;
  object<256> pads[128];
  uintptr_t pad_list[128];
  test_list list;
};

struct project_world {
  uintptr_t drum_vtable[2] = {0x1234, 0};
  object<64> app;
  object<256> project, sequence, controller, padbank, bank, timesig;
  int32_t signature[4] = {4, 960, 0, 0};
  uintptr_t track_list[16] = {};
  std::vector<std::unique_ptr<track>> tracks;

  explicit project_world(int count) {
    padroute_use({[](uintptr_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t) {},
                  uintptr_t(drum_vtable)});
    app.put(L::app_project, project.at());
    project.put(L::project_current_sequence, sequence.at());
    project.put<int32_t>(L::project_sequence_count, 1);
    sequence.put<int64_t>(L::sequence_loop_start, -1);
    sequence.put<int64_t>(L::sequence_loop_end, -1);
    sequence.put(L::sequence_timesig, timesig.at());
    timesig.put(L::timesig_begin, uintptr_t(signature));
    timesig.put(L::timesig_end, uintptr_t(signature) + L::tsentry_size);
    padbank.put(L::padbank_bank, bank.at());
    controller.put<int64_t>(L::stepedit_step_ticks, 240);
    controller.put<int64_t>(L::stepedit_seq_ticks, 4 * 3840);
    for (int i = 0; i < count; i++) {
      tracks.push_back(std::make_unique<track>());
      track& t = *tracks.back();
      t.obj.put(L::track_program, t.program.at());
      t.program.put(0, uintptr_t(drum_vtable));
      for (int p = 0; p < 128; p++) {
        t.pad_list[p] = t.pads[p].at();
        t.program.put<int32_t>(L::program_pad_notes + 4 * size_t(p), 36 + p < 128 ? 36 + p : 128);
      }
      t.program.put(L::program_pads_begin, uintptr_t(t.pad_list));
      t.program.put(L::program_pads_end, uintptr_t(t.pad_list + 128));
      track_list[i] = t.obj.at();
    }
    project.put(L::project_tracks, uintptr_t(track_list));
    project.put(L::project_tracks + 8, uintptr_t(track_list + count));
    project.put(L::project_current_track, tracks[0]->obj.at());
    controller.put(L::stepedit_list, tracks[0]->list.addr());
    padroute_on_load(app.at(), 0, 0, 0, 0, 0, 0, 0);
  }
};

project_world* world_now;

}  // namespace

uintptr_t context_stepedit_object() { return world_now ? world_now->controller.at() : 0; }
uintptr_t context_padbank_object() { return world_now ? world_now->padbank.at() : 0; }
int context_step_edit_active() { return world_now != nullptr; }

namespace {

void bind(project_world& w) {
  world_now = &w;
  static stepscr_fns f{};
  f.event_list = [](uintptr_t, uintptr_t t, int) -> uintptr_t {
    for (auto& tr : world_now->tracks)
      if (tr->obj.at() == t) return tr->list.addr();
    return 0;
  };
  f.pad_in_use = [](uintptr_t, int pad) { return int(pad < 16); };
  f.post_to_ui = [](ui_closure*) {};  // the bench runs the refresh itself
  stepscr_use_fns(&f);
}

// The best of five rounds of n calls, in ns per call.
template <class F>
double best_of(int n, F&& run) {
  double best = 1e30;
  for (int round = 0; round < 5; round++) {
    double t0 = now_ns();
    for (int i = 0; i < n; i++) run();
    best = std::min(best, (now_ns() - t0) / n);
  }
  return best;
}

// The lists an edit changes before each refresh "after an edit": their stamps moved, as the
// stock's change signal moves them.
std::vector<uintptr_t> edited;
void edit() {
  for (uintptr_t list : edited) stepscr_list_changed(list);
}

// A refresh with the transport running on page 0, so the follow page is built too: after an edit
// of the `edited` lists, or quiet (nothing changed since the last one); its safe reads and system
// calls counted per event record read (each record a tree node read whole).
double refresh_ns(const char* what, bool quiet, double* reads_per_record, double* calls_per_record) {
  stepscr_st.position.store(100);
  stepscr_st.follow_hold.store(0);
  settings_set_follow_playhead(1);
  stepscr_model_refresh(nullptr);
  if (!quiet) edit();
  long reads = safe_reads, calls = safe_read_calls;
  int64_t before = stepscr_walk_records;
  stepscr_model_refresh(nullptr);
  long records = long(stepscr_walk_records - before);
  reads = safe_reads - reads, calls = safe_read_calls - calls;
  double ns = quiet ? best_of(20, [] { stepscr_model_refresh(nullptr); }) : best_of(20, [] {
    edit();
    stepscr_model_refresh(nullptr);
  });
  step_snapshot* s = new step_snapshot;
  stepscr_model_copy_current(s);
  *reads_per_record = records ? double(reads) / double(records) : 0;
  *calls_per_record = records ? double(calls) / double(records) : 0;
  const char* when = quiet ? "quiet" : "after an edit";
  printf("%s, %s: %d cells a page, refresh (this page and the follow page) %.0f us: %.2f %% of the 30 ms cycle\n",
         what, when, s->cell_count, ns / 1000, 100 * ns / kCycleNs);
  printf("%s, %s: %ld event records read, %ld safe reads (%.3f a record), %ld system calls (%.4f a record)\n", what,
         when, records, reads, *reads_per_record, calls, *calls_per_record);
  delete s;
  return ns;
}

// Every figure of a view against its goals: the refresh after an edit of every shown list (the
// walks read them whole), its reads per record, and the quiet refresh.
void view_goals(const char* what, double share_goal, double quiet_goal) {
  char name[96];
  double reads, calls, quiet_reads, quiet_calls;
  double ns = refresh_ns(what, false, &reads, &calls);
  snprintf(name, sizeof name, "stepscr %s refresh after an edit", what);
  bench_goal(name, 100 * ns / kCycleNs, "% of the cycle", share_goal, true);
  snprintf(name, sizeof name, "stepscr %s safe reads per record", what);
  bench_goal(name, reads, "", 1, false);
  snprintf(name, sizeof name, "stepscr %s system calls per record", what);
  bench_goal(name, calls, "", 0.1, false);
  ns = refresh_ns(what, true, &quiet_reads, &quiet_calls);
  snprintf(name, sizeof name, "stepscr %s quiet refresh", what);
  bench_goal(name, 100 * ns / kCycleNs, "% of the cycle", quiet_goal, true);
}

void track_view(int notes, double share_goal) {
  project_world w(16);
  bind(w);
  edited.clear();
  for (auto& t : w.tracks) {
    for (int i = 0; i < notes; i++) t->list.add(test_note(int64_t(i) * 15, 36 + i % 4));
    edited.push_back(t->list.addr());
  }
  stepscr_st.view.store(1);
  stepscr_st.tv_rows.store(16);
  char what[64];
  snprintf(what, sizeof what, "Track View 16 x %d", notes);
  view_goals(what, share_goal, share_goal);
}

// 16 drum tracks of a beat (a note every 480 ticks on four pads over 32 bars) and on the first
// track a volume lane of 25,000 points, one every 120 ticks as the ramps write them (781 bars),
// in Track View (view 1) or in Pad View over the lane's track (view 0). After an edit of the
// lane's track its list is read whole again.
void lane_view(int view) {
  project_world w(16);
  bind(w);
  for (auto& t : w.tracks)
    for (int i = 0; i < 256; i++) t->list.add(test_note(int64_t(i) * 480, 36 + i % 4));
  for (int i = 0; i < 25000; i++) w.tracks[0]->list.add(test_point(int64_t(i) * 120, 7, 257));
  edited = {w.tracks[0]->list.addr()};
  stepscr_st.view.store(view);
  stepscr_st.tv_rows.store(16);
  const char* what = view ? "Track View 16 tracks + a 25000-point lane" : "Pad View over a 25000-point lane";
  char name[96];
  double reads, calls;
  double ns = refresh_ns(what, false, &reads, &calls);
  snprintf(name, sizeof name, "stepscr %s refresh after an edit", what);
  bench_goal(name, 100 * ns / kCycleNs, "% of the cycle", 10, true);
  ns = refresh_ns(what, true, &reads, &calls);
  snprintf(name, sizeof name, "stepscr %s quiet refresh", what);
  bench_goal(name, 100 * ns / kCycleNs, "% of the cycle", 1, true);
}

}  // namespace

int main() {
  stepscr_list_signal(1);  // the stock's change signal, as To Seq's hooks take it
  {
    static test_event r = test_note(0, 36);
    static unsigned char out[L::ev_size];
    double ns = best_of(20000, [] { peek_bytes(out, uintptr_t(r.b), sizeof out); });
    printf("one safe read of a 56-byte record: %.0f ns (%.2f %% of the cycle per thousand)\n", ns,
           100 * 1000 * ns / kCycleNs);
  }
  // Pad View: 16 rows of 16 steps, three notes a step each far enough apart to stay three cells,
  // over the four pages of a four-bar sequence.
  {
    project_world w(1);
    bind(w);
    for (int64_t step = 0; step < 64; step++)
      for (int row = 0; row < 16; row++)
        for (int k = 0; k < 3; k++) w.tracks[0]->list.add(test_note(step * 240 + k * 80, 36 + row));
    stepscr_st.view.store(0);
    edited = {w.tracks[0]->list.addr()};
    view_goals("Pad View", 5, 5);
  }
  track_view(1000, 10);
  track_view(10000, 100);
  lane_view(1);
  lane_view(0);
  // The quiet cycle: the screen shown, the dense Pad View drawn once, then nothing changes.
  {
    project_world w(1);
    bind(w);
    for (int64_t step = 0; step < 64; step++)
      for (int row = 0; row < 16; row++)
        for (int k = 0; k < 3; k++) w.tracks[0]->list.add(test_note(step * 240 + k * 80, 36 + row));
    stepscr_st.view.store(0);
    stepscr_st.position.store(-1);
    static stepscr_env env{};
    env.now_us = [] { return int64_t(now_ns() / 1000); };
    env.step_edit_screen = [] { return uintptr_t(0x1000); };
    env.step_edit_active = [] { return 1; };
    env.overlay_update = [](int, const uint32_t*, int) { return 0; };
    env.step_line = [] { return 1; };
    stepscr_use_env(&env);
    stepscr_thread_cycle();  // opens fresh
    stepscr_model_refresh(nullptr);
    for (int i = 0; i < 3; i++) stepscr_thread_cycle();  // drawn
    double cycle = best_of(2000, [] { stepscr_thread_cycle(); });
    static step_snapshot a, b;
    memset(&a, 1, sizeof a);
    double copy = best_of(2000, [] {
      step_snapshot* to = &b;
      asm volatile("" : "+r"(to) : : "memory");
      memcpy(to, &a, sizeof a);
      asm volatile("" : : "r"(to) : "memory");
    });
    printf("quiet cycle: %.1f us, %.2f memcpy's of the %zu-byte model (goal at most 3)\n", cycle / 1000, cycle / copy,
           sizeof(step_snapshot));
    bench_goal("stepscr quiet cycle", cycle / copy, "memcpy's of the model", 3, false);
  }
  return 0;
}
