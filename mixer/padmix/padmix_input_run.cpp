// The library's side of the Pad Mix handlers: what they see, what a consumed button does and
// the jobs they post to the stock UI thread.
#include <atomic>
#include <cstdio>

#include "core/bklog.h"
#include "core/dispatch.h"
#include "core/peek.h"
#include "core/teardown.h"
#include "mixer/colorcomp.h"
#include "mixer/knobfx/knobfx.h"
#include "mixer/mixview/mixview.h"
#include "mixer/mselmix.h"
#include "mixer/padmix/padmix.h"
#include "mixer/padmix/padmix_actions.h"
#include "mixer/padmix/padmix_actions_run.h"
#include "mixer/padmix/padmix_history.h"
#include "mixer/padmix/padmix_input.h"
#include "mixer/padmix/padmix_knobs.h"
#include "mixer/padmix/padmix_page.h"
#include "mixer/padmix/padmix_state.h"
#include "mixer/padfxfix.h"
#include "mixer/submix/submix.h"
#include "audio/inmon.h"
#include "sample/eq/eq.h"
#include "tracks/trkname/trkname.h"
#include "ui/dialog.h"
#include "ui/ktake.h"

namespace {

// Parser of the latest note event, kept so that a relayed B1 goes out through the same one.
std::atomic<void*> g_parser{nullptr};
bool stopping() { return teardown_stopping && teardown_stopping(); }

bool view_record(padmix_view* v) {
  padmix_view_copy(v);
  return true;
}

// Safe reads cost a system call each: while Pad Mix is closed only what the event needs.
void view(padmix_in_view* out, int fx) {
  padmix_shared& st = padmix_st();
  *out = padmix_in_view{};
  out->open = st.open.load();
  // Read before the closed check, because the stock effect screens that B1 to B3 act on can show
  // while Pad Mix is closed.
  if (fx) out->fx_screen = padmix_fx_screen();
  if (!out->open) return;
  out->cover = padmix_cover();
  out->question = out->cover == 3;
  out->level = st.level.load();
  out->row = st.row.load();
  out->list_open = st.insert_list_open.load();
  out->page_open = st.fx_page_open.load();
  out->dialog = dialog_open();
  padmix_view v{};
  // The EQ row comes from the copied view record, so it describes what that record holds.
  if (view_record(&v)) out->eq_row = v.eq_row;
}

// Falls back to bank 0 when the stock call is absent or its answer lies outside 0 to 7, which
// keeps bank * 16 + pad within 0 to 127.
int strip_bank() {
  const padmix_act_stock* s = padmix_actions_stock();
  int bank = s && s->pad_bank ? s->pad_bank() : 0;
  return bank >= 0 && bank <= 7 ? bank : 0;
}

// The jobs, run on the stock UI thread; each clears its flag first.
void job_refresh() {
  padmix_job_done(PMJ_REFRESH);
  padmix_refresh();
}

void job_pad_pick() {
  padmix_job_done(PMJ_PAD_PICK);
  int pad = padmix_pending_st().pad.exchange(-1);
  // The hold is checked again here, because PAD FX may have been released between the post and
  // this run.
  if (pad < 0 || pad > 15 || !padmix_padfx_held()) return;
  int level = padmix_st().level.load();
  // On the pad level the physical pad is offset by the bank: bank 2 and pad 5 give pad 37. The
  // other levels take the pad number as the index.
  padmix_pick(level, level == PM_PAD ? strip_bank() * 16 + pad : pad);
}

void job_focus_step() {
  padmix_job_done(PMJ_FOCUS_STEP);
  int steps = padmix_pending_st().steps.exchange(0);
  // Opposite turns collected before this run can cancel out to 0, and then nothing moves.
  if (!steps || !padmix_padfx_held()) return;
  int level = padmix_st().level.load();
  // With the Multi Select bar shown on this level, the step moves its focus instead. A negative or
  // unchanged result picks nothing.
  if (mselmix_bar && mselmix_step && level == padmix_msel_level() && mselmix_bar(level)) {
    int focus = padmix_msel_focus(level);
    int n = mselmix_step(level, focus, steps);
    if (n >= 0 && n != focus) padmix_pick(level, n);
    return;
  }
  if (padmix_st().verbose.load()) bkn_log("padmix: step %+d, bank %c\n", steps, 'A' + strip_bank());
  padmix_focus_apply(level, steps);
  padmix_track_leds();
  padmix_refresh();
}

// Opens whatever the focused row holds: the insert list for an empty slot, a stock screen for the
// effects that have one, and the effect page for the rest. The order of the tests matters, since
// the generic page at the end takes every effect not matched before it.
void padmix_row_open() {
  padmix_job_done(PMJ_ROW_OPEN);
  padmix_shared& st = padmix_st();
  int level = st.level.load(), row = st.row.load();
  strip_target t{};
  // State is read again on the UI thread, as Pad Mix may have closed or been covered since the
  // button was pressed.
  if (stopping() || !st.open.load() || padmix_cover() || !padmix_strip_resolve(level, &t)) return;
  const padmix_act_stock* s = padmix_actions_stock();
  int slot = padmix_slot_of_row(level, row);
  int n = s && s->count_inserts && t.chain ? s->count_inserts(t.chain) : 0;
  uintptr_t mm = padmix_mode_manager();
  // The slot must lie below the chain's insert count, capped at 4, so a chain reporting 2 allows
  // slots 0 and 1. A missing chain counts as 0 and opens nothing. Slot 0 of the Input strip is
  // never opened from here.
  if (slot >= (n < 4 ? n : 4) || (!mm && level != PM_INPUT) || (level == PM_INPUT && slot == 0)) return;
  uintptr_t fx = s->get_insert ? s->get_insert(t.chain, slot) : 0;
  if (!fx) {
    padmix_insert_list(level, slot, &t);
    return;
  }
  char name[32] = "";
  uint32_t uid = 0;
  padmix_fx_name(fx, name, sizeof name, &uid);
  int perf = knobfx_perf_of(uid);
  if (level == PM_MASTER && knobfx_slot() == slot) {
    padmix_closed(0);
    // Set before the screen opens, and taken back below if the mode read afterwards shows that it
    // did not open. In that case Pad Mix is reopened on the same level and row.
    st.editing = 1;
    if (s->open_subscreen) s->open_subscreen(mm, 8357);
    if (padmix_mode_base(mm) == 8357) {
      bkn_log("padmix: FX Select opened from Master row %d\n", row + 1);
    } else {
      bkn_log("padmix: FX Select did not open -- edit cancelled\n");
      st.editing = 0;
      padmix_open_level(mm, level);
      st.row = row;
    }
    return;
  }
  if (level == PM_MASTER && perf >= 1 && perf <= 3) {
    padmix_open_fx_screen(mm, perf);
    return;
  }
  if (level == PM_INPUT && uid == padmix_padfx_uid()) {
    padmix_open_fx_screen(mm, 1);
    return;
  }
  if ((level == PM_TRACK || level == PM_SUBMIX) && perf == 3) {
    // The program is handed over before the screen opens, so that the request is already in place
    // when it shows.
    if (colorcomp_want) colorcomp_want(t.program);
    padmix_open_fx_screen(mm, 3);
    return;
  }
  padmix_fx_page_open(level, slot, fx, &t, -1);
}

void job_edit_check() {
  padmix_job_done(PMJ_EDIT_CHECK);
  padmix_edit_check();
}

void job_list_pick() {
  padmix_job_done(PMJ_LIST_PICK);
  padmix_insert_row();
}

void padmix_input_back() {
  padmix_job_done(PMJ_INPUT_BACK);
  // The screen may have changed while the job was queued; without this check a late B1 would
  // switch modes from somewhere else.
  if (padmix_fx_screen() != 4) return;
  bkn_log("padmix: input Pad FX B1 Back\n");
  padmix_st().editing = 0;
  uintptr_t mm = padmix_mode_manager();
  const padmix_act_stock* s = padmix_actions_stock();
  if (s && s->switch_mode) s->switch_mode(mm, 8361);
  // The mode is read back instead of assuming that the switch worked, so the Input page opens only
  // over the mode it belongs to.
  if (padmix_mode_base(mm) == 8361) {
    padmix_input_page();
    bkn_log("padmix: back to the Input page from the Pad FX screen\n");
  } else {
    bkn_log("padmix: SAMPLE RECORD did not open -- not back to the Input page\n");
  }
}

void padmix_b2_switch() {
  padmix_job_done(PMJ_B2_SWITCH);
  int state = padmix_fx_screen();
  uintptr_t mm = padmix_mode_manager();
  const padmix_act_stock* s = padmix_actions_stock();
  if (state != 1 && state != 2) {
    bkn_log("padmix: B2 %s\n", "(screen gone)");
    return;
  }
  // Records the screen being switched to, not the one being left: from state 1 the next screen is
  // Pad FX, so the flag becomes 1.
  padmix_st().padfx_used_last = state == 1;
  if (s && s->open_subscreen) s->open_subscreen(mm, state == 1 ? 8358 : 12532);
  bkn_log("padmix: B2 %s\n", state == 1 ? "Flex Beat -> Pad FX" : "Pad FX -> Flex Beat");
}

void padmix_rename() {
  padmix_job_done(PMJ_RENAME);
  padmix_shared& st = padmix_st();
  const padmix_act_stock* s = padmix_actions_stock();
  int level = st.level.load();
  uintptr_t mm = padmix_mode_manager();
  // Without a project, a mode manager or the name entry call there is nothing to rename, so the
  // job ends without a log line.
  if (!st.open.load() || padmix_cover() || !mm || !s || !s->name_entry || !s->project || !s->project()) return;
  if (level == PM_SUBMIX) {
    int f = st.submix_focus.load();
    uintptr_t program = f >= 0 && f < knobfx_submix_count() ? knobfx_submix(f) : 0;
    // A submix other than the first is activated before its track is looked up and its name entry
    // opens.
    if (program && f >= 1 && submix_activate) submix_activate(f);
    uintptr_t track = program && s->track_of ? s->track_of(program) : 0;
    if (track && s->name_entry(mm, track, 1)) return;
  } else if (level == PM_TRACK && s->current_track && s->drum_tracks) {
    uintptr_t cur = s->current_track(), tracks[16];
    int n = s->drum_tracks(tracks);
    // The current track is renamed only if it is among the drum tracks; otherwise the loop ends
    // and the log line below reports it.
    for (int i = 0; i < n; i++)
      if (tracks[i] == cur && s->name_entry(mm, cur, 0)) return;
  }
  bkn_log("padmix: rename: no %s track found\n", padmix_level_name(level));
}

}  // namespace

// Moves the focus of a level by a signed number of steps, clamped at both ends and without
// wrapping. Submixes change only a stored index, whereas tracks and pads are selected in the
// stock. Other levels do nothing.
void padmix_focus_apply(int level, int steps) {
  padmix_shared& st = padmix_st();
  const padmix_act_stock* s = padmix_actions_stock();
  if (!s) return;
  if (level == PM_SUBMIX) {
    int count = knobfx_submix_count();
    if (count <= 0) return;
    int f = st.submix_focus.load();
    // An index left over from a longer submix list restarts at 0 before the steps are added. With
    // 4 submixes, an old index of 6 and one step forward give index 1.
    if (f < 0 || f >= count) f = 0;
    f += steps;
    f = f < 0 ? 0 : f >= count ? count - 1 : f;
    st.submix_focus = f;
    bkn_log("padmix: step submix -> %d\n", f + 1);
  } else if (level == PM_TRACK && s->drum_tracks && s->current_track) {
    uintptr_t tracks[16], cur = s->current_track();
    // c starts at n, which padmix_focus_track reads as "not found", and stays there when the
    // current track is no drum track.
    int n = s->drum_tracks(tracks), c = n;
    for (int i = 0; i < n; i++)
      if (tracks[i] == cur) c = i;
    int start = st.new_track_pending.load() ? n : c, pending = 0;
    int nw = padmix_focus_track(n, c, st.new_track_pending.load(), steps, &pending);
    st.new_track_pending = pending;
    // Landing on n is the new-track focus: it selects nothing and only leaves the pending flag
    // set. The checks also keep an unfound current track from being replaced by a step.
    if (c < n && nw < n && nw != c && s->select_track) s->select_track(tracks[nw]);
    if (c < n && nw != start) bkn_log("padmix: step track %d -> %d%s\n", start + 1, nw + 1, nw == n ? " (new)" : "");
  } else if (level == PM_PAD && s->current_pad && s->select_pad) {
    int pad = s->current_pad();
    if (pad < 0) return;
    int nw = pad + steps;
    // Pads are clamped over all 128, so a step from the last pad of one bank goes on into the next
    // bank.
    nw = nw < 0 ? 0 : nw > 127 ? 127 : nw;
    if (nw == pad) return;
    s->select_pad(nw);
    bkn_log("padmix: step pad %d -> %d\n", pad + 1, nw + 1);
  }
}

namespace {

void job_inserts() {
  padmix_job_done(PMJ_INSERTS);
  padmix_pending& p = padmix_pending_st();
  // Both fields are taken and reset to -1, so a repeated run finds no kind and does nothing but
  // log.
  int kind = p.inserts_kind.exchange(-1), n = p.inserts_n.exchange(-1);
  padmix_shared& st = padmix_st();
  const padmix_act_stock* s = padmix_actions_stock();
  // Stays -1 unless a branch accepts its number; only an accepted one changes the level and
  // refreshes.
  int level = -1;
  if (stopping() || !s) return;
  if (kind == 0 && s->drum_tracks && s->current_track) {
    uintptr_t tracks[16];
    int count = s->drum_tracks(tracks);
    // Track and submix numbers count from 1 here, so track 1 is tracks[0], while pad numbers count
    // from 0.
    if (n >= 1 && n <= count) {
      if (s->current_track() != tracks[n - 1] && s->select_track) s->select_track(tracks[n - 1]);
      // A track chosen by number replaces any pending new-track focus, which would otherwise be
      // the start of the next step.
      st.new_track_pending = 0;
      level = PM_TRACK;
    }
  } else if (kind == 3 && s->current_pad && s->select_pad) {
    if (n >= 0 && n <= 127 && s->current_pad() >= 0) {
      s->select_pad(n);
      level = PM_PAD;
    }
  } else if (kind == 1) {
    if (n >= 1 && n <= knobfx_submix_count()) {
      st.submix_focus = n - 1;
      level = PM_SUBMIX;
    }
  } else if (kind == 2) {
    level = PM_MASTER;
  } else if (kind == 4) {
    bkn_log("padmix: inserts of the Input strip -> SAMPLE RECORD, Input page\n");
    uintptr_t mm = padmix_mode_manager();
    if (mm && knobfx_input()) {
      padmix_closed(0);
      padmix_way_back(st.mode_before_open.load(), st.came_from_other.load());
      // Remembered until the Input page closes: padmix_input_close takes the flag and posts the
      // way back to the Ch. Mixer.
      st.input_from_chmixer = 1;
      if (s->switch_mode) s->switch_mode(mm, 8361);
      if (padmix_mode_base(mm) == 8361) {
        padmix_input_page();
      } else {
        bkn_log("padmix: SAMPLE RECORD did not open -- Input page not opened\n");
      }
      return;
    }
  }
  if (level >= 0) {
    st.level = level;
    padmix_refresh();
  }
  bkn_log("padmix: inserts of strip %d/%d -> level %d\n", kind, n, level);
}

void job_back_to_chmixer() {
  padmix_job_done(PMJ_BACK_CHMIXER);
  padmix_back_to_chmixer();
}

// Declared ahead because padmix_input_close posts a job, while the definition needs the table and
// post further down.
void claim_post(int job);

// B1 on the Input page.
void padmix_input_close() {
  padmix_shared& st = padmix_st();
  padmix_closed(0);
  // The level before the Input page is restored, so Pad Mix does not stay on the Input level once
  // the page is gone.
  st.level = st.level_before_input.load();
  // The exchange clears the flag, so the return happens once and a later close does not repeat it.
  int from = st.input_from_chmixer.exchange(0);
  bkn_log("padmix: Input page closed (B1)%s\n", from ? " -> Ch. Mixer" : "");
  if (from) claim_post(PMJ_BACK_CHMIXER);
}

// B2 on the Input page.
void padmix_input_fx_toggle() {
  int on = padmix_view_flip_inputs();
  // A negative result means that nothing was flipped, so neither the override nor the monitor is
  // touched.
  if (on < 0) return;
  padmix_inputs_override(on);
  if (inmon_input_fx) inmon_input_fx(on);
  bkn_log("padmix: Input FX %s (B2)\n", on ? "On" : "Off");
  padmix_thread_signal(0);
}

// Indexed by padmix_job, so the order must follow that enum: PMJ_ROW_OPEN is 3 and the fourth
// entry is padmix_row_open. A job added to the enum needs its entry at the same place; a missing
// one at the end would be a null pointer.
void (*const kJobs[PMJ_COUNT])() = {
    job_refresh,      job_pad_pick,      job_focus_step, padmix_row_open,
    padmix_rename,    padmix_input_back, padmix_b2_switch,
    padmix_volume_write,              padmix_mutegrp_apply,            padmix_output_write,
    padmix_midich_step,               padmix_page_knobs,               job_inserts,
    padmix_erase_auto,                job_list_pick,  job_edit_check, job_back_to_chmixer,
};

// The caller must already hold the job's claim; this function does not test it.
void post(int job) {
  if (job < 0 || job >= PMJ_COUNT) return;
  if (stopping()) {
    // The job will not run during teardown, so the claim it would have cleared is given back here.
    padmix_job_done(job);
    return;
  }
  padmix_post_fn(kJobs[job]);
}

void relay_b1(int v) { bkn_button_to_stock(g_parser.load(), PMB_B1, v); }

void claim_post(int job) {
  if (padmix_job_claim(job)) post(job);
}

// The handlers make no stock calls: the refresh runs on the UI thread and the Pad Mix thread
// draws what changed.
void redraw() {
  claim_post(PMJ_REFRESH);
  padmix_thread_signal(0);
}

void set_level(int level, int button) {
  padmix_shared& st = padmix_st();
  st.level = level;
  // Row 4 is the EQ row, which the new level may lack, so the focus drops to the last ordinary
  // row.
  if (st.row.load() >= 4) st.row = 3;
  if (level == PM_SUBMIX) st.follow_sound = 1;
  claim_post(PMJ_REFRESH);
  bkn_log("padmix: B%d -> %s\n", button, padmix_level_name(level));
}

// The focused row when it holds an effect in a record of the shown level: its chain slot, else -1.
int focused_slot() {
  padmix_shared& st = padmix_st();
  padmix_view v{};
  int level = st.level.load(), row = st.row.load();
  // The record may still describe the previous level just after a level change. Acting on it would
  // hit a slot of the wrong strip, so a mismatch counts as no effect.
  if (!view_record(&v) || v.level != level || !padmix_row_valid(&v, row)) return -1;
  return padmix_slot_of_row(level, row);
}

void row_action(int kind, int value) {
  int level = padmix_st().level.load(), slot = focused_slot();
  if (slot < 0) return;
  // On the Input strip a move must end in slots 1 to 3: from slot 1 a step of -1 would reach 0 and
  // is refused.
  if (kind == 3 && level == PM_INPUT && (slot + value < 1 || slot + value > 3)) return;
  padmix_action a{kind, level, slot, value, 0, 0, 0};
  padmix_action_post(&a);
}

bool on_eq_row() {
  padmix_view v{};
  return view_record(&v) && v.eq_row && padmix_st().row.load() == 4;
}

void eq_page() {
  padmix_closed(0);
  bkn_log("padmix: EQ row -> EQ page\n");
  if (eq_ui_goto) eq_ui_goto();
}

void act(padmix_act a, int button, int shift) {
  padmix_shared& st = padmix_st();
  int level = st.level.load();
  switch (a) {
    case PMA_LIST_CLOSE:
      padmix_list_close();
      bkn_log("padmix: insert list -> Pad Mix (B1)\n");
      redraw();
      return;
    case PMA_LIST_PICK: {
      int entry = padmix_list_cursor_pick();
      // The job is posted only for a usable entry; the redraw follows either way.
      if (entry >= 0) claim_post(PMJ_LIST_PICK);
      redraw();
      return;
    }
    case PMA_PAGE_CLOSE:
      st.fx_page_open = 0;
      bkn_log("padmix: effect page -> Pad Mix (B1)\n");
      redraw();
      return;
    case PMA_PAGE_BYPASS:
      return padmix_page_bypass();
    case PMA_PAGE_PUSH:
      return padmix_page_push(shift);
    case PMA_INPUT_CLOSE:
      return padmix_input_close();
    case PMA_INPUT_FX:
      return padmix_input_fx_toggle();
    case PMA_STRIP_B3:
      // The EQ row is tested before the job is posted, as it leads to its own page and not to a
      // chain slot.
      if (on_eq_row()) return eq_page();
      claim_post(PMJ_ROW_OPEN);
      return;
    case PMA_ROW_OPEN:
      claim_post(PMJ_ROW_OPEN);
      return;
    case PMA_PUSH_ROW:
      if (level != PM_INPUT && on_eq_row()) return eq_page();
      // A row with an effect gets the action at once; an empty or unconfirmed row falls through to
      // the job, which resolves it again on the UI thread.
      if (focused_slot() >= 0) return row_action(1, 0);
      claim_post(PMJ_ROW_OPEN);
      return;
    case PMA_REMOVE: {
      padmix_view v{};
      if (view_record(&v)) padmix_remove_ask(level, st.row.load(), &v);
      return;
    }
    case PMA_MOVE:
      // Plus moves the effect one slot towards the start of the chain, minus one towards the end.
      row_action(3, button == PMB_PLUS ? -1 : 1);
      return;
    case PMA_LEVEL_B1:
      return set_level(padmix_level_b1(level), 1);
    case PMA_LEVEL_B2:
      return set_level(padmix_level_b2(level), 2);
    case PMA_RENAME:
      if (level == PM_PAD && !padmix_cover()) {
        if (trkname_pad_post) trkname_pad_post();
      } else if (level == PM_TRACK || level == PM_SUBMIX) {
        claim_post(PMJ_RENAME);
      }
      return;
    case PMA_FIXED:
      if (padfxfix_toggle) padfxfix_toggle();
      return;
    case PMA_MODE_CLOSE:
      // The flag is set before the close. The level read at the top of the function is used for
      // both tests, so they agree even if the close changes the shared one.
      if (level == PM_INPUT) st.deferred_close = 1;
      padmix_closed(0);
      if (level == PM_INPUT) st.level = st.level_before_input.load();
      bkn_log("padmix: closed by a mode button\n");
      return;
    default:
      (void)shift;
      return;
  }
}

void set_row(int row) {
  padmix_st().row = row;
  redraw();
}

void list_step(int dir) {
  padmix_list_cursor_step(dir);
  redraw();
}

void cc_act(int k, int v, int shift, int level, int page) {
  if (page) {
    if (padmix_page_cc(k, v, shift)) claim_post(PMJ_PAGE_KNOBS);
    return;
  }
  padmix_pending& p = padmix_pending_st();
  // MIDI channel takes K3 only on the track level with SHIFT down; every other K3 turn is an
  // output change.
  bool midich = k == PMC_K3 && level == PM_TRACK && padmix_st().shift;
  kphys_cc(padmix_kphys(k - PMC_K1), k - PMC_K1);
  if (k == PMC_K1) {
    // Value and level travel in one word, so the job applies the turn to the strip it was made on,
    // even if the level changes before it runs.
    p.volume = padmix_request_word({v, level});
  } else if (k == PMC_K2) {
    // one Mute Grp step on the focused strip
    p.group = padmix_request_word({v, level});
    padmix_mutegrp_touch();
  } else if (midich) {
    // Fields not named keep their default of -1, so a knob turn carries no track number, unlike
    // padmix_midich.
    p.midich = padmix_request_word({.value = v});
  } else {
    p.output = padmix_request_word({v, level});
  }
  claim_post(k == PMC_K1 ? PMJ_VOLUME : k == PMC_K2 ? PMJ_GROUP : midich ? PMJ_MIDICH : PMJ_OUTPUT);
}

void erase_post(int kind, int knob) {
  padmix_pending& p = padmix_pending_st();
  // Stored before the post, so that the job finds them. It uses post and not claim_post because
  // padmix_erase already holds the claim; a second claim would fail and the job would never run.
  p.erase_what = kind, p.erase_knob = knob;
  post(PMJ_ERASE);
}

int msel_press(int level, int pad) {
  if (!mselmix_press) return 0;
  // Passes both the index on the level and the physical pad: bank 1 and pad 3 give 19 and 3. The
  // release reports only the physical pad.
  return mselmix_press(level, level == PM_PAD ? strip_bank() * 16 + pad : pad, pad);
}
void msel_release(int pad) {
  if (mselmix_release) mselmix_release(pad);
}

constexpr padmix_in_env kEnv = {
    .view = view,
    .now = now_ms,
    .act = act,
    .relay_b1 = relay_b1,
    .post = post,
    .mixview_note = mixview_note,
    .mixview_cc = mixview_cc,
    .mixview_erase = mixview_erase,
    .set_row = set_row,
    .list_step = list_step,
    .cc_act = cc_act,
    .erase_post = erase_post,
    .msel_press = msel_press,
    .msel_release = msel_release,
    .padfx_held = padmix_padfx_held,
};

}  // namespace

void padmix_in_relay_parser(void* parser) {
  // A null parser leaves the last known one in place.
  if (parser) g_parser.store(parser);
}

const padmix_in_env* padmix_in_env_default() { return &kEnv; }

void padmix_inserts(int kind, int n) {
  padmix_pending& p = padmix_pending_st();
  p.inserts_kind = kind;
  p.inserts_n = n;
  claim_post(PMJ_INSERTS);
}

void padmix_mutegrp(int kind, int number, int value) {
  // Other kinds are dropped before anything is stored, so they can't overwrite a waiting request.
  if (kind != 0 && kind != 1 && kind != 3) return;
  padmix_pending& p = padmix_pending_st();
  // Here kind and number name the strip explicitly, whereas a knob turn leaves them at -1 and
  // gives only its level.
  p.group = padmix_request_word({value, padmix_st().level.load(), kind, number});
  padmix_mutegrp_touch();
  claim_post(PMJ_GROUP);
}

void padmix_midich(int kind, int track, int value) {
  if (kind != 0) return;
  padmix_pending& p = padmix_pending_st();
  // The track number is packed with the value, so the two can't come from different requests.
  p.midich = padmix_request_word({.value = value, .number = track});
  claim_post(PMJ_MIDICH);
}

void padmix_edit_check_post() { claim_post(PMJ_EDIT_CHECK); }
