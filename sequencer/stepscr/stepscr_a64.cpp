// The step screen on the device: its stock functions bound, the locator's and the screen's
// answers it asks, its places in the input chains, the compositor and the side-file hooks, its
// regions, and its thread.
#include <stdlib.h>
#include <time.h>

#include <cstring>

#include "core/a64.h"
#include "core/builds/build.h"
#include "core/context.h"
#include "core/dispatch.h"
#include "core/peek.h"
#include "core/regions.h"
#include "core/sidecar.h"
#include "core/synth.h"
#include "core/thread.h"
#include "core/uipost.h"
#include "sequencer/faderstep.h"
#include "sequencer/stepscr/stepscr.h"
#include "sequencer/stepscr/stepscr_automate.h"
#include "sequencer/stepscr/stepscr_state.h"
#include "sequencer/stepscr/stepscr_stock.h"
#include "ui/btnled.h"
#include "ui/knobval.h"
#include "ui/ktake.h"
#include "ui/overlay.h"
#include "ui/padled.h"
#include "ui/shortcuts.h"
#include "ui/text.h"

namespace {

// Nothing here runs until stepscr_init is called. It fills two tables, one of stock function
// pointers and one of calls into other modules, and hands both over before anything can use them.
// The grid region is placed first, because its size goes into the second table. The input chains
// and hooks are joined next, and the thread is started last, so the thread finds the tables,
// region and hooks ready.
constexpr size_t kThreadStack = 256 * 1024;

// The size is part of the calling convention: on AArch64 a struct over 16 bytes is returned
// through a buffer whose address the caller passes in x8. Declared at 16 bytes or less, the result
// would be expected in registers and the call would go wrong.
struct group_record {
  unsigned char bytes[24];
};
group_record (*stock_begin)(uintptr_t manager, const void* name, const void* second);

// The stock returns the group record by value; the table hands it back through a pointer.
void begin(void* record, uintptr_t manager, const void* name, const void* second) {
  // The record must have room for 24 bytes. Copying with memcpy asks nothing of its type or
  // alignment.
  group_record r = stock_begin(manager, name, second);
  memcpy(record, &r, sizeof r);
}

// Microseconds from a clock that setting the wall time does not move, so differences between two
// readings hold. For example, 2 s and 500000000 ns give 2500000. The cast comes before the
// multiplication to keep it in 64 bits.
int64_t monotonic_us() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// Step Edit opens these over itself: the grid stays open under them.
constexpr stock_class kExempt[kExemptScreens] = {
    VT_SampleSelectScreen, VT_MidiConfigScreen, VT_ProjectSaveLoadScreen, VT_ResampleScreen,
    VT_PadFxScreen,        VT_SaveSampleScreen, VT_TempoScreen,           VT_ListEditScreen,
};

// The erase filter test is called straight, so only an entry the stock still begins itself.
bool own_prologue(uintptr_t base, stock_sym s) {
  // Asked first, so that no address is worked out or read for a function this build lacks.
  if (!stock_has(s)) return false;
  // The first instruction must be one of the two usual function openings. With any other word
  // there, such as a branch placed over the entry, the answer is false and the pointer is left
  // unbound.
  uint32_t first = peek_u32(stock_addr(base, s), 0);
  return first == A64_PACIASP || first == A64_BTI_C;
}

void bind_stock(uintptr_t base) {
  // Static, so the address passed on below outlives this call, and entries that are never bound
  // start as null.
  static stepscr_fns f;
  f.post_to_ui = uipost_fn();
  stock_bind(f.set_pad_bank, base, SYM_stock_set_pad_bank);
  stock_bind(f.event_list, base, SYM_stock_event_list);
  stock_bind(f.sequence_at, base, SYM_stock_sequence_at);
  stock_bind(f.pad_in_use, base, SYM_stock_pad_in_use);
  stock_bind(f.stepedit_locate, base, SYM_stock_stepedit_locate);
  stock_bind(f.stepedit_select_pad, base, SYM_stock_stepedit_select_pad);
  stock_bind(f.stepedit_delete, base, SYM_stock_stepedit_delete);
  stock_bind(f.add_event, base, SYM_stock_add_event);
  stock_bind(f.replace_event, base, SYM_stock_replace_event);
  stock_bind(f.set_note_tune, base, SYM_stock_set_note_tune);
  stock_bind(f.set_note_variation, base, SYM_stock_set_note_variation);
  stock_bind(f.release_ref, base, SYM_stock_release_ref);
  stock_bind(f.set_time_correct, base, SYM_stock_set_time_correct);
  stock_bind(f.erase_events, base, SYM_stock_erase_events);
  if (own_prologue(base, SYM_stock_erase_filter_match)) stock_bind(f.erase_filter_match, base, SYM_stock_erase_filter_match);
  stock_bind(f.edit_events, base, SYM_stock_edit_events);
  stock_bind(f.evset_insert, base, SYM_stock_evset_insert);
  stock_bind(f.evset_find, base, SYM_stock_evset_find);
  stock_bind(f.evset_free, base, SYM_stock_evset_free);
  stock_bind(f.event_copy, base, SYM_stock_event_copy);
  stock_bind(f.event_push, base, SYM_stock_event_push);
  stock_bind(f.event_pairs_free, base, SYM_stock_event_pairs_free);
  stock_bind(f.string_make, base, SYM_stock_string_make);
  stock_bind(f.string_free, base, SYM_stock_string_free);
  stock_bind(stock_begin, base, SYM_stock_undo_group_begin);
  // The wrapper is never null itself, so it is published only when the stock function was bound. A
  // null test on group_begin therefore still tells whether groups are available.
  f.group_begin = stock_begin ? begin : nullptr;
  stock_bind(f.group_end, base, SYM_stock_undo_group_end);
  // Kept as a plain address, not a callable pointer, with 0 when the build has none.
  f.playstate_method = stock_has(SYM_stock_playstate_method) ? stock_addr(base, SYM_stock_playstate_method) : 0;
  stock_bind(f.select_sequence, base, SYM_stock_select_sequence);
  f.sequencer_vtable = stock_vtable(base, VT_Sequencer);
  stepscr_bind_fns(&f);
}

void fill_env(uintptr_t, int grid_w, int grid_h) {
  static stepscr_env e;
  e.now_us = monotonic_us;
  e.step_edit_screen = context_step_edit_screen;
  e.step_edit_active = context_step_edit_active;
  e.visible_screen = context_visible_screen;
  e.visible_screen_vt = context_visible_screen_vt;
  e.knob_fx_active = context_knob_fx_active;
  e.note_repeat_active = context_note_repeat_active;
  e.question_active = context_question_active;
  e.playhead = context_playhead;
  e.eraser = context_eraser_object;
  e.save_hooked = sidecar_save_hooked;
  // A class this build lacks gets 0 and keeps its slot, so both arrays share one index.
  for (int i = 0; i < kExemptScreens; i++) e.exempt_vt[i] = stock_has_class(kExempt[i]) ? this_build.vt[kExempt[i]] : 0;
  e.overlay_update = overlay_update;
  e.overlay_update_rect = overlay_update_rect;
  e.hold_flips = overlay_hold_flips;
  e.step_line = overlay_step_line;
  e.step_upd_times = overlay_step_upd_times;
  e.text_draw = text_draw;
  e.text_width = text_width;
  e.arrow_key = ktake_arrow_key;
  e.knobval_key = knobval_key;
  e.btnled_override = btnled_override;
  e.play_pads = padled_play_pads;
  e.pv_pad = padled_pv_pad;
  e.grid_width = grid_w;
  e.grid_height = grid_h;
  e.knob_takeover = context_param_takeover;
  e.fader_takeover = context_fader_takeover;
  stepscr_use_env(&e);
}

void join_neighbours() {
  // stepscr_shift gives its argument back, so the result is dropped and 0 returned. Passed
  // through, a held SHIFT would answer 1, which the button handlers use for consumed.
  dispatch_join(shift_row::stepscr_shift, [](const note_event&) {
    stepscr_shift(shift_held());
    return 0;
  });
  dispatch_join(cc_row::stepscr_cc, [](const cc_event& e) { return stepscr_cc(e.k, e.v, e.s); });
  dispatch_join(early_row::stepscr_mute, [](const note_event& e) { return stepscr_mute(e.n, e.v, shift_held()); });
  // Releases are filtered out by the velocity test, and the answer is 0 either way, so this row
  // only listens.
  dispatch_join(rest_row::stepscr_erase_combo, [](const note_event& e) {
    if (e.v && erase_held()) stepscr_erase_combo();
    return 0;
  });
  // Velocity becomes a pressed flag: 90 gives 1, 0 gives 0.
  dispatch_join(rest_row::stepscr_erase_q_note, [](const note_event& e) { return stepscr_erase_q_note(e.n, e.v != 0); });
  dispatch_join(rest_row::stepscr_sample_note,
                [](const note_event& e) { return stepscr_sample_note(e.n, e.v, shift_held()); });
  dispatch_join(rest_row::stepscr_note, [](const note_event& e) { return stepscr_note(e.n, e.v, shift_held()); });
  chain_neighbours& nb = dispatch_neighbours();
  nb.stepscr_erase = stepscr_erase;
  nb.stepscr_seq_note = stepscr_seq_note;
  nb.stepscr_view = stepscr_view;
  nb.stepscr_open_hold = stepscr_open_hold;
  shortcuts_up().stepscr_view.fill(stepscr_view);
  overlay_up().stepscr_band.fill(stepscr_band);
  overlay_up().stepscr_line_x.fill(stepscr_line_x);
  overlay_up().stepscr_line_paint.fill(stepscr_line_paint);
  // The hook takes no argument and wants no result, so a dummy 0 goes in and comes back unused.
  overlay_up().stepscr_line_commit.fill([] { stepscr_line_commit(0); });
  sidecar_up().stepscr_project_change.fill(stepscr_project_change);
  sidecar_up().stepscr_save_begin.fill(stepscr_save_begin);
  sidecar_up().stepscr_save_end.fill(stepscr_save_end);
  synth_up().stepscr_lat_mark.fill(stepscr_lat_mark);
}

}  // namespace

int stepscr_init(uintptr_t base) {
  const char* debug = getenv("BRAKMOD_DEBUG");
  // Only the first character counts: "1" and "10" turn it on, while "0" or an unset variable
  // leaves it off.
  stepscr_st.verbose.store(debug && debug[0] == '1');
  bind_stock(base);
  // the build's own rectangle of the grid; its buffer follows the region
  int top = this_build.traits.stepgrid_top;
  // The region runs from top to the bottom edge: on a screen 240 high, a top of 60 leaves 180
  // rows. The strict bounds keep the height at 1 or more, and a top outside them leaves the region
  // where it was.
  if (top > 0 && top < kScreenHeight) overlay_place_region(REGION_stepscr_grid, 0, top, kScreenWidth, kScreenHeight - top);
  int x = 0, y = 0, w = 0, h = 0;
  // Read back after the placing, so the grid size given to fill_env is the region's real one
  // whether or not it was moved.
  overlay_region_rect(REGION_stepscr_grid, &x, &y, &w, &h);
  fill_env(base, w, h);
  stepscr_automate_bind();
  {
    // The inner braces release the lock before the chains are joined and the thread starts.
    std::lock_guard hold(stepscr_g.gesture_mutex);
    for (int32_t& raw : stepscr_g.knob_raw) raw = -1;
  }
  overlay_set_live(REGION_stepscr_grid, stepscr_live);
  overlay_set_wait(REGION_stepscr_grid);
  join_neighbours();
  // Any failure to start the thread is reported as -1.
  return thread_start_detached(stepscr_thread, nullptr, kThreadStack) == 0 ? 0 : -1;
}
