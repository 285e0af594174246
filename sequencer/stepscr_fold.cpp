// FOLD: stand-ins for the context, view model and walker until their branches are merged; each
// answers "not ready" or "nothing".
#include "sequencer/stepscr.h"
#include "sequencer/stepscr_state.h"

int stepscr_read_event(uintptr_t, step_event*) { return 0; }
uintptr_t stepscr_track_list(const step_edit_ctx&) { return 0; }
// The 0 makes a job such as stepscr_value return before it reads the context or tick lengths,
// which stay unwritten here.
int stepscr_prologue(step_edit_ctx*, const char*, int64_t*, int64_t*) { return 0; }
// The answer is -1 because 0 is itself a valid note number.
int stepscr_pad_note(uintptr_t, int) { return -1; }
int stepscr_notes_at_step(const step_edit_ctx&, int, int, int64_t, step_event*, int) { return 0; }
int stepscr_clear_cell_notes(const step_edit_ctx&, int, int, int, int64_t) { return 0; }
int stepscr_spread_target(const step_job&, step_edit_ctx*, int64_t*, step_variant_window*, int*, int*) { return 0; }
int stepscr_count_variant_notes(uintptr_t, const step_variant_window&) { return 0; }
int stepscr_note_at_tick(uintptr_t, int, int64_t) { return 0; }
int stepscr_undo_open(uintptr_t, const char*, void*) { return 0; }
// Ends the text at once, so a caller can still pass the buffer on as a string.
const char* stepscr_undo_label(char out[64], const step_edit_ctx&, const char*, uint32_t, int) {
  out[0] = 0;
  return out;
}
void stepscr_set_variant(void*, int, int) {}
int stepscr_variant_filter(const void*, uintptr_t) { return 0; }
// Nothing is built, but the posted flag still has to drop, or it would go on reporting a pending
// refresh.
void stepscr_model_refresh(void*) { stepscr_st.refresh_posted.store(0); }
// Only valid is written; the other fields keep their old contents, so test it first.
void stepscr_model_copy_current(step_snapshot* out) { out->valid = 0; }
int stepscr_model_promote_follow(step_snapshot*, int, int) { return 0; }
step_walk stepscr_walk(uintptr_t) { return {}; }
uintptr_t stepscr_walk_next(step_walk*) { return 0; }
