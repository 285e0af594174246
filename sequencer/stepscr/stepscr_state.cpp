// The step screen's shared state and tables: the module state, the handler rows, the bound stock
// functions, the environment the portable files ask, the hooks the modules above fill, and the
// closures the module posts.
#include <cstring>

#include "sequencer/stepscr/stepscr.h"
#include "sequencer/stepscr/stepscr_state.h"
#include "sequencer/stepscr/stepscr_stock.h"

// Other code reaches the stock functions and the environment through atomic pointers that start at
// empty tables, so the getters return a usable reference before anything is bound. Posting takes
// its function from the table in use and wraps the invoker in a closure. The snapshot check
// compares a prepared model with the live view state.
stepscr_state stepscr_st;
stepscr_input_state stepscr_in;
stepscr_gestures stepscr_g;
step_job_handler stepscr_handlers[JOB_TYPES];

namespace {

stepscr_fns bound_fns{};
const stepscr_fns kNoFns{};
std::atomic<const stepscr_fns*> fns_now{&kNoFns};
// The table that a null stepscr_use_fns goes back to.
std::atomic<const stepscr_fns*> fns_bound{&kNoFns};

const stepscr_env kNoEnv{};
std::atomic<const stepscr_env*> env_now{&kNoEnv};

}  // namespace

const stepscr_fns& stepscr_fn() { return *fns_now.load(std::memory_order_acquire); }
void stepscr_bind_fns(const stepscr_fns* fns) {
  bound_fns = fns ? *fns : stepscr_fns{};
  fns_bound.store(&bound_fns);
  fns_now.store(&bound_fns, std::memory_order_release);
}
// Keeps the pointer, not a copy as binding does, so the given table must outlive its use.
void stepscr_use_fns(const stepscr_fns* fns) { fns_now.store(fns ? fns : fns_bound.load(), std::memory_order_release); }

void stepscr_use_env(const stepscr_env* env) { env_now.store(env ? env : &kNoEnv, std::memory_order_release); }
const stepscr_env& stepscr_env_now() { return *env_now.load(std::memory_order_acquire); }

stepscr_upper& stepscr_up() {
  static stepscr_upper up;
  return up;
}

int stepscr_closure_copy(void* dst, const void* src, int op) {
  // Other operations leave dst untouched; the payload owns nothing that needs freeing.
  if (op == 2) memcpy(dst, src, 16);
  return 0;
}

stock_filter_closure stepscr_filter_closure(const void* filter, int (*invoker)(const void* payload, uintptr_t event)) {
  stock_filter_closure c{};
  // The payload holds the filter's address, so the filter must outlive every call of the closure.
  memcpy(c.payload, &filter, sizeof filter);
  c.manager = stepscr_closure_copy;
  c.invoker = invoker;
  return c;
}

int stepscr_post(void (*invoker)(void* captured)) {
  stock_post_fn post = stepscr_fn().post_to_ui;
  if (!post) return 0;
  ui_closure c{};
  c.manager = stepscr_closure_copy;
  c.invoker = invoker;
  post(&c);
  return 1;
}

// The prepared model fits the view state the screen shows now.
int stepscr_snapshot_matches(const step_snapshot& s, int pv_page) {
  const stepscr_state& S = stepscr_st;
  if (S.view.load() == 1) {
    int index = S.tv_step_index.load();
    if (s.track_count <= 0 || index < 0 || index >= 8) return 0;
    int rows = S.tv_rows.load(), pick = s.pick_track >= 0 ? s.pick_track : S.tv_cursor.load();
    // Scrolls just far enough to make the pick the last row: pick 9 with 8 rows gives first row 2.
    int first = pick < rows ? 0 : pick - rows + 1;
    return s.page_start == S.tv_scroll.load() && s.step_ticks == kStepTicks[index] && s.rows == rows &&
           s.first_row == first;
  }
  int index = S.pv_step_index.load();
  // In zoom the model must have been built at its own Time Correct step; a bad index gives -1,
  // which no table step equals.
  int64_t step = S.zoom.load() ? s.tc_ticks : (index >= 0 && index < 8 ? kStepTicks[index] : -1);
  return s.track_count == 0 && s.page_start == pv_page * 16 && s.rows == S.rows_shown.load() && s.step_ticks == step;
}
