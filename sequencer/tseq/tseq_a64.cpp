// To Seq's installer: the hooks on the stock Looper's take functions, the completion's submit,
// the Add Event edit, the metronome gate, the tempo guess and the event-list signal, then the
// label, the watch thread and the looper's, tuner's and audio tick's calls into the module.
#include <ctime>

#include "audio/looper.h"
#include "audio/pcm.h"
#include "audio/tuner/tuner.h"
#include "core/a64.h"
#include "core/bklog.h"
#include "core/builds/build.h"
#include "core/builds/layout.h"
#include "core/context.h"
#include "core/dispatch.h"
#include "core/gate.h"
#include "core/padroute.h"
#include "core/patch.h"
#include "core/peek.h"
#include "core/settings.h"
#include "core/thread.h"
#include "core/uipost.h"
#include "mixer/recfx.h"
#include "sample/keydet.h"
#include "sample/keyset.h"
#include "sequencer/notechoke.h"
#include "sequencer/stepscr/stepscr.h"
#include "sequencer/stepscr/stepscr_walk.h"
#include "sequencer/tseq/tseq.h"
#include "sequencer/tseq/tseq_state.h"
#include "sequencer/tvloop.h"
#include "ui/overlay.h"

namespace {

namespace L = stock_layout;

// tseq_init passes its address to tseq_use and goes on filling it afterwards. An entry whose hook
// failed stays null, and callers such as tseq_tempo_pin test for that before calling.
tseq_stock stock;
uintptr_t (*evset_find)(uintptr_t set, uintptr_t record);
int (*metro_gate)(uintptr_t a, uintptr_t b);

// Null when this build's table lacks the symbol, so a caller can test the pointer instead of
// asking stock_has again.
template <typename F>
F* fn(uintptr_t base, stock_sym s) {
  return stock_has(s) ? stock_fn<F>(base, s) : nullptr;
}

// Seconds are widened to 64 bits before the multiplication: 2 s and 5 ns give 2000000005. The
// monotonic clock does not jump when the wall clock is set.
int64_t mono_ns() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// The stock's find answers the set's end (its header) for a record it does not hold.
int evset_has(uintptr_t set, uintptr_t record) { return evset_find && evset_find(set, record) != set + L::evset_header; }

int sample_record() { return context_sample_record_active(); }
uintptr_t controller() { return context_stepedit_object ? context_stepedit_object() : 0; }
// The address test covers a tree where the function is not linked in. The answer is then -1, which
// the label reads as no Input FX page, so To Seq keeps the key.
int recfx() { return recfx_label ? recfx_label() : -1; }
uintptr_t pad_sample(int pad) { return keyset_pad_sample ? keyset_pad_sample(pad) : 0; }
void keydet(uintptr_t sample) {
  if (keydet_auto) keydet_auto(sample);
}
int choke(uintptr_t program, uintptr_t instrument, int how) {
  return notechoke_pad ? notechoke_pad(program, instrument, how) : 0;
}
int64_t ms() { return now_ms64(); }

// Answers 0 without asking the stock while tseq_metro_skips holds; otherwise the stock's own
// answer passes through. It calls metro_gate without a null test, so the pointer must be set
// before the call site is redirected.
int metro_hook(uintptr_t a, uintptr_t b) {
  if (tseq_metro_skips()) return 0;
  return metro_gate(a, b);
}

// A symbol the build lacks counts as a failure here, the same as a failed install. That is why the
// optional take note hook asks stock_has first.
bool capture(uintptr_t base, stock_sym s, const void* handler, const char* name) {
  return stock_has(s) && install_capture(stock_addr(base, s), handler, name) == 0;
}

// The table holds the call site as an offset, so the base is added. The site is read only after
// stock_has_call has confirmed the entry.
bool redirect(uintptr_t base, stock_call c, stock_sym callee, const void* handler, const char* name) {
  return stock_has_call(c) && install_call_redirect(base + this_build.call[c].site, stock_addr(base, callee), handler,
                                                    name) == 0;
}

template <typename F>
const void* h(F* f) {
  return reinterpret_cast<const void*>(f);
}

}  // namespace

// Runs once: a later call returns at once, even when the first gave up partway. The general
// entries are filled and handed over before any hook goes in. The Add Event check and the take
// hooks are required and end the installer on failure; the hooks after them each cost one feature
// and a log line.
void tseq_init(uintptr_t base) {
  static bool done;
  if (done) return;
  done = true;
  stock.post = uipost_fn();
  stock.add_event = fn<void(uintptr_t, int, int, float)>(base, SYM_stock_add_event);
  stock.pad_on = fn<void(uintptr_t, int, int, uintptr_t, int, float)>(base, SYM_stock_midi_pad_on);
  stock.pad_off = fn<void(uintptr_t, int, int, int)>(base, SYM_stock_midi_pad_off);
  stock.rec_start_after = fn<void(uintptr_t, int64_t)>(base, SYM_stock_rec_start_after);
  stock.play_start = fn<void(uintptr_t, int)>(base, SYM_stock_play_start);
  stock.play_at = tvloop_play_at;
  stock.controller = controller;
  stock.project = padroute_project;
  stock.sequencer = context_sequencer_object;
  stock.sequencer_valid = context_sequencer_valid;
  stock.relocate = context_relocate_sequencer;
  stock.midi_handler = context_midihandler_object;
  stock.setter = context_setter_object;
  stock.sample_record = sample_record;
  stock.toseq = settings_toseq;
  stock.overdub = settings_overdub;
  stock.set_toseq = settings_set_toseq;
  stock.tuner_open = tuner_is_open;
  stock.recfx_label = recfx;
  stock.looper_gen = looper_take_gen;
  stock.looper_note_added = looper_note_added;
  stock.pad_sample = pad_sample;
  stock.keydet = keydet;
  stock.choke = choke;
  stock.overlay_update = overlay_update;
  stock.param_value = fn<float(uintptr_t, int, int)>(base, SYM_stock_param_value);
  stock.now_ms = ms;
  stock.now_ns = mono_ns;
  stock.note_258_no_pad = this_build.traits.note_258_no_pad;
  tseq_use(&stock, debug_on());
  // "trig" and a take's first pass need only the handler, whatever take hook fails below
  if (stock.pad_on && stock.pad_off) pcm_up().tseq.fill(tseq_audio_tick);
  // The first instruction must be PACIASP, which signs the return address at a function's entry.
  // Any other word means this is not the expected entry, so no take hook, label or watch thread
  // follows; the audio tick registered above stays.
  if (!stock.add_event || peek_u32(uintptr_t(stock.add_event), 0) != A64_PACIASP) {
    bkn_log("tseq: Add Event not PACIASP -- To Seq off\n");
    return;
  }
  // a build whose table lacks the stock take note keeps it
  if (!capture(base, SYM_stock_take_finish, h(tseq_h_finish), "tseq_finish") ||
      !capture(base, SYM_stock_take_complete, h(tseq_h_done), "tseq_done") ||
      (stock_has(SYM_stock_take_seqnote) && !capture(base, SYM_stock_take_seqnote, h(tseq_h_seqnote), "tseq_seqnote")) ||
      !capture(base, SYM_stock_rec_start_now, h(tseq_h_now), "tseq_now") ||
      !capture(base, SYM_stock_take_start, h(tseq_h_start), "tseq_start"))
    return;
  // Reached only when the required take hooks are all in.
  stock.take_stop = fn<void(uintptr_t)>(base, SYM_stock_take_stop);
  stock.select_pad = fn<void(uintptr_t, int)>(base, SYM_stock_select_pad);
  // The chop hook is tried only after the pad tap hook went in, so one message covers both.
  if (!capture(base, SYM_stock_take_pad_tap, h(tseq_h_padtap), "tseq_padtap") ||
      !capture(base, SYM_stock_take_chop, h(tseq_h_chop), "tseq_chop"))
    bkn_log("tseq: no chop hook -- another pad chops a Looper take\n");
  stock.evset_insert = fn<void(uintptr_t, uintptr_t)>(base, SYM_stock_evset_insert);
  evset_find = fn<uintptr_t(uintptr_t, uintptr_t)>(base, SYM_stock_evset_find);
  stock.evset_has = evset_has;
  // The test for the call entry comes first, so a build without it never reaches the site lookup.
  if (!stock_has_call(CALL_tseq_replace) ||
      install_call_regs(base + this_build.call[CALL_tseq_replace].site, stock_addr(base, SYM_stock_edit_events),
                        tseq_h_replace, "tseq_replace") != 0)
    bkn_log("tseq: no replace hook -- old notes stay\n");
  stock.group_begin = stepscr_group_begin;
  stock.group_end = stepscr_group_end;
  // The group calls and the stock submit are in the table before the call is redirected, so the
  // undo handler can find them from its first run.
  stock.submit = fn<long(uintptr_t, uintptr_t, uintptr_t)>(base, SYM_stock_submit_command);
  if (!redirect(base, CALL_tseq_undo, SYM_stock_submit_command, h(tseq_h_undo), "tseq_undo"))
    bkn_log("tseq: no take group -- two undo steps\n");
  // Must precede the redirect, because metro_hook calls through this pointer as soon as the site
  // is changed.
  metro_gate = fn<int(uintptr_t, uintptr_t)>(base, SYM_stock_metro_gate);
  if (!redirect(base, CALL_tseq_metro, SYM_stock_metro_gate, h(metro_hook), "tseq_metro"))
    bkn_log("tseq: no metronome hook -- Record mode silent in a take\n");
  // set_tempo is filled only when the redirect holds. Without it tseq_tempo_pin returns early, so
  // no pin is left waiting for a guess that would never reach tseq_tempo_guess.
  if (!redirect(base, CALL_tseq_tempo, SYM_stock_set_sample_tempo, h(tseq_tempo_guess), "tseq_tempo"))
    bkn_log("tseq: no tempo hook -- a take gets stock's tempo guess\n");
  else
    stock.set_tempo = fn<void(uintptr_t, float)>(base, SYM_stock_set_sample_tempo);
  // Both hooks are needed before the cache may be used: notify marks a changed list, and the
  // destructor also drops the cached list's address. While the signal stays off, the watch step
  // refreshes nothing and each base search walks the clip.
  if (capture(base, SYM_stock_evlist_dtor, h(tseq_evl_dtor), "tseq_evl_dtor") &&
      capture(base, SYM_stock_evlist_notify, h(tseq_evl_notify), "tseq_evl_notify")) {
    tseq_layer_signal_on();
    stepscr_list_signal(1);
  }
  else
    bkn_log("tseq: no list signal -- a layer tap walks the clip\n");
  // Until this runs tseq_note consumes nothing, so an installer that returned early leaves B2 to
  // its other users.
  tseq_label_installed();
  overlay_set_painter(kTseqRegion, tseq_paint);
  overlay_set_live(kTseqRegion, context_sample_record_active);
  overlay_set_wait(kTseqRegion);
  overlay_set_show_wait(kTseqRegion);
  dispatch_join(rest_row::tseq_note, [](const note_event& e) { return tseq_note(e.n, e.v); });
  // The functions are matched to the looper's fields by position, so their order must follow that
  // struct's.
  looper_use_tseq({tseq_take, tseq_loop_now, tseq_probe_t, tseq_rec, tseq_label_shown, tseq_pad_gain, tseq_pad_instr});
  tuner_use_tseq(tseq_tuner_tick);
  // Started after the hooks and the overlay set-up that its steps rely on. Without the thread the
  // label is never shown or hidden and the note cache stays empty, though base searches still work
  // by walking.
  if (thread_start_detached(tseq_watch_thread, nullptr, 256 * 1024) != 0) bkn_log("tseq: no watch thread\n");
  bkn_log("tseq: init (To Seq %s)\n", settings_toseq() ? "on" : "off");
}
