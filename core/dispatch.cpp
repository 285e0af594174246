/*
 * Routes controller and note events through ordered tables of handler steps and answers 1 when the
 * event was taken or 0 when the stock handler should still run. Modules fill the `run` pointers of
 * the tables, and run_steps turns a handler's answer into a consume, a replay into the stock or a
 * move to the next step. A controller change passes through one table; a note passes the early
 * table first, then ERASE and SHIFT branch off to update their held state, and other notes go on
 * to the rest table. Held state, last parser and stock entry are atomics, while the tables and
 * stock pointers are plain data that must be filled before events arrive.
 */
#include "core/dispatch.h"

#include <array>
#include <atomic>

#include "core/bklog.h"
#include "core/gate.h"

namespace {

constexpr int kSample = 6, kSeq = 7, kErase = 9, kB1 = 12, kB3 = 14, kL16 = 40, kShift = 49;

// Written by note_chain_run alone and read through shift_held and erase_held. Both chains use
// them, so a controller change sees the buttons as the last note event left them.
constinit std::atomic<int> shift_state, erase_state;
constinit std::atomic<void*> last_parser;
constinit std::atomic<uintptr_t> note_entry;
// Thread-local, so a replay on one thread does not let events arriving on another thread slip past
// the chains.
constinit thread_local int dispatch_bypass;
constinit std::atomic<bool> first_note_done;
// A press the chain took: its release is taken too.
constinit std::atomic<int> sample_taken, seq_taken, b3_taken;

using note_handler = int (*)(void*, int, int);

// Calls the entry without checking it: bkn_button_to_stock has already refused a zero entry. The
// acquire load pairs with the release store in dispatch_set_note_entry.
void play_to_stock(void* parser, int note, int velocity) {
  reinterpret_cast<note_handler>(note_entry.load(std::memory_order_acquire))(parser, note, velocity);
}

// A press, or a press and its release, played into the stock note handler past the chains.
void replay(void* parser, int note, bool tap) {
  // A press without a tap leaves the button down for the stock, so its release has to reach the
  // stock later, normally as the user's own release event.
  bkn_button_to_stock(parser, note, 127);
  if (tap) bkn_button_to_stock(parser, note, 0);
}

constinit const dispatch_stock* stock_calls;

// A missing query counts as "no", and an answer other than 0 becomes 1. The overload below does
// the same for object getters, with 0 for "no object"; the type of the function pointer picks
// between them.
int ask(int (*query)()) { return query && query(); }
uintptr_t ask(uintptr_t (*object)()) { return object ? object() : 0; }
// Asked afresh for each event instead of being cached, because the queue may still be unknown when
// the first events arrive.
stock_post_fn stock_post() { return stock_calls && stock_calls->post ? stock_calls->post() : nullptr; }
const dispatch_stock& S() {
  // With no stock table set, callers get this all-null one, so they can read its members without
  // testing the table itself.
  static constexpr dispatch_stock none{};
  return stock_calls ? *stock_calls : none;
}

// Offers the event to the steps in table order and stops at the first one that consumes it, so
// later steps never learn of that event. Returns 1 when consumed, else 0. `velocity` matters just
// for step_plays_b1, which is why the controller chain can pass 0.
template <typename Step, typename Event>
int run_steps(const Step* steps, size_t count, const Event& e, void* parser, int velocity) {
  for (size_t i = 0; i < count; i++) {
    const Step& step = steps[i];
    // Copied once, so the null test and the call use the same pointer.
    auto run = step.run;
    if (!run) continue;
    int r = run(e);
    switch (step.kind) {
      case step_consumes:
        // Exactly 1 consumes here. An answer of 2 or -1 lets the chain go on, whereas
        // step_any_consumes would take either.
        if (r == 1) return 1;
        break;
      case step_any_consumes:
        if (r) return 1;
        break;
      case step_ignored:
        break;
      case step_replays:
        if (r == 1) return 1;
        if (r == 2) {
          // The stock gets a full tap in place of the event. With note 6 and answer 2 it sees 6 at
          // velocity 127, then 6 at 0, and the original event is reported as consumed.
          replay(parser, step.note, true);
          return 1;
        }
        // The press goes in first and the chain continues, so a later step may still consume the
        // original event; if none does, the stock receives that event as well.
        if (r == 3) replay(parser, step.note, false);
        break;
      case step_press_goes_on:
        if (r == 1) return 1;
        if (r == 2) replay(parser, step.note, false);
        break;
      case step_plays_b1:
        if (r) {
          // The event's own velocity is passed on, so a press arrives as a press of B1 and a
          // release (0) as its release.
          bkn_button_to_stock(parser, kB1, velocity);
          return 1;
        }
        break;
    }
  }
  return 0;
}

// ERASE's held state and those who follow it, whoever takes the event.
void erase_changes(const note_event& e) {
  // The state is stored before the followers are told, so a follower that calls erase_held already
  // gets the new value.
  erase_state.store(e.v != 0);
  if (e.nb->stepscr_erase) e.nb->stepscr_erase(e.v != 0);
  if (debug_on()) bkn_log("mute: ERASE %s\n", e.v ? "held" : "released");
}

}  // namespace

// ---- the core's own steps of the note chain ----

// SAMPLE or SEQ with SHIFT: a shortcut takes the press (and then its release), or the step
// grid gets ready to open.
int dispatch_sample_seq(const note_event& e) {
  if (e.n != kSample && e.n != kSeq) return 0;
  std::atomic<int>& taken = e.n == kSample ? sample_taken : seq_taken;
  // The release is matched to the taken press before SHIFT is looked at. With SHIFT down, SEQ down
  // (taken), SHIFT up, SEQ up, the last event is still consumed and the stock never sees a release
  // without its press. The exchange clears the mark for the next press.
  if (!e.v) return taken.exchange(0) ? 1 : 0;
  if (!shift_held()) return 0;
  const chain_neighbours& nb = *e.nb;
  int (*shift_function)() = e.n == kSample ? nb.settings_sample_fn : nb.settings_seq_fn;
  if (!ask(S().question_active) && shift_function && nb.shortcuts_button) {
    int fn = shift_function();
    // Functions 4, 5 and 7 count as shortcuts on both buttons, 6 on SEQ alone. SAMPLE set to 6
    // therefore falls through to the step grid code below.
    if (fn == 4 || fn == 5 || fn == 7 || (fn == 6 && e.n == kSeq)) {
      taken.store(1);
      nb.shortcuts_button(e.parser, fn);
      return 1;
    }
  }
  if (!nb.stepscr_view || !nb.stepscr_open_hold) return 0;
  if (e.n == kSeq && nb.settings_seq_fn) {
    // Function 3 on SEQ selects view 0, and the remaining values that get this far select view 1.
    // The view is set before the hold is armed.
    nb.stepscr_view(nb.settings_seq_fn() != 3);
    nb.stepscr_open_hold();
  } else if (e.n == kSample && nb.settings_sample_step_edit && nb.settings_sample_step_edit()) {
    nb.stepscr_view(0);
    nb.stepscr_open_hold();
  }
  // Preparing the grid does not consume the press: the seq_note and stepscr_sample_note rows
  // further down the chain still have to see it.
  return 0;
}

// SAMPLE on the Sample screen with 16 Levels on: the stock mode goes off first.
int dispatch_l16_off(const note_event& e) {
  // Needs a plain SAMPLE press: releases and presses with SHIFT held are left alone.
  if (e.n != kSample || !e.v || shift_held() || !e.nb->scale_l16_on || !e.nb->scale_l16_on()) return 0;
  uintptr_t smode = ask(S().smode_object);
  // A missing other_screen_active gives up here, since without it there is no telling whether
  // another screen is in front. A missing question_active just counts as no question.
  if (!smode || !ask(S().sample_mode_active) || !S().other_screen_active || S().other_screen_active(smode) ||
      ask(S().question_active))
    return 0;
  // Tapped before returning 0, so if the SAMPLE press reaches the stock, it finds the mode already
  // toggled.
  replay(e.parser, kL16, true);
  bkn_log("l16: SAMPLE sets 16 Levels off\n");
  return 0;
}

namespace {

// Runs later from the stock UI queue. `captured` points at the posted value, which is itself the
// neighbours pointer, hence the copy out of it instead of a cast. The chain that owns those
// neighbours must outlive the posted job.
void delete_folder_on_ui(void* captured) {
  const chain_neighbours* nb;
  __builtin_memcpy(&nb, captured, sizeof nb);
  uintptr_t fsel = ask(S().fsel_object);
  // Asked again because the user may have left Sample Select between the press and this call.
  if (fsel && ask(S().sample_select_active) && nb->newfolder_delete) nb->newfolder_delete(fsel);
}

}  // namespace

// B3 in Sample Select: New Folder, or Delete Folder with SHIFT.
int dispatch_b3_folders(const note_event& e) {
  if (e.n != kB3) return 0;
  // Comes before the screen checks, so the release of a taken press is swallowed even if the
  // screen has changed in the meantime.
  if (!e.v) return b3_taken.exchange(0) ? 1 : 0;
  const chain_neighbours& nb = *e.nb;
  stock_post_fn post = stock_post();
  // Without a queue the work cannot be handed over, so B3 is left to the stock.
  if (!post || !ask(S().sample_select_active)) return 0;
  if (shift_held()) {
    if (ask(S().note_repeat_active) || !nb.newfolder_delete_shown || !nb.newfolder_delete_shown()) return 0;
    // Marked before posting, so a release that follows at once already finds it.
    b3_taken.store(1);
    ui_post(post, delete_folder_on_ui, uintptr_t(e.nb));
    bkn_log("B3 Delete Folder posted\n");
    return 1;
  }
  if (ask(S().note_repeat_active) || !nb.newfolder_shown || !nb.newfolder_shown() || !nb.new_folder_invoker)
    return 0;
  b3_taken.store(1);
  ui_post(post, nb.new_folder_invoker, 0);
  if (debug_on()) bkn_log("B3 New Folder posted\n");
  return 1;
}

int dispatch_seq_note(const note_event& e) {
  const chain_neighbours& nb = *e.nb;
  int r = nb.stepscr_seq_note ? nb.stepscr_seq_note(e.n, e.v, shift_held()) : 0;
  // The track pick is asked when the step grid is absent or answers 0. Any other answer, including
  // 2 or 3, goes back unchanged to run_steps, which replays SEQ for it.
  if (r == 0 && nb.trksel_seq_note && module_active("trksel")) r = nb.trksel_seq_note(e.n, e.v, shift_held());
  return r;
}

namespace {

// ---- the library's chains, in their order ----

template <typename Row, typename Step>
struct row_def {
  Row row;
  Step step;
};

// Each row stands where its name says: the names that modules join by cannot drift from the order.
template <typename Row, typename Step, size_t N>
constexpr bool in_order(const row_def<Row, Step> (&defs)[N]) {
  // Catches a row added to the enum but not to the table, or the reverse. The loop then catches
  // two rows swapped: with rows 3 and 4 exchanged, defs[3].row is 4 and the build stops at the
  // static_assert.
  if (N != size_t(Row::count)) return false;
  for (size_t i = 0; i < N; i++)
    if (size_t(defs[i].row) != i) return false;
  return true;
}

// Drops the row names, which are needed just for the order check, and leaves a plain array that
// run_steps can walk.
template <typename Row, typename Step, size_t N>
constexpr std::array<Step, N> steps_of(const row_def<Row, Step> (&defs)[N]) {
  std::array<Step, N> steps{};
  for (size_t i = 0; i < N; i++) steps[i] = defs[i].step;
  return steps;
}

using C = cc_row;
using E = early_row;
using H = shift_row;
using R = rest_row;

// s and e are SHIFT and ERASE held when the chain started.
constexpr row_def<cc_row, cc_step> kCcRows[] = {
    {C::trksel_enc_seen, {"trksel_enc_seen (k)", nullptr, step_ignored, 0}},
    {C::knobval_turned, {"k 16-18: knobval_turned (k - 16)", nullptr, step_ignored, 0}},
    {C::ktake_cc, {"k 16-18, 20: ktake_cc (k - 16, or 3 for 20)", nullptr, step_ignored, 0}},
    {C::midilearn_cc, {"midilearn_cc (k, v)", nullptr, step_consumes, 0}},
    {C::faderstep_log_state, {"k 20 with debug_on: faderstep_log_state (v)", nullptr, step_ignored, 0}},
    {C::split_cc, {"split_cc (k, v)", nullptr, step_consumes, 0}},
    {C::splitui_cc, {"splitui_cc (k, v)", nullptr, step_consumes, 0}},
    {C::padmix_erase, {"ERASE held: padmix_erase (1, k, 127, 1, s)", nullptr, step_consumes, 0}},
    {C::trkmute_fader_erase, {"ERASE held, k 20: trkmute_fader_erase (1)", nullptr, step_ignored, 0}},
    {C::tuner_cc, {"tuner_cc (k, v)", nullptr, step_consumes, 0}},
    {C::padfxfix_cc, {"padfxfix_cc (k, v)", nullptr, step_consumes, 0}},
    {C::chop_k3_raw, {"k 18, SHIFT not held: chop_k3_raw (v)", nullptr, step_ignored, 0}},
    {C::dialog_cc, {"dialog_cc (k, v, s)", nullptr, step_consumes, 0}},
    {C::kfxpick_cc, {"kfxpick_cc (k, v)", nullptr, step_press_goes_on, 0}},
    {C::trkname_cc, {"trkname_cc (k, v)", nullptr, step_consumes, 0}},
    {C::copyx_cc, {"copyx_cc (k, v)", nullptr, step_consumes, 0}},
    {C::trksel_cc, {"trksel_cc (k, v)", nullptr, step_consumes, 0}},
    {C::padmix_cc, {"padmix_cc (k, v)", nullptr, step_consumes, 0}},
    {C::export_cc, {"export_cc (k, v)", nullptr, step_consumes, 0}},
    {C::savefolder_cc, {"savefolder_cc (k, v)", nullptr, step_consumes, 0}},
    {C::settings_cc, {"settings_cc (k, v, s)", nullptr, step_consumes, 0}},
    {C::rsui_cc, {"rsui_cc (k, v)", nullptr, step_consumes, 0}},
    {C::stepscr_cc, {"stepscr_cc (k, v, s)", nullptr, step_consumes, 0}},
    {C::recq_cc, {"recq_cc (k, v, s, e)", nullptr, step_consumes, 0}},
    {C::eq_ui_cc, {"eq_ui_cc (k, v, s, e)", nullptr, step_consumes, 0}},
    {C::tail_ui_cc, {"tail_ui_cc (k, v, e)", nullptr, step_consumes, 0}},
    {C::chop_cc, {"chop_cc (k, v)", nullptr, step_consumes, 0}},
    {C::scale_ui_cc, {"scale_ui_cc (k, v, s)", nullptr, step_consumes, 0}},
    {C::keys_ui_cc, {"ERASE not held: keys_ui_cc (k, v, s)", nullptr, step_consumes, 0}},
    {C::stereo_ui_cc, {"ERASE not held: stereo_ui_cc (k, v, s)", nullptr, step_consumes, 0}},
    {C::browse_cc, {"browse_cc (k, v, s)", nullptr, step_consumes, 0}},
    {C::sspads_cc, {"sspads_cc (k, v)", nullptr, step_consumes, 0}},
    {C::fadercc_cc, {"k 20: fadercc_cc (v)", nullptr, step_consumes, 0}},
    // reached only when no handler took the change
    {C::volume_k3, {"k 18, stock 1.3.0: preview volume on Sample Select", nullptr, step_ignored, 0}},
};

// s below is shift_held () at the moment of the call.
constexpr row_def<early_row, note_step> kEarlyRows[] = {
    {E::midilearn_note, {"midilearn_note (n, v, s)", nullptr, step_consumes, 0}},
    {E::split_note, {"split_note (n, v)", nullptr, step_consumes, 0}},
    {E::splitui_note, {"splitui_note (n, v, s)", nullptr, step_consumes, 0}},
    {E::tuner_note, {"tuner_note (n, v)", nullptr, step_consumes, 0}},
    {E::stepscr_mute, {"stepscr_mute (n, v, s)", nullptr, step_consumes, 0}},
    {E::trkmute_note, {"trkmute_note (n, v, s)", nullptr, step_consumes, 0}},
};

// These steps run after shift_state is updated, so shift_held gives them the new state. Being
// step_ignored throughout, each joined handler hears of the change whatever the others answer.
constexpr row_def<shift_row, note_step> kShiftRows[] = {
    {H::eq_ui_note, {"eq_ui_note (49, v, s)", nullptr, step_ignored, 0}},
    {H::scale_ui_shift, {"scale_ui_shift (s)", nullptr, step_ignored, 0}},
    {H::namegen_note, {"namegen_note (49, v, s)", nullptr, step_ignored, 0}},
    {H::chop_shift, {"chop_shift (s)", nullptr, step_ignored, 0}},
    {H::trksel_shift, {"trksel_shift (s)", nullptr, step_ignored, 0}},
    {H::keys_ui_shift, {"keys_ui_shift (s)", nullptr, step_ignored, 0}},
    {H::stereo_ui_shift, {"stereo_ui_shift (s)", nullptr, step_ignored, 0}},
    {H::recfx_shift, {"recfx_shift (s)", nullptr, step_ignored, 0}},
    {H::songclr_shift, {"songclr_shift (s)", nullptr, step_ignored, 0}},
    {H::rsui_shift, {"rsui_shift (s)", nullptr, step_ignored, 0}},
    {H::stepscr_shift, {"stepscr_shift (s)", nullptr, step_ignored, 0}},
    {H::dialog_shift, {"dialog_shift (s)", nullptr, step_ignored, 0}},
    {H::padmix_shift, {"padmix_shift (s)", nullptr, step_ignored, 0}},
    {H::trkname_shift, {"trkname_shift (s)", nullptr, step_ignored, 0}},
    {H::newfolder_shift, {"newfolder_shift (s)", nullptr, step_ignored, 0}},
    {H::browsesort_shift, {"browsesort_shift (s)", nullptr, step_ignored, 0}},
    {H::sspads_shift, {"sspads_shift (s)", nullptr, step_ignored, 0}},
    {H::overlay_shift, {"stock 1.3.0: overlay_shift (s)", nullptr, step_ignored, 0}},
};

// Order decides ownership. SEQ with SHIFT meets sample_seq first; if a shortcut takes it, seq_note
// is not asked, otherwise the grid is prepared before seq_note runs. Likewise l16_off acts before
// stepscr_sample_note. ERASE and SHIFT events never enter this table.
constexpr row_def<rest_row, note_step> kRestRows[] = {
    {R::stepscr_erase_combo, {"press with ERASE held: stepscr_erase_combo ()", nullptr, step_ignored, 0}},
    {R::padmix_erase, {"padmix_erase (0, n, v, erase_held, s)", nullptr, step_consumes, 0}},
    {R::trksel_note, {"trksel active: trksel_note (n, v)", nullptr, step_ignored, 0}},
    {R::selgrid_note, {"selgrid_note (n, v)", nullptr, step_consumes, 0}},
    {R::recq_note, {"recq_note (n, v)", nullptr, step_ignored, 0}},
    {R::dialog_note, {"unless metro_pass (n): dialog_note (n, v)", nullptr, step_any_consumes, 0}},
    {R::browsesort_note, {"browsesort_note (n, v, s)", nullptr, step_consumes, 0}},
    {R::kfxpick_note, {"kfxpick_note (n, v, s)", nullptr, step_replays, 0}},
    {R::kfxpick_b3, {"kfxpick_b3 (n, v, s)", nullptr, step_consumes, 0}},
    {R::knobfx_recundo_note, {"knobfx_recundo_note (n, v, s)", nullptr, step_ignored, 0}},
    {R::trkname_note, {"trkname_note (n, v, s)", nullptr, step_consumes, 0}},
    {R::trksel_move_note, {"trksel_move_note (n, v, s)", nullptr, step_consumes, 0}},
    {R::padmix_note, {"padmix_note (n, v, s)", nullptr, step_consumes, 0}},
    {R::export_note, {"export_note (n, v, s)", nullptr, step_consumes, 0}},
    {R::savefolder_note, {"savefolder_note (n, v, s)", nullptr, step_consumes, 0}},
    {R::stepscr_erase_q_note, {"stepscr_erase_q_note (n, v)", nullptr, step_plays_b1, 0}},
    {R::sample_seq, {"SAMPLE and SEQ with SHIFT", dispatch_sample_seq, step_consumes, 0}},
    {R::seq_note,
     {"stepscr_seq_note (n, v, s), when it answers 0 and trksel active: trksel_seq_note (n, v, s)",
      dispatch_seq_note, step_replays, kSeq}},
    {R::l16_off, {"SAMPLE turns 16 Levels off", dispatch_l16_off, step_ignored, 0}},
    {R::stepscr_sample_note, {"stepscr_sample_note (n, v, s)", nullptr, step_replays, kSample}},
    {R::settings_note, {"settings_note (n, v, s)", nullptr, step_consumes, 0}},
    {R::stepscr_note, {"stepscr_note (n, v, s)", nullptr, step_consumes, 0}},
    {R::eq_ui_note, {"eq_ui_note (n, v, s)", nullptr, step_consumes, 0}},
    {R::tail_ui_note, {"tail_ui_note (n, v)", nullptr, step_consumes, 0}},
    {R::splitui_entry, {"splitui_entry (n, v, s)", nullptr, step_consumes, 0}},
    {R::rsui_note, {"rsui_note (n, v)", nullptr, step_consumes, 0}},
    {R::recfx_note, {"recfx_note (n, v)", nullptr, step_consumes, 0}},
    {R::songclr_note, {"songclr_note (n, v)", nullptr, step_consumes, 0}},
    {R::tseq_note, {"tseq_note (n, v)", nullptr, step_consumes, 0}},
    {R::overdub_note, {"overdub_note (n, v)", nullptr, step_consumes, 0}},
    {R::eraseall_note, {"eraseall_note (n, v)", nullptr, step_consumes, 0}},
    {R::namegen_note, {"namegen_note (n, v, s)", nullptr, step_consumes, 0}},
    {R::scale_note, {"scale_note (n, v, s)", nullptr, step_consumes, 0}},
    {R::b3_folders, {"B3 New Folder / Delete Folder", dispatch_b3_folders, step_consumes, 0}},
};

// dispatch_join indexes the arrays by row value with no bounds check, and this is what makes that
// index land on the right step.
static_assert(in_order(kCcRows) && in_order(kEarlyRows) && in_order(kShiftRows) && in_order(kRestRows));

// Mutable copies of the constexpr tables, so that joins can fill `run`. Constant initialization
// has them ready before any constructor runs, so no later initializer can wipe out an early join.
constinit auto cc_steps = steps_of(kCcRows);
constinit auto early_steps = steps_of(kEarlyRows);
constinit auto shift_steps = steps_of(kShiftRows);
constinit auto rest_steps = steps_of(kRestRows);

// Points into the arrays above instead of copying them, so a later join shows up here without
// further work.
constinit dispatch_chain library_chain = {cc_steps.data(),    cc_steps.size(),   early_steps.data(),
                                          early_steps.size(), shift_steps.data(), shift_steps.size(),
                                          rest_steps.data(),  rest_steps.size(),  {}};

void remember(void* parser) {
  // A null parser keeps the previous one, so bkn_parser does not fall back to null once a real
  // parser has been seen.
  if (parser) last_parser.store(parser, std::memory_order_relaxed);
}

}  // namespace

// Keeps the pointer, not a copy: the table must stay alive as long as events are handled. Null
// brings back the all-"no" table.
void dispatch_use_stock(const dispatch_stock* stock) { stock_calls = stock; }

void dispatch_join(cc_row row, int (*run)(const cc_event&)) { cc_steps[size_t(row)].run = run; }
void dispatch_join(early_row row, int (*run)(const note_event&)) { early_steps[size_t(row)].run = run; }
void dispatch_join(shift_row row, int (*run)(const note_event&)) { shift_steps[size_t(row)].run = run; }
void dispatch_join(rest_row row, int (*run)(const note_event&)) { rest_steps[size_t(row)].run = run; }
chain_neighbours& dispatch_neighbours() { return library_chain.nb; }
const dispatch_chain& dispatch_library_chain() { return library_chain; }

// Relaxed is enough, as the flag stands alone and publishes no other data.
int shift_held() { return shift_state.load(std::memory_order_relaxed); }
int erase_held() { return erase_state.load(std::memory_order_relaxed); }
void* bkn_parser() { return last_parser.load(std::memory_order_relaxed); }
void dispatch_set_note_entry(uintptr_t entry) { note_entry.store(entry, std::memory_order_release); }

// The entry leads through the capture and so back into note_dispatch. The flag makes
// note_chain_run answer 0 there at once, and the stock handler runs instead of the modules seeing
// the replayed note as a new press.
void bkn_button_to_stock(void* parser, int note, int velocity) {
  if (!parser || !note_entry.load(std::memory_order_acquire)) return;
  dispatch_bypass = 1;
  play_to_stock(parser, note, velocity);
  dispatch_bypass = 0;
}

// SHIFT and ERASE are read once into the event, so a step gets the same pair even if a button
// changes while the chain is running.
int cc_chain_run(const dispatch_chain& chain, void* parser, int controller, int value) {
  remember(parser);
  cc_event e{parser, controller & 0x7f, value & 0x7f, shift_held(), erase_held()};
  return run_steps(chain.cc, chain.cc_count, e, parser, 0);
}

int note_chain_run(const dispatch_chain& chain, void* parser, int note, int velocity) {
  // Precedes everything else, so a replayed note changes neither the held state nor the remembered
  // parser.
  if (dispatch_bypass) return 0;
  remember(parser);
  note_event e{parser, note & 0x7f, velocity & 0x7f, &chain.nb};
  if (debug_on())
    bkn_log("note: 0x%02lx vel=%lu shift=%d\n", (unsigned long)e.n, (unsigned long)e.v, shift_held());
  stock_post_fn post = stock_post();
  // A one-time job, retried on each note until its conditions hold. The exchange comes last, so
  // the chance is not used up while the queue or the object is still missing, and if two threads
  // get that far just one of them posts.
  if (!first_note_done.load() && chain.nb.mute_flag_invoker && post && module_listed("mute") &&
      ask(S().setter_object) && !first_note_done.exchange(true))
    ui_post(post, chain.nb.mute_flag_invoker);

  // Runs before the held state changes, so on a SHIFT press an early step still reads shift_held
  // as 0, and on its release as 1.
  int taken = run_steps(chain.early, chain.early_count, e, parser, e.v);
  // SHIFT and ERASE are tracked whoever takes them, so they cannot stick; SHIFT always reaches
  // the stock handler.
  if (e.n == kErase) {
    erase_changes(e);
    // An early step that took ERASE keeps it from copyx and the dialog as well as from the stock,
    // but the held state above is already updated.
    if (taken) return 1;
    if (chain.nb.copyx_note) chain.nb.copyx_note(kErase, e.v, shift_held());
    // copyx is merely told, its answer dropped; the dialog decides, and any nonzero answer
    // consumes ERASE. The rest table is skipped for this note.
    return chain.nb.dialog_note && chain.nb.dialog_note(kErase, e.v) ? 1 : 0;
  }
  if (e.n == kShift) {
    shift_state.store(e.v != 0);
    run_steps(chain.shift, chain.shift_count, e, parser, e.v);
    // Ignores `taken` on purpose: an early step that answers 1 cannot keep SHIFT from the stock.
    return 0;
  }
  if (taken) return 1;
  return run_steps(chain.rest, chain.rest_count, e, parser, e.v);
}

int cc_dispatch(void* parser, int controller, int value) { return cc_chain_run(library_chain, parser, controller, value); }
int note_dispatch(void* parser, int note, int velocity) { return note_chain_run(library_chain, parser, note, velocity); }
