#include "core/dispatch.h"

#include <atomic>

#include "audio/tuner.h"

#include "core/bklog.h"
#include "core/context.h"
#include "core/gate.h"
#include "core/init.h"
#include "core/peek.h"
#include "core/setscreen/setscreen.h"
#include "core/settings.h"
#include "ui/dialog.h"
#include "ui/midilearn.h"
#include "ui/knobval.h"
#include "ui/shortcuts.h"
#include "ui/ktake.h"

// The track picks' entry points; absent while that module is not in the build.
int trksel_note(int button, int velocity) __attribute__((weak));
void trksel_shift(int on) __attribute__((weak));
int trksel_move_note(int button, int velocity, int shift) __attribute__((weak));
int trksel_seq_note(int button, int velocity, int shift) __attribute__((weak));
int trksel_enc_seen(int controller, int value) __attribute__((weak));
int trksel_cc(int controller, int value) __attribute__((weak));
int trkname_note(int note, int pressed, int shift) __attribute__((weak));
void mute_flags_invoker(void* captured) __attribute__((weak));
void trkname_shift(int held) __attribute__((weak));
int trkname_cc(int controller, int value) __attribute__((weak));
int trkmute_note(int button, int velocity, int shift) __attribute__((weak));
int trkmute_fader_erase(int) __attribute__((weak));
int copyx_note(int note, int velocity, int shift) __attribute__((weak));
int copyx_cc(int controller, int value) __attribute__((weak));
int fadercc_cc(int value) __attribute__((weak));
int selgrid_note(int button, int pressed) __attribute__((weak));

namespace {

constexpr int kSample = 6, kSeq = 7, kErase = 9, kB1 = 12, kB3 = 14, kL16 = 40, kShift = 49;

constinit std::atomic<int> shift_state, erase_state;
constinit std::atomic<void*> last_parser;
constinit std::atomic<uintptr_t> note_entry;
constinit thread_local int dispatch_bypass;
constinit std::atomic<bool> first_note_done;
// A press the chain took: its release is taken too.
constinit std::atomic<int> sample_taken, seq_taken, b3_taken;

using note_handler = int (*)(void*, int, int);

void play_to_stock(void* parser, int note, int velocity) {
  reinterpret_cast<note_handler>(note_entry.load(std::memory_order_acquire))(parser, note, velocity);
}

// A press, or a press and its release, played into the stock note handler past the chains.
void replay(void* parser, int note, bool tap) {
  bkn_button_to_stock(parser, note, 127);
  if (tap) bkn_button_to_stock(parser, note, 0);
}

stock_post_fn stock_post() { return reinterpret_cast<stock_post_fn>(core_stock_cells()->post_to_ui); }

template <typename Step, typename Event>
int run_steps(const Step* steps, size_t count, const Event& e, void* parser, int velocity) {
  for (size_t i = 0; i < count; i++) {
    const Step& step = steps[i];
    if (!step.run) continue;
    int r = step.run(e);
    switch (step.kind) {
      case step_consumes:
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
          replay(parser, step.note, true);
          return 1;
        }
        if (r == 3) replay(parser, step.note, false);
        break;
      case step_press_goes_on:
        if (r == 1) return 1;
        if (r == 2) replay(parser, step.note, false);
        break;
      case step_plays_b1:
        if (r) {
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
  if (!e.v) return taken.exchange(0) ? 1 : 0;
  if (!shift_held()) return 0;
  const chain_neighbours& nb = *e.nb;
  int (*shift_function)() = e.n == kSample ? nb.settings_sample_fn : nb.settings_seq_fn;
  if (!context_question_active() && shift_function && nb.shortcuts_button) {
    int fn = shift_function();
    if (fn == 4 || fn == 5 || fn == 7 || (fn == 6 && e.n == kSeq)) {
      taken.store(1);
      nb.shortcuts_button(e.parser, fn);
      return 1;
    }
  }
  if (!nb.stepscr_view || !nb.stepscr_open_hold) return 0;
  if (e.n == kSeq && nb.settings_seq_fn) {
    nb.stepscr_view(nb.settings_seq_fn() != 3);
    nb.stepscr_open_hold();
  } else if (e.n == kSample && nb.settings_sample_step_edit && nb.settings_sample_step_edit()) {
    nb.stepscr_view(0);
    nb.stepscr_open_hold();
  }
  return 0;
}

// SAMPLE on the Sample screen with 16 Levels on: the stock mode goes off first.
int dispatch_l16_off(const note_event& e) {
  if (e.n != kSample || !e.v || shift_held() || !e.nb->scale_l16_on || !e.nb->scale_l16_on()) return 0;
  uintptr_t smode = context_smode_object();
  if (!smode || !context_sample_mode_active() || context_other_screen_active(smode) || context_question_active())
    return 0;
  replay(e.parser, kL16, true);
  bkn_log("l16: SAMPLE sets 16 Levels off\n");
  return 0;
}

namespace {

void delete_folder_on_ui(void* captured) {
  const chain_neighbours* nb;
  __builtin_memcpy(&nb, captured, sizeof nb);
  uintptr_t fsel = context_fsel_object();
  if (fsel && context_sample_select_active() && nb->newfolder_delete) nb->newfolder_delete(fsel);
}

}  // namespace

// B3 in Sample Select: New Folder, or Delete Folder with SHIFT.
int dispatch_b3_folders(const note_event& e) {
  if (e.n != kB3) return 0;
  if (!e.v) return b3_taken.exchange(0) ? 1 : 0;
  const chain_neighbours& nb = *e.nb;
  stock_post_fn post = stock_post();
  if (!post || !context_sample_select_active()) return 0;
  if (shift_held()) {
    if (context_note_repeat_active() || !nb.newfolder_delete_shown || !nb.newfolder_delete_shown()) return 0;
    b3_taken.store(1);
    ui_post(post, delete_folder_on_ui, uintptr_t(e.nb));
    bkn_log("B3 Delete Folder posted\n");
    return 1;
  }
  if (context_note_repeat_active() || !nb.newfolder_shown || !nb.newfolder_shown() || !nb.new_folder_invoker)
    return 0;
  b3_taken.store(1);
  ui_post(post, nb.new_folder_invoker, 0);
  if (debug_on()) bkn_log("B3 New Folder posted\n");
  return 1;
}

int dispatch_seq_note(const note_event& e) {
  const chain_neighbours& nb = *e.nb;
  int r = nb.stepscr_seq_note ? nb.stepscr_seq_note(e.n, e.v, shift_held()) : 0;
  if (r == 0 && nb.trksel_seq_note && module_active("trksel")) r = nb.trksel_seq_note(e.n, e.v, shift_held());
  return r;
}

namespace {

// ---- the library's chains: a handler joins by filling in `run` in its row ----

int knob_turned(const cc_event& e) {
  if (e.k >= 16 && e.k <= 18) knobval_turned(e.k - 16);
  return 0;
}

int knob_counted(const cc_event& e) {
  if ((e.k >= 16 && e.k <= 18) || e.k == 20) ktake_cc(e.k == 20 ? 3 : e.k - 16);
  return 0;
}

int trksel_shifted(const note_event&) {
  if (trksel_shift) trksel_shift(shift_held());
  return 0;
}

int shift_to_dialog(const note_event&) {
  dialog_shift(shift_held());
  return 0;
}

const cc_step kCcSteps[] = {
    {"trksel_enc_seen (k)", [](const cc_event& e) { return trksel_enc_seen ? trksel_enc_seen(e.k, e.v) : 0; },
     step_ignored, 0},
    {"k 16-18: knobval_turned (k - 16)", knob_turned, step_ignored, 0},
    {"k 16-18, 20: ktake_cc (k - 16, or 3 for 20)", knob_counted, step_ignored, 0},
    {"midilearn_cc (k, v)", [](const cc_event& e) { return midilearn_cc(e.k, e.v); }, step_consumes, 0},
    {"k 20 with debug_on: faderstep_log_state (v)", nullptr, step_ignored, 0},
    {"split_cc (k, v)", nullptr, step_consumes, 0},
    {"splitui_cc (k, v)", nullptr, step_consumes, 0},
    {"ERASE held: padmix_erase (1, k, 127, 1, s)", nullptr, step_consumes, 0},
    {"ERASE held, k 20: trkmute_fader_erase (1)",
     [](const cc_event& e) { return e.e && e.k == 20 && trkmute_fader_erase ? trkmute_fader_erase(1) : 0; },
     step_ignored, 0},
    {"tuner_cc (k, v)", [](const cc_event& e) { return tuner_cc(e.k, e.v); }, step_consumes, 0},
    {"padfxfix_cc (k, v)", nullptr, step_consumes, 0},
    {"k 18, SHIFT not held: chop_k3_raw (v)", nullptr, step_ignored, 0},
    {"dialog_cc (k, v, s)", [](const cc_event& e) { return dialog_cc(e.k, e.v, e.s); }, step_consumes, 0},
    {"kfxpick_cc (k, v)", nullptr, step_press_goes_on, 0},
    {"trkname_cc (k, v)", [](const cc_event& e) { return trkname_cc ? trkname_cc(e.k, e.v) : 0; }, step_consumes, 0},
    {"copyx_cc (k, v)", [](const cc_event& e) { return copyx_cc ? copyx_cc(e.k, e.v) : 0; }, step_consumes, 0},
    {"trksel_cc (k, v)", [](const cc_event& e) { return trksel_cc ? trksel_cc(e.k, e.v) : 0; }, step_consumes, 0},
    {"padmix_cc (k, v)", nullptr, step_consumes, 0},
    {"export_cc (k, v)", nullptr, step_consumes, 0},
    {"savefolder_cc (k, v)", nullptr, step_consumes, 0},
    {"settings_cc (k, v, s)", [](const cc_event& e) { return settings_cc(e.k, e.v, e.s); }, step_consumes, 0},
    {"rsui_cc (k, v)", nullptr, step_consumes, 0},
    {"stepscr_cc (k, v, s)", nullptr, step_consumes, 0},
    {"recq_cc (k, v, s, e)", nullptr, step_consumes, 0},
    {"eq_ui_cc (k, v, s, e)", nullptr, step_consumes, 0},
    {"tail_ui_cc (k, v, e)", nullptr, step_consumes, 0},
    {"chop_cc (k, v)", nullptr, step_consumes, 0},
    {"scale_ui_cc (k, v, s)", nullptr, step_consumes, 0},
    {"ERASE not held: keys_ui_cc (k, v, s)", nullptr, step_consumes, 0},
    {"ERASE not held: stereo_ui_cc (k, v, s)", nullptr, step_consumes, 0},
    {"browse_cc (k, v, s)", nullptr, step_consumes, 0},
    {"sspads_cc (k, v)", nullptr, step_consumes, 0},
    {"k 20: fadercc_cc (v)", [](const cc_event& e) { return e.k == 20 && fadercc_cc ? fadercc_cc(e.v) : 0; },
     step_consumes, 0},
};

// s below is shift_held () at the moment of the call.
const note_step kNoteEarly[] = {
    {"midilearn_note (n, v, s)", [](const note_event& e) { return midilearn_note(e.n, e.v, shift_held()); },
     step_consumes, 0},
    {"split_note (n, v)", nullptr, step_consumes, 0},
    {"splitui_note (n, v, s)", nullptr, step_consumes, 0},
    {"tuner_note (n, v)", [](const note_event& e) { return tuner_note(e.n, e.v); }, step_consumes, 0},
    {"stepscr_mute (n, v, s)", nullptr, step_consumes, 0},
    {"trkmute_note (n, v, s)", [](const note_event& e) { return trkmute_note ? trkmute_note(e.n, e.v, shift_held()) : 0; },
     step_consumes, 0},
};

const note_step kNoteShift[] = {
    {"eq_ui_note (49, v, s)", nullptr, step_ignored, 0},   {"scale_ui_shift (s)", nullptr, step_ignored, 0},
    {"namegen_note (49, v, s)", nullptr, step_ignored, 0}, {"chop_shift (s)", nullptr, step_ignored, 0},
    {"trksel_shift (s)", trksel_shifted, step_ignored, 0}, {"keys_ui_shift (s)", nullptr, step_ignored, 0},
    {"stereo_ui_shift (s)", nullptr, step_ignored, 0},     {"recfx_shift (s)", nullptr, step_ignored, 0},
    {"songclr_shift (s)", nullptr, step_ignored, 0},       {"rsui_shift (s)", nullptr, step_ignored, 0},
    {"stepscr_shift (s)", nullptr, step_ignored, 0},       {"dialog_shift (s)", shift_to_dialog, step_ignored, 0},
    {"padmix_shift (s)", nullptr, step_ignored, 0},        {"trkname_shift (s)",
     [](const note_event&) {
       if (trkname_shift) trkname_shift(shift_held());
       return 0;
     },
     step_ignored, 0},
    {"newfolder_shift (s)", nullptr, step_ignored, 0},     {"browsesort_shift (s)", nullptr, step_ignored, 0},
    {"sspads_shift (s)", nullptr, step_ignored, 0},
};

const note_step kNoteRest[] = {
    {"press with ERASE held: stepscr_erase_combo ()", nullptr, step_ignored, 0},
    {"padmix_erase (0, n, v, erase_held, s)", nullptr, step_consumes, 0},
    {"trksel active: trksel_note (n, v)",
     [](const note_event& e) { return trksel_note && module_active("trksel") ? trksel_note(e.n, e.v) : 0; },
     step_ignored, 0},
    {"selgrid_note (n, v)",
     [](const note_event& e) { return selgrid_note && module_active("selgrid") ? selgrid_note(e.n, e.v > 0) : 0; },
     step_consumes, 0},
    {"recq_note (n, v)", nullptr, step_ignored, 0},
    {"unless metro_pass (n): dialog_note (n, v)", [](const note_event& e) { return dialog_note(e.n, e.v); },
     step_any_consumes, 0},
    {"browsesort_note (n, v, s)", nullptr, step_consumes, 0},
    {"kfxpick_note (n, v, s)", nullptr, step_replays, 0},
    {"kfxpick_b3 (n, v, s)", nullptr, step_consumes, 0},
    {"knobfx_recundo_note (n, v, s)", nullptr, step_ignored, 0},
    {"trkname_note (n, v, s)",
     [](const note_event& e) { return trkname_note ? trkname_note(e.n, e.v, shift_held()) : 0; }, step_consumes, 0},
    {"trksel_move_note (n, v, s)",
     [](const note_event& e) { return trksel_move_note ? trksel_move_note(e.n, e.v, shift_held()) : 0; },
     step_consumes, 0},
    {"padmix_note (n, v, s)", nullptr, step_consumes, 0},
    {"export_note (n, v, s)", nullptr, step_consumes, 0},
    {"savefolder_note (n, v, s)", nullptr, step_consumes, 0},
    {"stepscr_erase_q_note (n, v)", nullptr, step_plays_b1, 0},
    {"SAMPLE and SEQ with SHIFT", dispatch_sample_seq, step_consumes, 0},
    {"stepscr_seq_note (n, v, s), when it answers 0 and trksel active: trksel_seq_note (n, v, s)",
     dispatch_seq_note, step_replays, kSeq},
    {"SAMPLE turns 16 Levels off", dispatch_l16_off, step_ignored, 0},
    {"stepscr_sample_note (n, v, s)", nullptr, step_replays, kSample},
    {"settings_note (n, v, s)", [](const note_event& e) { return settings_note(e.n, e.v, shift_held()); },
     step_consumes, 0},
    {"stepscr_note (n, v, s)", nullptr, step_consumes, 0},
    {"eq_ui_note (n, v, s)", nullptr, step_consumes, 0},
    {"tail_ui_note (n, v)", nullptr, step_consumes, 0},
    {"splitui_entry (n, v, s)", nullptr, step_consumes, 0},
    {"rsui_note (n, v)", nullptr, step_consumes, 0},
    {"recfx_note (n, v)", nullptr, step_consumes, 0},
    {"songclr_note (n, v)", nullptr, step_consumes, 0},
    {"tseq_note (n, v)", nullptr, step_consumes, 0},
    {"overdub_note (n, v)", nullptr, step_consumes, 0},
    {"eraseall_note (n, v)", nullptr, step_consumes, 0},
    {"namegen_note (n, v, s)", nullptr, step_consumes, 0},
    {"scale_note (n, v, s)", nullptr, step_consumes, 0},
    {"B3 New Folder / Delete Folder", dispatch_b3_folders, step_consumes, 0},
};

template <typename T, size_t N>
constexpr size_t count_of(const T (&)[N]) {
  return N;
}

const dispatch_chain kChain = {
    kCcSteps, count_of(kCcSteps), kNoteEarly, count_of(kNoteEarly), kNoteShift, count_of(kNoteShift),
    kNoteRest, count_of(kNoteRest),
    // the dialog, the SHIFT functions of SAMPLE and SEQ, the shortcuts, the mute flags and the
    // track picks; copyx, step grid, scale and new folder join here
    {dialog_note, copyx_note, nullptr, settings_sample_fn, settings_seq_fn, nullptr, shortcuts_button, nullptr, nullptr,
     nullptr, nullptr, nullptr, nullptr, nullptr, mute_flags_invoker, nullptr, trksel_seq_note},
};

void remember(void* parser) {
  if (parser) last_parser.store(parser, std::memory_order_relaxed);
}

}  // namespace

const dispatch_chain& dispatch_library_chain() { return kChain; }

int shift_held() { return shift_state.load(std::memory_order_relaxed); }
int erase_held() { return erase_state.load(std::memory_order_relaxed); }
void* bkn_parser() { return last_parser.load(std::memory_order_relaxed); }
void dispatch_set_note_entry(uintptr_t entry) { note_entry.store(entry, std::memory_order_release); }

void bkn_button_to_stock(void* parser, int note, int velocity) {
  if (!parser || !note_entry.load(std::memory_order_acquire)) return;
  dispatch_bypass = 1;
  play_to_stock(parser, note, velocity);
  dispatch_bypass = 0;
}

int cc_chain_run(const dispatch_chain& chain, void* parser, int controller, int value) {
  remember(parser);
  cc_event e{parser, controller & 0x7f, value & 0x7f, shift_held(), erase_held()};
  return run_steps(chain.cc, chain.cc_count, e, parser, 0);
}

int note_chain_run(const dispatch_chain& chain, void* parser, int note, int velocity) {
  if (dispatch_bypass) return 0;
  remember(parser);
  note_event e{parser, note & 0x7f, velocity & 0x7f, &chain.nb};
  if (debug_on())
    bkn_log("note: 0x%02lx vel=%lu shift=%d\n", (unsigned long)e.n, (unsigned long)e.v, shift_held());
  stock_post_fn post = stock_post();
  if (!first_note_done.load() && chain.nb.mute_flag_invoker && post && module_listed("mute") &&
      context_setter_object() && !first_note_done.exchange(true))
    ui_post(post, chain.nb.mute_flag_invoker);

  int taken = run_steps(chain.early, chain.early_count, e, parser, e.v);
  // SHIFT and ERASE are tracked whoever takes them, so they cannot stick; SHIFT always reaches
  // the stock handler.
  if (e.n == kErase) {
    erase_changes(e);
    if (taken) return 1;
    if (chain.nb.copyx_note) chain.nb.copyx_note(kErase, e.v, shift_held());
    return chain.nb.dialog_note && chain.nb.dialog_note(kErase, e.v) ? 1 : 0;
  }
  if (e.n == kShift) {
    shift_state.store(e.v != 0);
    run_steps(chain.shift, chain.shift_count, e, parser, e.v);
    return 0;
  }
  if (taken) return 1;
  return run_steps(chain.rest, chain.rest_count, e, parser, e.v);
}

int cc_dispatch(void* parser, int controller, int value) { return cc_chain_run(kChain, parser, controller, value); }
int note_dispatch(void* parser, int note, int velocity) { return note_chain_run(kChain, parser, note, velocity); }
